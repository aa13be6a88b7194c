// The four two-code-point sequences of the edition as composition entries.
#include "encodings/BIG5-HKSCS2004_edition.h"

extern "C" constexpr compose_entry big5hk_compose_tab[BIG5HK_COMPOSE_TAB_LEN] = {
#include "encodings/BIG5-HKSCS2004_compose_table.inc"
};

namespace {

// Each entry is a letter and a combining mark, its composite code is that
// of one of the four codes big5hk_edition_code_of knows, in code order.
constexpr bool compose_table_is_well_formed()
{
    constexpr unsigned CODES[BIG5HK_COMPOSE_TAB_LEN] = {0x8862, 0x8864, 0x88A3, 0x88A5};
    for (unsigned i = 0; i < BIG5HK_COMPOSE_TAB_LEN; i++) {
        const compose_entry &e = big5hk_compose_tab[i];
        if (e.len != 2 || e.inc != BIG5HK_COMPOSITE(CODES[i]) || e.seq[2] != 0 || e.seq[3] != 0)
            return false;
        if ((e.seq[0] != 0xCA && e.seq[0] != 0xEA) || (e.seq[1] != 0x304 && e.seq[1] != 0x30C))
            return false;
    }
    return true;
}
static_assert(compose_table_is_well_formed());

} // namespace
