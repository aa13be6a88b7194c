// UTF-8 encoding: strict reading of one character at a time and writing of
// scalar values; no private data, so nothing to save, restore or reset.
#include "encodings/UTF-8.h"

#include <assert.h>
#include <errno.h>

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"

namespace {

// A few properties of the decoder that the reader's contract rests on,
// proved at compile time; the test suite sweeps the rest against Python.
constexpr bool decodes(const char *s, size_t n, unsigned cp, size_t len, int err)
{
    unsigned char b[4] = {};
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)s[i];
    const utf8_decoded d = utf8_decode(b, n);
    return d.err == err && d.len == len && (err != 0 || d.cp == cp);
}
static_assert(decodes("\x41", 1, 0x41, 1, 0));
static_assert(decodes("\xEF\xBB\xBF", 3, 0xFEFF, 3, 0));
static_assert(decodes("\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4, 0));
static_assert(decodes("\xF4\x90\x80\x80", 4, 0, 1, EILSEQ)); // above U+10FFFF
static_assert(decodes("\xED\xA0\x80", 3, 0, 1, EILSEQ));     // surrogate
static_assert(decodes("\xE0\x9F\xBF", 3, 0, 1, EILSEQ));     // overlong
static_assert(decodes("\xC1\xBF", 2, 0, 1, EILSEQ));         // overlong
static_assert(decodes("\xF0\x90\x80\x41", 4, 0, 3, EILSEQ)); // maximal subpart
static_assert(decodes("\xF0\x90\x80", 3, 0, 0, EINVAL));     // cut by the end
static_assert(decodes("\xE0\x80", 2, 0, 1, EILSEQ));         // not a beginning
static_assert(decodes("\x80", 1, 0, 1, EILSEQ));

// The writer's forms decode back, at every length boundary.
constexpr bool round_trips(unsigned cp)
{
    unsigned char b[4] = {};
    const size_t len = utf8_put(cp, b);
    const utf8_decoded d = utf8_decode(b, len);
    return len == utf8_length(cp) && d.err == 0 && d.len == len && d.cp == cp;
}
static_assert(round_trips(0) && round_trips(0x7F) && round_trips(0x80) && round_trips(0x7FF)
              && round_trips(0x800) && round_trips(0xD7FF) && round_trips(0xE000)
              && round_trips(0xFFFF) && round_trips(0x10000) && round_trips(0x10FFFF));

size_t read_utf8_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned *inc)
{
    assert(st != NULL && inbuf != NULL && inbytesleft != 0);
    const utf8_decoded d = utf8_decode(inbuf, inbytesleft);
    if (d.err != 0) {
        st->_errno = d.err;
        return d.len;
    }
    // A byte-order mark, anywhere in the text: consumed, nothing written.
    *inc = d.cp == 0xFEFFu ? NO_CHAR_INC : d.cp;
    return d.len;
}

// The engine hands over only scalar values: codes from ucs4_to_inc and
// ASCII replacement text.
int output_utf8_char(generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                     size_t outbytesleft)
{
    assert(is_unicode_scalar_value(inc));
    const size_t len = utf8_length(inc);
    if (len > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    utf8_put(inc, outbuf);
    return (int)len;
}

int ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

} // namespace

extern "C" const encoding_desc utf8_desc = {
    GENERIC_ASCII_REPLACEMENT_SLOTS,
    .ascii_hex_to_int = ascii_hex_to_int,
    .init_udata = NULL, // no private data: a mark is dropped wherever it stands
    .save_state = NULL,
    .restore_state = NULL,
    .read_char = read_utf8_char,
    .read_wchar = NULL,
    .output_char = output_utf8_char,
    .output_wchar = NULL,
    .output_reset = NULL, // no shift state
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = unicode_scalar_ucs4_to_inc,
};
