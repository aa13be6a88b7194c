// BIG5-HKSCS2004 writer of the whole edition: code points (and the
// composite codes of the four sequences) map to Big5 codes through the
// edition's page table and are written as one or two bytes.
#include "encodings/BIG5-HKSCS2004_edition_writer.h"

#include <assert.h>
#include <errno.h>
#include <string.h>

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/encoding_common.h"

namespace {

// ASCII maps to itself; every other code point, and a composite code, by
// the edition table. A run of several code points (a transliteration)
// converts its first one; the engine calls again for the rest.
int ucs4_to_edition_inc(unsigned *incs, const unsigned *ucs4, size_t ucs4_len)
{
    assert(ucs4_len >= sizeof(unsigned));
    unsigned c = ucs4[0];
    if (c >= 0x80) {
        c = big5hk_edition_code_of(c);
        if (c == 0)
            return 0;
    }
    incs[0] = c;
    return (int)sizeof(unsigned);
}

// The engine hands over ASCII, the replacement "?" and codes of the table.
int output_edition_char(generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                        size_t outbytesleft)
{
    assert(inc <= 0xFFFF);
    const size_t n = inc < 0x100 ? 1 : 2;
    if (n > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    if (n == 1) {
        outbuf[0] = (unsigned char)inc;
    } else {
        outbuf[0] = (unsigned char)(inc >> 8);
        outbuf[1] = (unsigned char)inc;
    }
    return (int)n;
}

int ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

} // namespace

extern "C" const encoding_desc big5hk_edition_writer_desc = {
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
    .read_char = NULL, // target only
    .read_wchar = NULL,
    .output_char = output_edition_char,
    .output_wchar = NULL,
    .output_reset = NULL, // no shift state
    .inc_to_ucs4 = NULL,  // target only
    .ucs4_to_inc = ucs4_to_edition_inc,
};
