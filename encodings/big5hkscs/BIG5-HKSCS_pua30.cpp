// The two views of the private-use code points of Unicode 3.0-era text,
// built and proved at compile time from the generated list.
#include "encodings/big5hkscs/BIG5-HKSCS_pua30.h"

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

// Big5 code -> code point, as generated.
constexpr big5hk_ucs4_entry GENERATED[] = {
#include "encodings/big5hkscs/BIG5-HKSCS_pua30_table.inc"
};
static_assert(sizeof GENERATED / sizeof GENERATED[0] == BIG5HK_PUA30_LEN);

constexpr big5hk_pua30_list by_code()
{
    big5hk_pua30_list t{};
    for (size_t i = 0; i < BIG5HK_PUA30_LEN; i++)
        t.entry[i] = {GENERATED[i].big5, GENERATED[i].ucs4};
    return t;
}
constexpr big5hk_pua30_list by_code_point()
{
    // The code of each private-use code point, by its place in the block,
    // then the block read in order.
    struct by_place {
        unsigned code[0xF900 - 0xE000];
    };
    by_place place{};
    for (const big5hk_ucs4_entry &g : GENERATED)
        if (g.ucs4 >= 0xE000 && g.ucs4 <= 0xF8FF)
            place.code[g.ucs4 - 0xE000] = g.big5;
    big5hk_pua30_list t{};
    size_t n = 0;
    for (unsigned k = 0; k < 0xF900 - 0xE000; k++)
        if (place.code[k] != 0 && n < BIG5HK_PUA30_LEN)
            t.entry[n++] = {0xE000 + k, place.code[k]};
    return t;
}

} // namespace

extern constexpr big5hk_pua30_list BIG5HK_PUA30_WRITTEN = by_code();
extern constexpr big5hk_pua30_list BIG5HK_PUA30_READ = by_code_point();

namespace {

constexpr const big5hk_pua30_list &WRITTEN = BIG5HK_PUA30_WRITTEN;
constexpr const big5hk_pua30_list &READ = BIG5HK_PUA30_READ;

constexpr big5hk_slots SLOTS_2001 = big5hk_slots_of(BIG5HK_LAYERS_2001);

// Both views ascend strictly (so no code and no code point twice); every
// code point is private use; every code is a code of the 2001 edition (and
// so of every later one) that decodes there to a standard code point or a
// sequence; the designed table's private-use entries are among them, to
// the same codes.
constexpr bool views_hold()
{
    for (size_t i = 0; i < BIG5HK_PUA30_LEN; i++) {
        const legacy_entry &w = WRITTEN.entry[i], &r = READ.entry[i];
        if (i > 0 && (WRITTEN.entry[i - 1].key >= w.key || READ.entry[i - 1].key >= r.key))
            return false;
        if (w.value < 0xE000 || w.value > 0xF8FF)
            return false;
        const unsigned lead = w.key >> 8;
        if (w.key > 0xFFFF || lead < 0x81 || lead > 0xFE || big5hk_trail_index(w.key & 0xFF) < 0)
            return false;
        const unsigned std_value = SLOTS_2001.value[big5hk_slot(w.key)];
        if (std_value == 0 || (std_value >= 0xE000 && std_value <= 0xF8FF))
            return false;
    }
    size_t designed_pua = 0;
    for (const ucs4_big5hk_entry &d : BIG5HK_DESIGNED) {
        if (d.ucs4 < 0xE000 || d.ucs4 > 0xF8FF)
            continue;
        designed_pua++;
        size_t lo = 0, hi = BIG5HK_PUA30_LEN;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (READ.entry[mid].key < d.ucs4)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == BIG5HK_PUA30_LEN || READ.entry[lo].key != d.ucs4
            || READ.entry[lo].value != d.big5)
            return false;
    }
    return designed_pua == 35;
}
static_assert(views_hold());

} // namespace
