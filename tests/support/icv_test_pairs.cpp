/*
 * Turns the build's module names into pairs and makes the input texts and reference converters
 * that tests run them with. Edition tables are copied out of the loaded modules' exported data,
 * then feed both the reference converters and the stock of text pieces. The random generators pick
 * from that stock with the caller's generator, so equal generator states repeat a text. Results
 * are kept in function-level static maps, each behind its own mutex, and handed out as references
 * that stay valid because entries are never erased. Unknown names and absent decoding data end the
 * process with a message.
 */
#include "icv_test_pairs.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <mutex>

#include "encodings/catalogue.h"
#include "generic_iconv/generic_iconv.h"

namespace icvtest {

namespace {

// The build's pair list (written by tests/support/CMakeLists.txt).
const char *const kPairNames[] = {
#include "icv_test_pairs.inc"
};

// Where the reference finds an edition's mapping data: the module whose
// exports hold its decoding and sequence tables, and the designed table
// (the designed module's, for the edition it was designed for).
// A new edition is one more line.
struct edition_source {
    const char *edition;
    const char *decoder;     // the module that exports
    const char *decode_tab;  // its decoding table
    const char *compose_tab; // and its sequences
    const char *designed;    // the module whose unicode_big5hk_tab encoding keeps, or null
};
const edition_source kEditions[] = {
    {"BIG5-HKSCS2004", "BIG5-HKSCS2004%UCS-4BE", "big5hk_decode_tab", "big5hk_compose_tab",
     kDesignedPair},
    {"BIG5-HKSCS2008", "BIG5-HKSCS2008%UCS-4BE", "big5hk2008_decode_tab", "big5hk_compose_tab",
     kDesignedPair},
    {"BIG5-HKSCS2001", "BIG5-HKSCS2001%UCS-4BE", "big5hk2001_decode_tab", "big5hk_compose_tab",
     kDesignedPair},
};

// The first word is the lookup key in either direction: a Big5 code in a decoding table, a code
// point in the designed table.
struct code_entry { // big5hk_ucs4_entry and ucs4_big5hk_entry: two words
    unsigned a, b;
};

// Copies an edition's exported tables on first use and keeps them for the process. Callers may
// hold the reference: a std::map does not move its entries when others are added.
const icvref::Big5Edition &edition_data(const std::string &edition)
{
    static std::mutex lock;
    static std::map<std::string, icvref::Big5Edition> made;
    std::lock_guard<std::mutex> hold(lock);
    auto it = made.find(edition);
    if (it != made.end())
        return it->second;
    icvref::Big5Edition ed;
    const edition_source *src = nullptr;
    for (const edition_source &e : kEditions)
        if (edition == e.edition)
            src = &e;
    if (src == nullptr) {
        fprintf(stderr, "the reference knows no data of %s\n", edition.c_str());
        abort();
    }
    size_t size = 0;
    const icv_module &dec = pair_named(src->decoder).module();
    const auto *decode =
        static_cast<const code_entry *>(exported_data(dec, src->decode_tab, &size));
    // A symbol that is not found leaves size at 0, so this loop and the ones like it below run no
    // rounds and the null pointer is never read.
    for (size_t i = 0; i < size / sizeof(code_entry); i++)
        ed.decode[decode[i].a] = decode[i].b;
    const auto *seqs =
        static_cast<const compose_entry *>(exported_data(dec, src->compose_tab, &size));
    // Only entries of exactly two code points are taken, since a sequence is stored as a pair. The
    // key is the single value that stands for both.
    for (size_t i = 0; i < size / sizeof(compose_entry); i++)
        if (seqs[i].len == 2)
            ed.sequences[seqs[i].inc] = {seqs[i].seq[0], seqs[i].seq[1]};
    if (src->designed != nullptr) {
        const auto *tab = static_cast<const code_entry *>(
            exported_data(pair_named(src->designed).module(), "unicode_big5hk_tab", &size));
        for (size_t i = 0; i < size / sizeof(code_entry); i++)
            ed.designed[tab[i].a] = tab[i].b;
    }
    // An empty map is how a missing decoding table shows, because exported_data reports that as
    // size 0 and not as an error.
    if (ed.decode.empty()) {
        fprintf(stderr, "%s exports no decoding table\n", src->decoder);
        abort();
    }
    return made.emplace(edition, std::move(ed)).first->second;
}

// Splits each name at its first '%': "UCS-4BE%BIG5-HKSCS2004" gives from "UCS-4BE" and to
// "BIG5-HKSCS2004". The name must contain a '%', and the file name keeps it.
std::vector<module_pair> make_pairs()
{
    std::vector<module_pair> v;
    for (const char *name : kPairNames) {
        module_pair p;
        p.name = name;
        const size_t cut = p.name.find('%');
        p.from = p.name.substr(0, cut);
        p.to = p.name.substr(cut + 1);
        p.file = std::string(ICV_TEST_PAIR_MODULE_DIR) + "/" + p.name + ".so";
        v.push_back(p);
    }
    return v;
}

} // namespace

const std::vector<module_pair> &module_pairs()
{
    static const std::vector<module_pair> pairs = make_pairs();
    return pairs;
}

const module_pair &pair_named(const std::string &name)
{
    for (const module_pair &p : module_pairs())
        if (p.name == name)
            return p;
    fprintf(stderr, "the build makes no module %s\n", name.c_str());
    abort();
}

const icv_module &module_pair::module() const { return *icv_test_load_module(file.c_str()); }

// One side of a pair must be Big5-HKSCS and the other a Unicode form; make_pair gives null
// otherwise, which aborts here. The converter keeps a reference to the edition data, not a copy,
// so that data has to live as long as the process.
const icvref::Codesets &module_pair::reference() const
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<icvref::Codesets>> made;
    const std::string &big5 = decodes() ? from : to;
    const icvref::Big5Edition &ed = edition_data(big5);
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<icvref::Codesets> &cs = made[name];
    if (!cs)
        cs = icvref::make_pair(from, to, ed, designed());
    if (!cs) {
        fprintf(stderr, "the reference converter knows no pair %s\n", name.c_str());
        abort();
    }
    return *cs;
}

// dlsym alone gives no size, so dladdr1 is asked for the symbol's table entry, whose st_size is
// the size in bytes. The size is zeroed first so that it is defined on failure too.
const void *exported_data(const icv_module &m, const char *name, size_t *size)
{
    *size = 0;
    void *addr = dlsym(m.handle, name);
    Dl_info info;
    const ElfW(Sym) *sym = nullptr;
    if (addr == nullptr || dladdr1(addr, &info, (void **)&sym, RTLD_DL_SYMENT) == 0 || !sym)
        return nullptr;
    *size = sym->st_size;
    return addr;
}

// --- Random text ------------------------------------------------------------

namespace {

// What random text of a pair is made of, as source bytes.
struct text_pieces {
    std::vector<std::string> mapped;    // characters with a counterpart
    std::vector<std::string> unmapped;  // characters without one
    std::vector<std::string> refused;   // illegal input
    std::vector<std::string> sequences; // the two-character sequences and their parts
    std::string bom;                    // a character that yields none, or ""
    // Filled only for sources of one four-byte unit a character. Its single element is a
    // byte-order flag, 1 for big-endian and 0 for little-endian; random_text draws the values
    // itself.
    std::vector<uint32_t> wide;         // code points to draw random values below (UCS-4)
};

// Code points in the source form of the pair (Unicode sources).
struct unicode_source {
    std::unique_ptr<icvref::Codesets> writer; // a pair whose target is the source form
    // Each call starts from a fresh state, so the bytes do not depend on what was written before.
    std::string bytes(uint32_t cp) const
    {
        std::vector<unsigned char> out;
        icvref::codeset_state st;
        st.mark_written = true; // the UTF-16 text gets its mark once, at the start
        writer->write(cp, out, st);
        return std::string(out.begin(), out.end());
    }
};

std::string raw32(uint32_t v, bool big)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[(size_t)i] = (char)(big ? v >> (24 - 8 * i) : v >> (8 * i));
    return s;
}

std::string raw16(uint32_t v, bool big)
{
    return big ? std::string{(char)(v >> 8), (char)v} : std::string{(char)v, (char)(v >> 8)};
}

// Keyed by the source codeset, so pairs that share a source share the writer. The source must be a
// Unicode form, as the writer's other side is already Big5. The empty edition is static because
// the writer refers to it, and being empty it expands no value into two code points.
const unicode_source &source_of(const module_pair &p)
{
    static std::mutex lock;
    static std::map<std::string, unicode_source> made;
    std::lock_guard<std::mutex> hold(lock);
    unicode_source &u = made[p.from];
    if (!u.writer) {
        static const icvref::Big5Edition none;
        u.writer = icvref::make_pair("BIG5-HKSCS2004", p.from, none, false);
    }
    return u;
}

// Built once per pair name. The edition and the writer are fetched before this lock is taken, so
// it is never held while theirs are acquired.
const text_pieces &pieces_of(const module_pair &p)
{
    static std::mutex lock;
    static std::map<std::string, text_pieces> made;
    const icvref::Big5Edition &ed = edition_data(p.decodes() ? p.from : p.to);
    const unicode_source *u = p.decodes() ? nullptr : &source_of(p);
    std::lock_guard<std::mutex> hold(lock);
    auto it = made.find(p.name);
    if (it != made.end())
        return it->second;
    text_pieces t;
    if (p.decodes()) {
        for (const auto &[code, cp] : ed.decode)
            t.mapped.push_back(std::string{(char)(code >> 8), (char)code});
        // The decoding table is keyed by code, so finding the codes that decode to a sequence
        // value takes a scan of the whole table.
        for (const auto &[value, seq] : ed.sequences)
            for (const auto &[code, cp] : ed.decode)
                if (cp == value)
                    t.sequences.push_back(std::string{(char)(code >> 8), (char)code});
        // A lead byte before a byte that is no trail byte, an unassigned
        // pair, the bytes that are never characters, a lone lead byte.
        t.refused = {"\x88\x30", "\x81\x40", "\x80", "\xFF", "\xA3\xE1", "\x88"};
        return made.emplace(p.name, std::move(t)).first->second;
    }
    std::vector<uint32_t> cps;
    for (const auto &[cp, code] : ed.designed)
        cps.push_back(cp);
    // The designed pair encodes only its own table; other pairs also encode what decoding gives
    // beyond it. Sequence values are skipped because each stands for two code points, which are
    // added as text below.
    if (!p.designed()) {
        for (const auto &[code, cp] : ed.decode)
            if (!ed.sequences.count(cp) && !ed.designed.count(cp))
                cps.push_back(cp);
        // Each part is also added alone, so that a first character can meet something other than
        // its second, or the end of the text.
        for (const auto &[value, seq] : ed.sequences) {
            t.sequences.push_back(u->bytes(seq.first) + u->bytes(seq.second));
            t.sequences.push_back(u->bytes(seq.first));
            t.sequences.push_back(u->bytes(seq.second));
        }
    }
    for (uint32_t c : cps)
        t.mapped.push_back(u->bytes(c));
    for (uint32_t c : {0x80u, 0xA1u, 0x0E01u, 0x20AC0u, 0x1F600u, 0x30000u, 0x10FFFFu, 0xE000u})
        t.unmapped.push_back(u->bytes(c));
    // The state set in bytes() suppresses only the automatic mark; U+FEFF written as a character
    // still gives its bytes.
    t.bom = u->bytes(0xFEFF);
    const icv_codeset &from = *icv_codeset_named(p.from.c_str());
    const bool big = from.order == icv_byte_order::big;
    // The UCS-4 reader accepts values up to 0x7FFFFFFF, so those above U+10FFFF count as
    // characters without a counterpart. Surrogates, U+FFFE, U+FFFF and values with the top bit set
    // are refused.
    if (from.length == icv_length_rule::one_unit) {
        for (uint32_t c : {0x110000u, 0x7FFFFFFFu})
            t.unmapped.push_back(raw32(c, big));
        for (uint32_t c :
             {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x80000000u, 0xFFFFFFFFu})
            t.refused.push_back(raw32(c, big));
        t.wide = {big ? 1u : 0u};
    } else if (from.length == icv_length_rule::utf8_lead) {
        t.unmapped.push_back(u->bytes(0xFFFF)); // a noncharacter is a character
        // F0 90 80 and E4 B8 begin well-formed sequences: they are incomplete at the end of a text
        // and refused before a byte that cannot continue them. The others are ill-formed in
        // themselves, such as the overlong C0 AF and the surrogate ED A0 80.
        t.refused = {"\xC0\xAF", "\xF0\x90\x80",     "\xED\xA0\x80", "\x80",
                     "\xFF",     "\xF4\x90\x80\x80", "\xE4\xB8",     "\xC1"};
    } else {
        // UTF-16: a lone low surrogate, a high one before no low one.
        t.unmapped.push_back(u->bytes(0xFFFF));
        // In the third piece only the two bytes of D800 are refused and the 'A' is then read as a
        // character. The fourth ends in a high surrogate, so the next piece decides what becomes
        // of it.
        t.refused = {raw16(0xDC00, big), raw16(0xDFFF, big), raw16(0xD800, big) + raw16('A', big),
                     raw16(0xDBFF, big) + raw16(0xD800, big)};
    }
    return made.emplace(p.name, std::move(t)).first->second;
}

} // namespace

// For a Big5 source each code point becomes one byte, so only values below 0x80 keep their
// meaning.
std::string source_text(const module_pair &p, const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps)
        s += p.decodes() ? std::string(1, (char)c) : source_of(p).bytes(c);
    return s;
}

std::string random_text(const module_pair &p, std::mt19937_64 &rng, size_t chars, bool stray_tail)
{
    const text_pieces &t = pieces_of(p);
    // n must not be 0, so a list has to be non-empty before one() draws from it.
    auto pick = [&](uint64_t n) { return uint32_t(rng() % n); };
    auto one = [&](const std::vector<std::string> &v) -> const std::string & {
        return v[pick(v.size())];
    };
    auto ch = [&](uint32_t c) { return source_text(p, {c}); };
    static const char hexd[] = "0123456789ABCDEFabcdefGg";
    std::string s;
    if (icv_codeset_named(p.from.c_str())->mark && pick(2))
        s += written_mark(p.from);       // the mark of the codeset's own order, or none
    for (size_t n = 0; n < chars; n++) { // a run counts its characters
        // The bounds are cumulative percentages: 20 single ASCII, 25 mapped, 8 unmapped, 7
        // refused, 3 marks, 3 sequences, 4 ASCII runs and 30 escapes. Without sequences their
        // share falls to the ASCII runs.
        const uint32_t k = pick(100);
        if (k < 20) {
            s += ch(pick(0x80)); // ASCII, NUL included
        } else if (k < 45) {
            s += one(t.mapped);
        } else if (k < 53) {
            // For UCS-4, 3 of these 8 cases take any value with the top bit clear. A Big5 source
            // has no unmapped pieces and falls back to mapped ones.
            if (!t.wide.empty() && k >= 50)
                s += raw32(pick(0x80000000u), t.wide[0] != 0);
            else
                s += t.unmapped.empty() ? one(t.mapped) : one(t.unmapped);
        } else if (k < 60) {
            s += one(t.refused);
        } else if (k < 63) {
            s += t.bom.empty() ? ch(' ') : t.bom;
        } else if (k < 66 && !t.sequences.empty()) {
            s += one(t.sequences);
        } else if (k < 70) {
            // A run of ASCII as in running text, long enough for any block
            // a run converter converts at once, now and then with a NUL or
            // a letter that can begin an escape inside.
            const size_t len = 8 + pick(120);
            // The loop's own step counts the last character. The final run may carry the text past
            // chars.
            n += len - 1;
            for (size_t i = 0; i < len; ++i) {
                const uint32_t r = pick(200);
                s += ch(r == 0 ? 0 : r == 1 ? 'I' : r == 2 ? 'N' : 0x20 + pick(0x5F));
            }
        } else {
            // Hex escapes: whole, cut short, with a wrong character, mixed up.
            std::string esc(pick(2) ? "IL--" : "NI--");
            // The first 22 characters of hexd are hex digits and the last two, 'G' and 'g', are
            // not. One draw in eight uses all 24, so a digit is wrong about once in 96.
            esc.push_back(hexd[pick(pick(8) == 0 ? 24 : 22)]);
            esc.push_back(hexd[pick(pick(8) == 0 ? 24 : 22)]);
            // The overwriting character may equal the one it replaces, which leaves the escape
            // whole.
            if (pick(10) == 0)
                esc[pick(6)] = "ILN-4"[pick(5)];
            // A quarter of the escapes are cut to 0 to 5 characters.
            const size_t keep = pick(4) == 0 ? pick(6) : 6;
            n += keep;
            for (size_t i = 0; i < keep; ++i) {
                // Refused input or a mark may fall between two characters of an escape, before the
                // one about to be written.
                if (pick(40) == 0)
                    s += pick(2) || t.bom.empty() ? one(t.refused) : t.bom;
                s += ch((unsigned char)esc[i]);
            }
        }
    }
    if (stray_tail)
        for (size_t i = 1 + pick(3); i > 0; --i)
            s.push_back(char(pick(256)));
    return s;
}

std::string random_runs(const module_pair &p, std::mt19937_64 &rng, size_t chars)
{
    const text_pieces &t = pieces_of(p);
    auto pick = [&](uint64_t n) { return uint32_t(rng() % n); };
    // A copy, because the pieces are shared by later calls and must not grow.
    std::vector<std::string> breakers = t.refused;
    breakers.insert(breakers.end(), t.unmapped.begin(), t.unmapped.end());
    breakers.insert(breakers.end(), t.sequences.begin(), t.sequences.end());
    for (uint32_t c : {0u, uint32_t('I'), uint32_t('N')})
        breakers.push_back(source_text(p, {c}));
    if (!t.bom.empty())
        breakers.push_back(t.bom);
    std::string s;
    for (size_t n = 0; n < chars;) {
        const uint32_t kind = pick(3);
        // A quarter of the runs have 0 to 7 characters, the rest 0 to 299. An empty run puts two
        // breakers side by side.
        const size_t len = pick(4) == 0 ? pick(8) : pick(300);
        for (size_t i = 0; i < len; ++i) {
            // Kind 0 is all ASCII, kind 1 all table characters, and kind 2 about one third ASCII.
            const bool ascii = kind == 0 || (kind == 2 && pick(3) == 0);
            s += ascii ? source_text(p, {0x20 + pick(0x5F)}) : t.mapped[pick(t.mapped.size())];
        }
        s += breakers[pick(breakers.size())];
        // Counting the breaker keeps the loop advancing even when the run is empty.
        n += len + 1;
    }
    return s;
}

namespace {

// Ends the process on an unknown name, so callers can use the row without a null check.
const icv_codeset &catalogue_row(const std::string &codeset)
{
    const icv_codeset *c = icv_codeset_named(codeset.c_str());
    if (c == nullptr) {
        fprintf(stderr, "the codeset catalogue has no %s\n", codeset.c_str());
        abort();
    }
    return *c;
}

} // namespace

std::string codeset_text(const std::string &codeset, const std::vector<uint32_t> &cps)
{
    std::string s;
    if (!catalogue_row(codeset).unicode) {
        for (uint32_t c : cps) {
            if (c >= 0x80) {
                fprintf(stderr, "codeset_text: U+%04X is not ASCII\n", (unsigned)c);
                abort();
            }
            s += (char)c;
        }
        return s;
    }
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<icvref::Codesets>> writers;
    static const icvref::Big5Edition none;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<icvref::Codesets> &w = writers[codeset];
    if (!w)
        w = icvref::make_pair("BIG5-HKSCS2004", codeset, none, false);
    std::vector<unsigned char> out;
    icvref::codeset_state st;
    // Claiming the mark is already written keeps it out of the text; written_mark gives it
    // separately.
    st.mark_written = true;
    for (uint32_t c : cps)
        w->write(c, out, st);
    return std::string(out.begin(), out.end());
}

// The value is not checked, and bits above the unit's width are dropped. For 0xD800 in a two-byte
// unit, big-endian shifts by 8 then 0 and gives D8 00; little-endian gives 00 D8.
std::string raw_unit(const std::string &codeset, uint32_t value)
{
    const icv_codeset &c = catalogue_row(codeset);
    std::string s;
    for (unsigned i = 0; i < c.unit; i++) {
        const unsigned shift = 8 * (c.order == icv_byte_order::little ? i : c.unit - 1 - i);
        s += (char)(value >> shift);
    }
    return s;
}

std::string written_mark(const std::string &codeset)
{
    return catalogue_row(codeset).mark ? raw_unit(codeset, 0xFEFF) : "";
}

void PrintTo(const module_pair &p, std::ostream *os) { *os << p.name; }

// GoogleTest accepts only letters, digits and underscores in parameter names and needs them
// unique, so pair names must differ in more than their punctuation.
std::string pair_param_name(const ::testing::TestParamInfo<module_pair> &info)
{
    std::string s;
    for (char c : info.param.name) {
        if (c == '%')
            s += "_to_";
        else if (isalnum((unsigned char)c))
            s += c;
    }
    return s;
}

} // namespace icvtest
