// The stored mapping facts of Big5-HKSCS, for the units that build tables
// from them at compile time, and the builders of the views every edition
// shares. Each fact is stored once:
//
//   BIG5HK_DESIGNED    the designed table (BIG5-HKSCS2004_table.inc), code
//                      point to Big5 code
//   BIG5HK_ADDED_2004  what the whole 2004 edition adds to it, Big5 code to
//                      code point: each code that decodes otherwise than the
//                      designed table read backwards
//                      (BIG5-HKSCS2004_edition_table.inc)
//   BIG5HK_ADDED_2008  what the 2008 edition adds to the 2004 edition, the
//                      same way (BIG5-HKSCS2008_table.inc)
//   BIG5HK_LACKS_2001  the codes the 2004 edition added to the 2001 edition,
//                      which that edition lacks (BIG5-HKSCS2001_table.inc)
//
// A later edition is one more list of the same kind over these. Decoding an
// edition is the designed table read backwards with its lists laid over it
// in order; encoding it is the designed table with each code point of the
// lists that has no entry yet, mapped to its code, so that text the designed
// table converts keeps its bytes. The copies here are constants of the
// compiler: only what a unit builds from them reaches its object file.
#ifndef ENCODINGS_BIG5_HKSCS2004_EDITION_DATA_H
#define ENCODINGS_BIG5_HKSCS2004_EDITION_DATA_H

#include <stddef.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"

inline constexpr ucs4_big5hk_entry BIG5HK_DESIGNED[UNICODE_BIG5HK_TAB_LEN] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_table.inc"
};

#define BIG5HK_ADDED_2004_LEN 174u
inline constexpr big5hk_ucs4_entry BIG5HK_ADDED_2004[BIG5HK_ADDED_2004_LEN] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_table.inc"
};

#define BIG5HK_ADDED_2008_LEN 68u
inline constexpr big5hk_ucs4_entry BIG5HK_ADDED_2008[BIG5HK_ADDED_2008_LEN] = {
#include "encodings/big5hkscs/BIG5-HKSCS2008_table.inc"
};

#define BIG5HK_LACKS_2001_LEN 123u
inline constexpr unsigned BIG5HK_LACKS_2001[BIG5HK_LACKS_2001_LEN] = {
#include "encodings/big5hkscs/BIG5-HKSCS2001_table.inc"
};

// One list laid over the designed table.
struct big5hk_layer {
    const big5hk_ucs4_entry *entry;
    size_t len;
};

// The lists of each edition, in order.
inline constexpr big5hk_layer BIG5HK_LAYERS_2004[] = {{BIG5HK_ADDED_2004, BIG5HK_ADDED_2004_LEN}};
inline constexpr big5hk_layer BIG5HK_LAYERS_2008[] = {{BIG5HK_ADDED_2004, BIG5HK_ADDED_2004_LEN},
                                                      {BIG5HK_ADDED_2008, BIG5HK_ADDED_2008_LEN}};

// The 2001 edition: the 2004 edition's list less the codes it lacks (none
// of which the designed table has: BIG5-HKSCS2001_read.cpp proves it).
constexpr bool big5hk_lacked_2001(unsigned code)
{
    for (unsigned c : BIG5HK_LACKS_2001)
        if (c == code)
            return true;
    return false;
}
#define BIG5HK_ADDED_2001_LEN (BIG5HK_ADDED_2004_LEN - BIG5HK_LACKS_2001_LEN)
struct big5hk_added_2001_list {
    big5hk_ucs4_entry entry[BIG5HK_ADDED_2001_LEN];
};
constexpr big5hk_added_2001_list big5hk_build_added_2001()
{
    big5hk_added_2001_list t{};
    size_t n = 0;
    for (const big5hk_ucs4_entry &e : BIG5HK_ADDED_2004)
        if (!big5hk_lacked_2001(e.big5) && n < BIG5HK_ADDED_2001_LEN)
            t.entry[n++] = e;
    return t;
}
inline constexpr big5hk_added_2001_list BIG5HK_ADDED_2001 = big5hk_build_added_2001();
inline constexpr big5hk_layer BIG5HK_LAYERS_2001[] = {
    {BIG5HK_ADDED_2001.entry, BIG5HK_ADDED_2001_LEN}};

constexpr unsigned big5hk_slot(unsigned code)
{
    return ((code >> 8) - 0x81) * BIG5HK_TRAILS + (unsigned)big5hk_trail_index(code & 0xFF);
}
constexpr unsigned big5hk_code_at(unsigned slot)
{
    const unsigned t = slot % BIG5HK_TRAILS;
    return (0x81 + slot / BIG5HK_TRAILS) << 8 | (t < 0x3F ? 0x40 + t : 0x62 + t);
}

// Every layer is strictly ascending by code, each code a well-formed
// two-byte code and each value a code point of Unicode other than a
// surrogate, private use or ASCII, or the composite code of its own code.
constexpr bool big5hk_layers_well_formed(const big5hk_layer *layers, size_t n)
{
    for (size_t l = 0; l < n; l++) {
        for (size_t i = 0; i < layers[l].len; i++) {
            const big5hk_ucs4_entry &e = layers[l].entry[i];
            if (i > 0 && layers[l].entry[i - 1].big5 >= e.big5)
                return false;
            const unsigned lead = e.big5 >> 8;
            if (e.big5 > 0xFFFF || lead < 0x81 || lead > 0xFE
                || big5hk_trail_index(e.big5 & 0xFF) < 0)
                return false;
            if (e.ucs4 >= COMPOSITE_INC_MIN ? e.ucs4 != BIG5HK_COMPOSITE(e.big5)
                                            : (e.ucs4 < 0x80 || e.ucs4 > 0x10FFFF
                                               || (e.ucs4 >= 0xD800 && e.ucs4 <= 0xF8FF)))
                return false;
        }
    }
    return true;
}

// What every code decodes to, by slot: the designed table backwards, the
// layers over it; 0 for a code without a code point.
struct big5hk_slots {
    unsigned value[BIG5HK_DENSE_SLOTS];
};
constexpr big5hk_slots big5hk_decode_slots(const big5hk_layer *layers, size_t n)
{
    big5hk_slots s{};
    for (const ucs4_big5hk_entry &e : BIG5HK_DESIGNED)
        s.value[big5hk_slot(e.big5)] = e.ucs4;
    for (size_t l = 0; l < n; l++)
        for (size_t i = 0; i < layers[l].len; i++)
            s.value[big5hk_slot(layers[l].entry[i].big5)] = layers[l].entry[i].ucs4;
    return s;
}
template <size_t N> constexpr big5hk_slots big5hk_slots_of(const big5hk_layer (&layers)[N])
{
    return big5hk_decode_slots(layers, N);
}

// The decoding table of an edition: every code with a code point, by code.
template <size_t Len> struct big5hk_decode_list {
    big5hk_ucs4_entry entry[Len];
};
constexpr size_t big5hk_decoded_codes(const big5hk_slots &s)
{
    size_t n = 0;
    for (unsigned v : s.value)
        n += v != 0;
    return n;
}
template <size_t Len> constexpr big5hk_decode_list<Len> big5hk_build_decode(const big5hk_slots &s)
{
    big5hk_decode_list<Len> t{};
    size_t n = 0;
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++)
        if (s.value[k] != 0 && n < Len)
            t.entry[n++] = {big5hk_code_at(k), s.value[k]};
    return t;
}

// The dense decoding index of the slots (BIG5-HKSCS2004_edition.h).
constexpr size_t big5hk_wide_values(const big5hk_slots &s)
{
    size_t n = 0;
    for (unsigned v : s.value)
        n += v > 0xFFFF;
    return n;
}
template <unsigned Wide>
constexpr big5hk_dense_table<Wide> big5hk_build_dense(const big5hk_slots &s)
{
    big5hk_dense_table<Wide> t{};
    unsigned wide = 0;
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++) {
        const unsigned v = s.value[k];
        if (v <= 0xFFFF) {
            t.code[k] = (uint16_t)v;
        } else if (wide < Wide) {
            t.code[k] = (uint16_t)(BIG5HK_WIDE_BASE + wide);
            t.wide[wide++] = v;
        }
    }
    return t;
}
template <unsigned Wide>
constexpr bool big5hk_dense_matches(const big5hk_dense_table<Wide> &t, const big5hk_slots &s)
{
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++)
        if (big5hk_dense_value(t, k) != s.value[k])
            return false;
    return true;
}

// The encoding table of an edition, by code point: the designed entries and
// each code point of the layers that has no entry yet (a code point the
// designed table reaches through another code stays with that code).
template <size_t Len> struct big5hk_encode_list {
    ucs4_big5hk_entry entry[Len];
};
constexpr bool big5hk_designed_has(unsigned cp)
{
    size_t lo = 0, hi = UNICODE_BIG5HK_TAB_LEN;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (BIG5HK_DESIGNED[mid].ucs4 < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < UNICODE_BIG5HK_TAB_LEN && BIG5HK_DESIGNED[lo].ucs4 == cp;
}
// The code points decoding gives that the designed table lacks, each with
// the first code that decodes to it, unsorted; returns how many (cap or
// more: the builder's length is wrong). The generator allows one code only
// for each of them.
constexpr size_t big5hk_added_code_points(const big5hk_slots &s, ucs4_big5hk_entry *out, size_t cap)
{
    size_t added = 0;
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++) {
        const unsigned cp = s.value[k];
        if (cp == 0 || big5hk_designed_has(cp))
            continue;
        bool seen = false;
        for (size_t j = 0; j < added && j < cap && !seen; j++)
            seen = out[j].ucs4 == cp;
        if (seen)
            continue;
        if (added < cap)
            out[added] = {cp, big5hk_code_at(k)};
        added++;
    }
    return added;
}
template <size_t Len> constexpr big5hk_encode_list<Len> big5hk_build_encode(const big5hk_slots &s)
{
    static_assert(Len > UNICODE_BIG5HK_TAB_LEN);
    ucs4_big5hk_entry added[Len - UNICODE_BIG5HK_TAB_LEN] = {};
    const size_t count = big5hk_added_code_points(s, added, sizeof added / sizeof added[0]);
    // Sort the few added entries, then merge them with the designed table.
    for (size_t i = 1; i < count && i < sizeof added / sizeof added[0]; i++)
        for (size_t j = i; j > 0 && added[j - 1].ucs4 > added[j].ucs4; j--) {
            const ucs4_big5hk_entry t = added[j];
            added[j] = added[j - 1];
            added[j - 1] = t;
        }
    big5hk_encode_list<Len> t{};
    size_t d = 0, a = 0;
    for (size_t k = 0; k < Len; k++) {
        if (a < count && (d == UNICODE_BIG5HK_TAB_LEN || added[a].ucs4 < BIG5HK_DESIGNED[d].ucs4))
            t.entry[k] = added[a++];
        else if (d < UNICODE_BIG5HK_TAB_LEN)
            t.entry[k] = BIG5HK_DESIGNED[d++];
    }
    return t;
}

// The combined views of an edition proved: the decoding list holds exactly
// the slots, the encoding list ascends strictly and holds the designed
// table entry for entry plus exactly the added code points, and every code
// point decoding gives encodes to a code that decodes to it.
template <size_t D>
constexpr bool big5hk_decode_list_matches(const big5hk_decode_list<D> &t, const big5hk_slots &s)
{
    for (size_t i = 0; i < D; i++)
        if ((i > 0 && t.entry[i - 1].big5 >= t.entry[i].big5)
            || s.value[big5hk_slot(t.entry[i].big5)] != t.entry[i].ucs4 || t.entry[i].ucs4 == 0)
            return false;
    return big5hk_decoded_codes(s) == D;
}
template <size_t E>
constexpr bool big5hk_encode_list_matches(const big5hk_encode_list<E> &t, const big5hk_slots &s)
{
    size_t designed = 0;
    for (size_t i = 0; i < E; i++) {
        const ucs4_big5hk_entry &e = t.entry[i];
        if (i > 0 && t.entry[i - 1].ucs4 >= e.ucs4)
            return false;
        if (designed < UNICODE_BIG5HK_TAB_LEN && BIG5HK_DESIGNED[designed].ucs4 == e.ucs4) {
            if (BIG5HK_DESIGNED[designed].big5 != e.big5)
                return false;
            designed++;
        } else if (s.value[big5hk_slot(e.big5)] != e.ucs4) {
            return false; // an added entry must decode back
        }
    }
    if (designed != UNICODE_BIG5HK_TAB_LEN)
        return false;
    // Each decoded code point is encoded, to a code that decodes to it, or
    // (the designed table's own choices) to the designed entry's code.
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++) {
        const unsigned cp = s.value[k];
        if (cp == 0)
            continue;
        size_t lo = 0, hi = E;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (t.entry[mid].ucs4 < cp)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == E || t.entry[lo].ucs4 != cp)
            return false;
        if (s.value[big5hk_slot(t.entry[lo].big5)] != cp && !big5hk_designed_has(cp))
            return false;
    }
    return true;
}

// The encoding pages of an edition (BIG5-HKSCS2004_edition.h): its code
// points in pages, its composite codes beside them.
constexpr big5hk_edition_pages big5hk_build_edition_pages(const ucs4_big5hk_entry *tab, size_t len)
{
    big5hk_edition_pages t{};
    t.pages = big5hk_build_pages<BIG5HK_EDITION_PAGE_CAPACITY>(tab, len);
    unsigned k = 0;
    for (size_t i = 0; i < len; i++)
        if (tab[i].ucs4 >= COMPOSITE_INC_MIN && k < BIG5HK_COMPOSE_TAB_LEN)
            t.composite[k++] = tab[i].ucs4;
    return t;
}

// Every entry is found under its code point, composite codes included, and
// nothing else is: the pages hold only the entries below the limit, and
// above it only the composite codes of the table give a code.
constexpr bool big5hk_edition_pages_match(const big5hk_edition_pages &t,
                                          const ucs4_big5hk_entry *tab, size_t len)
{
    size_t composites = 0;
    for (size_t i = 0; i < len; i++) {
        if (big5hk_edition_code_in(t, tab[i].ucs4) != tab[i].big5)
            return false;
        composites += tab[i].ucs4 >= BIG5HK_CODE_LIMIT;
    }
    return composites == BIG5HK_COMPOSE_TAB_LEN && big5hk_pages_match(t.pages, tab, len)
           && big5hk_edition_code_in(t, 0xFFFFFFFFu) == 0
           && big5hk_edition_code_in(t, COMPOSITE_INC_MIN) == 0
           && big5hk_edition_code_in(t, BIG5HK_COMPOSITE(0x8866)) == 0;
}

#endif
