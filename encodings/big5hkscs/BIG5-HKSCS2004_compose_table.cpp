// The four two-code-point sequences of the edition as composition entries.
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

extern "C" constexpr compose_entry big5hk_compose_tab[BIG5HK_COMPOSE_TAB_LEN] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_compose_table.inc"
};

namespace {

// Each entry is a letter and a combining mark, and its composite code is
// the one a code of the edition decodes to, in code order: the composite
// codes of decoding and of the sequences are the same four.
constexpr bool compose_table_is_well_formed()
{
    constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2004);
    unsigned k = 0;
    for (unsigned slot = 0; slot < BIG5HK_DENSE_SLOTS; slot++) {
        if (SLOTS.value[slot] < COMPOSITE_INC_MIN)
            continue;
        if (k == BIG5HK_COMPOSE_TAB_LEN)
            return false;
        const compose_entry &e = big5hk_compose_tab[k++];
        if (e.len != 2 || e.inc != SLOTS.value[slot] || e.seq[2] != 0 || e.seq[3] != 0)
            return false;
        if ((e.seq[0] != 0xCA && e.seq[0] != 0xEA) || (e.seq[1] != 0x304 && e.seq[1] != 0x30C))
            return false;
    }
    return k == BIG5HK_COMPOSE_TAB_LEN;
}
static_assert(compose_table_is_well_formed());

} // namespace
