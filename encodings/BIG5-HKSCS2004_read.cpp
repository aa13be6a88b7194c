// BIG5-HKSCS2004 reading side: the reader checks the byte rules and looks the
// code up in the dense decoding index, so a code it accepts always has a
// code point; the mapping repeats the lookup.
#include "encodings/BIG5-HKSCS2004_read.h"

#include <assert.h>
#include <errno.h>

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/encoding_common.h"

namespace {

size_t read_big5hk_edition_char(generic_iconv_state *st, const unsigned char *inbuf,
                                size_t inbytesleft, unsigned *inc)
{
    assert(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const unsigned b = inbuf[0];
    if (b < 0x80) {
        *inc = b;
        return 1;
    }
    if (b == 0x80 || b == 0xFF) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (inbytesleft < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    const unsigned t = inbuf[1];
    if (big5hk_trail_index(t) < 0) {
        // The byte after the lead is read again as a character of its own.
        st->_errno = EILSEQ;
        return 1;
    }
    if (big5hk_decode_code(b, t) == 0) {
        st->_errno = EILSEQ;
        return 2;
    }
    *inc = b << 8 | t;
    return 2;
}

// Code point of an internal code: ASCII itself, a two-byte code its entry
// (a composite code for the four sequences); 0 for anything else.
int big5hk_edition_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    unsigned c;
    if (inc < 0x80) {
        c = inc;
    } else {
        const unsigned lead = inc >> 8, trail = inc & 0xFF;
        if (inc > 0xFFFF || lead < 0x81 || lead > 0xFE || big5hk_trail_index(trail) < 0)
            return 0;
        c = big5hk_decode_code(lead, trail);
        if (c == 0)
            return 0;
    }
    ucs4[0] = c;
    *ucs4_len = sizeof(unsigned);
    return (int)sizeof(unsigned);
}

int ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

} // namespace

extern "C" const encoding_desc big5hk_read_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .ascii_hex_to_int = ascii_hex_to_int,
    .init_udata = NULL, // no private data: no shift state
    .save_state = NULL,
    .restore_state = NULL,
    .read_char = read_big5hk_edition_char,
    .read_wchar = NULL,
    .output_char = NULL, // reading side only
    .output_wchar = NULL,
    .output_reset = NULL,
    .inc_to_ucs4 = big5hk_edition_inc_to_ucs4,
    .ucs4_to_inc = NULL, // reading side only
};
