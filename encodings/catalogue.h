// The catalogue of the codesets our modules read and write: one row a
// codeset, each fact about it stored here once. Everything that needs a
// codeset's names, its unit width, byte order, mark, where its characters
// end or which encoding unit reads and writes it reads this table: libicv
// (the names it takes), icvconv (character boundaries and messages), the
// build (modules/CMakeLists.txt, through cmake/IcvCatalogue.cmake, which
// reads the rows between the markers below), the gconv bridge (its alias
// lines), the reference converter, the tests and the fuzz targets.
//
// A new codeset is a row here and its encoding unit under encodings/; a
// module of it is one line per pair in modules/CMakeLists.txt and its
// binding file.
//
// The build reads the rows as text: each row begins with `.name = "`, and
// its .read_units and .write_units are one string each, the unit files
// under encodings/ separated by spaces. The static_asserts at the end prove
// the table consistent.
#ifndef ENCODINGS_CATALOGUE_H
#define ENCODINGS_CATALOGUE_H

#include <stddef.h>

// How the bytes of one character are counted.
enum class icv_length_rule : unsigned char {
    one_unit,        // one code unit a character (UCS-4)
    surrogate_pairs, // one unit; a high surrogate and the low one after it, two
    utf8_lead,       // the lead byte tells: 00-7F 1, C2-DF 2, E0-EF 3, F0-F4 4
    big5_lead,       // a lead byte 81-FE and the byte after it, else one byte
};

// The byte order of the code units (none for single bytes).
enum class icv_byte_order : unsigned char { none, big, little };

// Most other names one codeset has.
inline constexpr size_t ICV_CODESET_MAX_ALIASES = 8;

struct icv_codeset {
    // The canonical name: the module files' name (FROM%TO.so) and the one
    // every alias stands for.
    const char *name;
    // Other names of it, matched in any case by libicv and given to the C
    // library by the gconv bridge: a null-ended list.
    const char *aliases[ICV_CODESET_MAX_ALIASES];
    // Names libicv alone takes: the C library gives them to a codeset of its
    // own (BIG5HKSCS is its edition of Big5-HKSCS), so the bridge must not
    // claim them. A null-ended list.
    const char *libicv_aliases[ICV_CODESET_MAX_ALIASES];
    unsigned unit;        // bytes of one code unit
    icv_byte_order order; // of the units; with a mark, the order without one
    // The text begins with a byte-order mark (U+FEFF as one unit): read, it
    // sets the order (FE FF ... big-endian, FF FE ... little-endian) and
    // yields no character; without one the text is in `order`; written, it
    // comes first, in `order`, once per text (again after a flush or reset).
    bool mark;
    icv_length_rule length; // where one character ends
    bool unicode;           // a Unicode encoding form: its characters are code points
    // The encoding descriptors the modules read and write the codeset with
    // (exported by every module of the codeset), and the encoding units,
    // under encodings/, that define them.
    const char *read_desc;
    const char *write_desc;
    const char *read_units;
    const char *write_units;
};

// clang-format off
inline constexpr icv_codeset icv_codesets[] = {
    // codesets-begin
    {.name = "UCS-4BE",
     .aliases = {"UCS4BE", "UTF-32BE", "UTF32BE"},
     .libicv_aliases = {},
     .unit = 4, .order = icv_byte_order::big, .mark = false,
     .length = icv_length_rule::one_unit, .unicode = true,
     .read_desc = "ucs4be_desc", .write_desc = "ucs4be_desc",
     .read_units = "UCS-4.cpp", .write_units = "UCS-4.cpp"},
    {.name = "UCS-4LE",
     .aliases = {},
     .libicv_aliases = {"UCS4LE", "UTF-32LE", "UTF32LE"},
     .unit = 4, .order = icv_byte_order::little, .mark = false,
     .length = icv_length_rule::one_unit, .unicode = true,
     .read_desc = "ucs4le_desc", .write_desc = "ucs4le_desc",
     .read_units = "UCS-4.cpp", .write_units = "UCS-4.cpp"},
    {.name = "UTF-8",
     .aliases = {},
     .libicv_aliases = {"UTF8"},
     .unit = 1, .order = icv_byte_order::none, .mark = false,
     .length = icv_length_rule::utf8_lead, .unicode = true,
     .read_desc = "utf8_desc", .write_desc = "utf8_desc",
     .read_units = "UTF-8.cpp", .write_units = "UTF-8.cpp"},
    {.name = "UTF-16LE",
     .aliases = {},
     .libicv_aliases = {},
     .unit = 2, .order = icv_byte_order::little, .mark = false,
     .length = icv_length_rule::surrogate_pairs, .unicode = true,
     .read_desc = "utf16le_desc", .write_desc = "utf16le_desc",
     .read_units = "UTF-16.cpp", .write_units = "UTF-16.cpp"},
    {.name = "UTF-16BE",
     .aliases = {},
     .libicv_aliases = {},
     .unit = 2, .order = icv_byte_order::big, .mark = false,
     .length = icv_length_rule::surrogate_pairs, .unicode = true,
     .read_desc = "utf16be_desc", .write_desc = "utf16be_desc",
     .read_units = "UTF-16.cpp", .write_units = "UTF-16.cpp"},
    {.name = "UTF-16",
     .aliases = {},
     .libicv_aliases = {},
     .unit = 2, .order = icv_byte_order::little, .mark = true,
     .length = icv_length_rule::surrogate_pairs, .unicode = true,
     .read_desc = "utf16_desc", .write_desc = "utf16_desc",
     .read_units = "UTF-16.cpp", .write_units = "UTF-16.cpp"},
    {.name = "BIG5-HKSCS2004",
     .aliases = {"BIG5HKSCS2004", "BIG5-HKSCS:2004", "BIG5HKSCS:2004", "BIG5-HKSCS-2004",
                 "BIG5HKSCS-2004", "BIG5-HKSCS_2004"},
     .libicv_aliases = {"BIG5HKSCS"},
     .unit = 1, .order = icv_byte_order::none, .mark = false,
     .length = icv_length_rule::big5_lead, .unicode = false,
     .read_desc = "big5hk_read_desc", .write_desc = "big5hk_edition_writer_desc",
     .read_units = "big5hkscs/BIG5-HKSCS2004_read.cpp big5hkscs/BIG5-HKSCS2004_decode_tables.cpp "
                   "big5hkscs/BIG5-HKSCS2004_compose_table.cpp "
                   "big5hkscs/BIG5-HKSCS_pua30.cpp",
     .write_units = "big5hkscs/BIG5-HKSCS2004_edition_writer.cpp "
                    "big5hkscs/BIG5-HKSCS2004_edition_tables.cpp "
                    "big5hkscs/BIG5-HKSCS2004_compose_table.cpp "
                   "big5hkscs/BIG5-HKSCS_pua30.cpp"},
    {.name = "BIG5-HKSCS2008",
     .aliases = {"BIG5HKSCS2008", "BIG5-HKSCS:2008", "BIG5HKSCS:2008", "BIG5-HKSCS-2008",
                 "BIG5HKSCS-2008", "BIG5-HKSCS_2008"},
     .libicv_aliases = {},
     .unit = 1, .order = icv_byte_order::none, .mark = false,
     .length = icv_length_rule::big5_lead, .unicode = false,
     .read_desc = "big5hk2008_read_desc", .write_desc = "big5hk2008_writer_desc",
     .read_units = "big5hkscs/BIG5-HKSCS2008_read.cpp big5hkscs/BIG5-HKSCS2004_compose_table.cpp "
                   "big5hkscs/BIG5-HKSCS_pua30.cpp",
     .write_units = "big5hkscs/BIG5-HKSCS2008_write.cpp big5hkscs/BIG5-HKSCS2004_compose_table.cpp "
                   "big5hkscs/BIG5-HKSCS_pua30.cpp"},
    {.name = "BIG5-HKSCS2001",
     .aliases = {"BIG5HKSCS2001", "BIG5-HKSCS:2001", "BIG5HKSCS:2001", "BIG5-HKSCS-2001",
                 "BIG5HKSCS-2001", "BIG5-HKSCS_2001"},
     .libicv_aliases = {},
     .unit = 1, .order = icv_byte_order::none, .mark = false,
     .length = icv_length_rule::big5_lead, .unicode = false,
     .read_desc = "big5hk2001_read_desc", .write_desc = "big5hk2001_writer_desc",
     .read_units = "big5hkscs/BIG5-HKSCS2001_read.cpp big5hkscs/BIG5-HKSCS2004_compose_table.cpp "
                   "big5hkscs/BIG5-HKSCS_pua30.cpp",
     .write_units = "big5hkscs/BIG5-HKSCS2001_write.cpp big5hkscs/BIG5-HKSCS2004_compose_table.cpp "
                   "big5hkscs/BIG5-HKSCS_pua30.cpp"},
    // codesets-end
};
// clang-format on

// The row of a canonical name (exact), or nullptr.
constexpr const icv_codeset *icv_codeset_named(const char *name)
{
    for (const icv_codeset &c : icv_codesets) {
        size_t i = 0;
        while (c.name[i] != '\0' && c.name[i] == name[i])
            ++i;
        if (c.name[i] == '\0' && name[i] == '\0')
            return &c;
    }
    return nullptr;
}

// The codeset that reads and writes as c does in c.order but has no mark
// (UTF-16: UTF-16LE), or nullptr.
constexpr const icv_codeset *icv_codeset_unmarked(const icv_codeset &c)
{
    for (const icv_codeset &u : icv_codesets)
        if (!u.mark && u.unit == c.unit && u.order == c.order && u.length == c.length
            && u.unicode == c.unicode)
            return &u;
    return nullptr;
}

// The code unit of c.unit bytes at p in the byte order `order`.
constexpr unsigned icv_unit_at(icv_byte_order order, const unsigned char *p, unsigned width)
{
    unsigned u = 0;
    for (unsigned i = 0; i < width; ++i)
        u = (u << 8) | p[order == icv_byte_order::little ? width - 1 - i : i];
    return u;
}

// The byte order a text of c begins in: its mark's where it has one, else
// c.order.
constexpr icv_byte_order icv_text_order(const icv_codeset &c, const unsigned char *p, size_t len)
{
    if (!c.mark || len < c.unit)
        return c.order;
    if (icv_unit_at(icv_byte_order::big, p, c.unit) == 0xFEFF)
        return icv_byte_order::big;
    if (icv_unit_at(icv_byte_order::little, p, c.unit) == 0xFEFF)
        return icv_byte_order::little;
    return c.order;
}

// The bytes of the character that begins with the lead byte b under the
// rules utf8_lead and big5_lead (1 for a byte that leads nothing: the reader
// judges it); the unit width for the others.
constexpr size_t icv_lead_length(const icv_codeset &c, unsigned char b)
{
    switch (c.length) {
    case icv_length_rule::utf8_lead:
        return b >= 0xF0 && b <= 0xF4   ? 4
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xC2 && b <= 0xDF ? 2
                                        : 1;
    case icv_length_rule::big5_lead:
        return b >= 0x81 && b <= 0xFE ? 2 : 1;
    case icv_length_rule::one_unit:
    case icv_length_rule::surrogate_pairs:
        break;
    }
    return c.unit;
}

// --- Proofs of the table ------------------------------------------------------

namespace icv_catalogue_proof {

constexpr char upper(char ch) { return ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch; }

constexpr bool same_nocase(const char *a, const char *b)
{
    size_t i = 0;
    while (a[i] != '\0' && upper(a[i]) == upper(b[i]))
        ++i;
    return a[i] == '\0' && b[i] == '\0';
}

// A name libicv takes: letters, digits and "-_.:", at most 64 bytes (no
// "%", which separates a module file's two codesets).
constexpr bool valid_name(const char *n)
{
    size_t i = 0;
    for (; n[i] != '\0'; ++i) {
        const char ch = n[i];
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')
              || ch == '-' || ch == '_' || ch == '.' || ch == ':'))
            return false;
    }
    return i > 0 && i <= 64;
}

constexpr bool nonempty(const char *s) { return s != nullptr && s[0] != '\0'; }

// Calls f(name) for every name of every row: canonical, then aliases.
template <typename F> constexpr bool every_name(F f)
{
    for (const icv_codeset &c : icv_codesets) {
        if (!f(c.name))
            return false;
        for (size_t i = 0; i < ICV_CODESET_MAX_ALIASES && c.aliases[i] != nullptr; ++i)
            if (!f(c.aliases[i]))
                return false;
        for (size_t i = 0; i < ICV_CODESET_MAX_ALIASES && c.libicv_aliases[i] != nullptr; ++i)
            if (!f(c.libicv_aliases[i]))
                return false;
    }
    return true;
}

constexpr bool names_valid()
{
    return every_name([](const char *n) { return valid_name(n); });
}

// No name stands for two codesets, in any case.
constexpr bool names_unique()
{
    return every_name([](const char *n) {
        size_t seen = 0;
        every_name([&](const char *m) {
            seen += same_nocase(n, m) ? 1 : 0;
            return true;
        });
        return seen == 1;
    });
}

// Each list ends in a null with room to spare for it.
constexpr bool lists_ended()
{
    for (const icv_codeset &c : icv_codesets)
        if (c.aliases[ICV_CODESET_MAX_ALIASES - 1] != nullptr
            || c.libicv_aliases[ICV_CODESET_MAX_ALIASES - 1] != nullptr)
            return false;
    return true;
}

// The unit width, byte order, mark and length rule fit together: single
// bytes have no order, wider units one; a mark only on a Unicode form of
// wide units; UCS-4 one unit a character, UTF-16 pairs of 2-byte units.
constexpr bool shapes_fit()
{
    for (const icv_codeset &c : icv_codesets) {
        if ((c.unit == 1) != (c.order == icv_byte_order::none))
            return false;
        if (c.mark && (c.unit == 1 || !c.unicode))
            return false;
        switch (c.length) {
        case icv_length_rule::one_unit:
            if (c.unit != 4 || !c.unicode)
                return false;
            break;
        case icv_length_rule::surrogate_pairs:
            if (c.unit != 2 || !c.unicode)
                return false;
            break;
        case icv_length_rule::utf8_lead:
            if (c.unit != 1 || !c.unicode)
                return false;
            break;
        case icv_length_rule::big5_lead:
            if (c.unit != 1 || c.unicode)
                return false;
            break;
        }
    }
    return true;
}

constexpr bool units_named()
{
    for (const icv_codeset &c : icv_codesets)
        if (!nonempty(c.read_desc) || !nonempty(c.write_desc) || !nonempty(c.read_units)
            || !nonempty(c.write_units))
            return false;
    return true;
}

static_assert(names_valid(), "every codeset name and alias is a name libicv takes");
static_assert(names_unique(), "no name stands for two codesets, in any case");
static_assert(lists_ended(), "alias lists end in a null within ICV_CODESET_MAX_ALIASES");
static_assert(shapes_fit(), "unit width, byte order, mark and length rule fit together");
static_assert(units_named(), "every codeset has its descriptors and encoding units");
static_assert(icv_codeset_named("UTF-16")->mark, "UTF-16 is read and written with its mark");
static_assert(icv_codeset_named("BIG5-HKSCS") == nullptr,
              "the C library's own edition is not ours");

static_assert(icv_codeset_unmarked(*icv_codeset_named("UTF-16")) == icv_codeset_named("UTF-16LE"));

// The mark reading of the codeset with one: FE FF big, FF FE little,
// anything else its order.
constexpr unsigned char kBigMark[] = {0xFE, 0xFF}, kLittleMark[] = {0xFF, 0xFE},
                        kNoMark[] = {'a', 0};
static_assert(icv_text_order(*icv_codeset_named("UTF-16"), kBigMark, 2) == icv_byte_order::big);
static_assert(icv_text_order(*icv_codeset_named("UTF-16"), kLittleMark, 2)
              == icv_byte_order::little);
static_assert(icv_text_order(*icv_codeset_named("UTF-16"), kNoMark, 2) == icv_byte_order::little);
static_assert(icv_text_order(*icv_codeset_named("UTF-16BE"), kLittleMark, 2)
              == icv_byte_order::big);

} // namespace icv_catalogue_proof

#endif
