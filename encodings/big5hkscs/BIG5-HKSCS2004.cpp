// BIG5-HKSCS2004 encoding: code points map to Big5-HKSCS codes through a page
// table built at compile time from the sorted Unicode-to-Big5 table (and
// proved against it here), written as one or two bytes. The reader checks
// byte ranges only; the mapping back to code points searches a reverse table
// of a single zero entry, as the module converts only towards Big5-HKSCS.
#include "encodings/big5hkscs/BIG5-HKSCS2004.h"

#include <assert.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_pages.h"
#include "encodings/encoding_common.h"
#include "generic_iconv/generic_iconv.h"

extern "C" constexpr ucs4_big5hk_entry unicode_big5hk_tab[UNICODE_BIG5HK_TAB_LEN] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_table.inc"
};

// This module converts only towards Big5-HKSCS, so the reverse table holds a
// single zero entry; the reader's mapping searches it all the same.
extern "C" constexpr big5hk_ucs4_entry big5hk_unicode_tab[BIG5HK_UNICODE_TAB_LEN] = {{0, 0}};

namespace {

constexpr unsigned MSB = 0x80;

constexpr bool valid_trail(unsigned t)
{
    return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
}

// Properties of the generated table that the lookup relies on, proved at
// compile time: every row is filled (so the row count is exact), code points
// ascend strictly from U+0080 up, and every Big5 code is a valid two-byte code.
constexpr bool table_is_well_formed()
{
    for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; i++) {
        const ucs4_big5hk_entry &e = unicode_big5hk_tab[i];
        if (e.ucs4 < 0x80)
            return false;
        if (i > 0 && unicode_big5hk_tab[i - 1].ucs4 >= e.ucs4)
            return false;
        unsigned lead = e.big5 >> 8, trail = e.big5 & 0xFF;
        if (e.big5 > 0xFFFF || lead < 0x81 || lead > 0xFE || !valid_trail(trail))
            return false;
    }
    return true;
}
static_assert(sizeof unicode_big5hk_tab / sizeof unicode_big5hk_tab[0] == 18264);
static_assert(table_is_well_formed(), "unicode_big5hk_tab must be complete and strictly ascending");
static_assert(unicode_big5hk_tab[0].ucs4 == 0xA2 && unicode_big5hk_tab[18263].ucs4 == 0x2F9D4);

static_assert(unicode_big5hk_tab[UNICODE_BIG5HK_TAB_LEN - 1].ucs4 < BIG5HK_CODE_LIMIT);
static_assert(big5hk_pages_needed(unicode_big5hk_tab, UNICODE_BIG5HK_TAB_LEN)
                  <= BIG5HK_PAGE_CAPACITY,
              "raise BIG5HK_PAGE_CAPACITY");

} // namespace

// The page table behind big5hk_code_of (BIG5-HKSCS2004_pages.h): one lookup
// is two dependent loads instead of a binary search of up to 15 steps.
// Built at compile time from unicode_big5hk_tab, which stays as it is, and
// proved against it. About 132 KB.
extern "C++" constexpr big5hk_page_table BIG5HK_PAGES =
    big5hk_build_pages<BIG5HK_PAGE_CAPACITY>(unicode_big5hk_tab, UNICODE_BIG5HK_TAB_LEN);

namespace {

static_assert(big5hk_pages_match(BIG5HK_PAGES, unicode_big5hk_tab, UNICODE_BIG5HK_TAB_LEN)
              && big5hk_code_of(0xA1) == 0);

// Code point to Big5 code; 0 when the table has no entry.
unsigned ucs4_to_big5hk(unsigned c) { return big5hk_code_of(c); }

// Big5 code to code point; 0 when the table has no entry.
unsigned big5hk_to_ucs4(unsigned code)
{
    size_t lo = 0, hi = BIG5HK_UNICODE_TAB_LEN - 1;
    while (lo <= hi) {
        size_t mid = lo + (hi - lo) / 2;
        unsigned key = big5hk_unicode_tab[mid].big5;
        if (code < key) {
            if (mid == 0)
                break;
            hi = mid - 1;
        } else if (code > key) {
            lo = mid + 1;
        } else {
            return big5hk_unicode_tab[mid].ucs4;
        }
    }
    return 0;
}

int ucs4_to_big5hk_inc(unsigned *incs, const unsigned *ucs4, size_t ucs4_len)
{
    (void)ucs4_len; // exactly one code point is converted
    unsigned c = ucs4[0];
    if (c >= 0x80) {
        // The internal code of a two-byte character, lead * 256 + trail, is
        // the Big5 code as the table stores it.
        c = ucs4_to_big5hk(c);
        if (c == 0)
            return 0;
    }
    incs[0] = c;
    return (int)sizeof(unsigned);
}

// Writes the internal code's bytes unchecked: the engine only hands over
// ASCII, the replacement "?" and codes of the table.
int output_big5hk_char(generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                       size_t outbytesleft)
{
    if (inc < 0x100 && outbytesleft >= 1) {
        outbuf[0] = (unsigned char)inc;
        return 1;
    }
    if (inc >= 0x100 && inc < 0x10000 && outbytesleft >= 2) {
        outbuf[0] = (unsigned char)(inc >> 8);
        outbuf[1] = (unsigned char)inc;
        return 2;
    }
    unsigned char mb[4];
    size_t n = inc_to_mb(inc, mb);
    if (n > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    memcpy(outbuf, mb, n);
    return (int)n;
}

// Checks byte ranges only; whether a code has a code point is decided by
// big5hk_inc_to_ucs4.
size_t read_big5hk_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned *inc)
{
    assert(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    size_t ret_len;
    unsigned b = inbuf[0];
    if (b < 0x80) {
        *inc = b;
        ret_len = 1;
    } else if (b >= 0x81 && b <= 0xFE) {
        if (inbytesleft < 2) {
            st->_errno = EINVAL;
            return 0;
        }
        unsigned t = inbuf[1];
        if (valid_trail(t))
            *inc = mb_to_inc(inbuf, 2);
        else
            st->_errno = EILSEQ;
        ret_len = 2;
    } else {
        st->_errno = EILSEQ;
        ret_len = 1;
    }
    assert(ret_len);
    return ret_len;
}

int big5hk_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    unsigned char bytes[4];
    size_t len = inc_to_mb(inc, bytes);
    const unsigned char *mb = bytes;
    unsigned c;
    if (len == 1 && *mb < MSB) {
        c = *mb;
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
        assert(mb && (len == 1 && *mb < MSB) || len == 2);
#pragma GCC diagnostic pop
        c = big5hk_to_ucs4(mb_to_inc(mb, 2));
        if (c == 0)
            return 0;
    }
    ucs4[0] = c;
    *ucs4_len = sizeof(unsigned);
    return (int)sizeof(unsigned);
}

int ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

} // namespace

extern "C" const encoding_desc big5hk_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .ascii_hex_to_int = ascii_hex_to_int,
    .init_udata = NULL, // no private data
    .save_state = NULL,
    .restore_state = NULL,
    .read_char = read_big5hk_char,
    .read_wchar = NULL,
    .output_char = output_big5hk_char,
    .output_wchar = NULL,
    .output_reset = NULL, // no shift state
    .inc_to_ucs4 = big5hk_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_big5hk_inc,
};
