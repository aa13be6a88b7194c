// Reading and writing a whole edition of Big5-HKSCS: the byte rules every
// edition shares, over the tables of one edition (its dense decoding index,
// its encoding pages). Each edition's reader and writer unit makes its
// descriptor from these with its own tables, so that a module links the
// tables of its edition and direction only.
//
// Byte rules of the reader (BIG5-HKSCS2004_read.h has them in full): 00-7F
// single bytes; a lead byte (81-FE) and a valid trail byte (40-7E, A1-FE) a
// two-byte code, illegal input of both bytes when the edition does not
// assign it; a lead byte before any other byte illegal input of one byte; a
// lead byte at the end incomplete; 80 and FF illegal.
#ifndef ENCODINGS_BIG5_HKSCS2004_EDITION_CODEC_H
#define ENCODINGS_BIG5_HKSCS2004_EDITION_CODEC_H

#include <assert.h>
#include <errno.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "encodings/encoding_common.h"

template <unsigned Wide, const big5hk_dense_table<Wide> &Table>
size_t big5hk_edition_read_char(generic_iconv_state *st, const unsigned char *inbuf,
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
    if (big5hk_decode_in(Table, b, t) == 0) {
        st->_errno = EILSEQ;
        return 2;
    }
    *inc = b << 8 | t;
    return 2;
}

// Code point of an internal code: ASCII itself, a two-byte code its entry
// (a composite code for the four sequences); 0 for anything else.
template <unsigned Wide, const big5hk_dense_table<Wide> &Table>
int big5hk_edition_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    unsigned c;
    if (inc < 0x80) {
        c = inc;
    } else {
        const unsigned lead = inc >> 8, trail = inc & 0xFF;
        if (inc > 0xFFFF || lead < 0x81 || lead > 0xFE || big5hk_trail_index(trail) < 0)
            return 0;
        c = big5hk_decode_in(Table, lead, trail);
        if (c == 0)
            return 0;
    }
    ucs4[0] = c;
    *ucs4_len = sizeof(unsigned);
    return (int)sizeof(unsigned);
}

// ASCII maps to itself; every other code point, and a composite code, by
// the edition's pages. A run of several code points (a transliteration)
// converts its first one; the engine calls again for the rest.
template <const big5hk_edition_pages &Pages>
int big5hk_edition_ucs4_to_inc(unsigned *incs, const unsigned *ucs4, size_t ucs4_len)
{
    assert(ucs4_len >= sizeof(unsigned));
    unsigned c = ucs4[0];
    if (c >= 0x80) {
        c = big5hk_edition_code_in(Pages, c);
        if (c == 0)
            return 0;
    }
    incs[0] = c;
    return (int)sizeof(unsigned);
}

// The engine hands over ASCII, the replacement "?" and codes of the table.
inline int big5hk_edition_output_char(generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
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

inline int big5hk_edition_ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

// The descriptor of an edition as a source: complete for that role only
// (the target slots are null, since writing needs the encoding tables).
template <unsigned Wide, const big5hk_dense_table<Wide> &Table>
constexpr encoding_desc big5hk_edition_reader()
{
    return encoding_desc{
        .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
        .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,
        .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
        .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
        .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
        .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
        .ascii_hex_to_int = big5hk_edition_ascii_hex_to_int,
        .init_udata = NULL, // no private data: no shift state
        .save_state = NULL,
        .restore_state = NULL,
        .read_char = big5hk_edition_read_char<Wide, Table>,
        .read_wchar = NULL,
        .output_char = NULL, // reading side only
        .output_wchar = NULL,
        .output_reset = NULL,
        .inc_to_ucs4 = big5hk_edition_inc_to_ucs4<Wide, Table>,
        .ucs4_to_inc = NULL, // reading side only
    };
}

// The descriptor of an edition as a target: its reading slots are empty.
template <const big5hk_edition_pages &Pages> constexpr encoding_desc big5hk_edition_writer()
{
    return encoding_desc{
        .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
        .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,
        .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
        .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
        .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
        .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
        .ascii_hex_to_int = big5hk_edition_ascii_hex_to_int,
        .init_udata = NULL, // no private data
        .save_state = NULL,
        .restore_state = NULL,
        .read_char = NULL, // target only
        .read_wchar = NULL,
        .output_char = big5hk_edition_output_char,
        .output_wchar = NULL,
        .output_reset = NULL, // no shift state
        .inc_to_ucs4 = NULL,  // target only
        .ucs4_to_inc = big5hk_edition_ucs4_to_inc<Pages>,
    };
}

#endif
