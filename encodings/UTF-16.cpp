// UTF-16 encodings: little-endian, big-endian, and with a byte-order mark.
// Only the marked form has private data: whether the reader has looked for
// the mark and what it found, whether the writer has written it.
#include "encodings/UTF-16.h"
#include "encodings/UTF-16_internal.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>

#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/generic_iconv.h"

namespace {

enum class utf16_form { le, be, marked };

// The marked form's private data: the state word and its snapshot (the
// engine rolls a failed character back to the snapshot, so that a mark
// written for output that is then taken back is written again).
constexpr unsigned READ_SETTLED = 0x1u; // the reader has looked for the mark
constexpr unsigned READ_BE = 0x2u;      // ... and found FE FF
constexpr unsigned MARK_WRITTEN = 0x4u; // the writer has written FF FE
struct marked_udata {
    unsigned word;
    unsigned snapshot;
};

int init_marked_udata(void **udata_ptr)
{
    if (*udata_ptr == NULL) {
        void *block = malloc(sizeof(marked_udata));
        if (block == NULL) {
            errno = ENOMEM;
            return -1;
        }
        *udata_ptr = block;
    }
    *(marked_udata *)*udata_ptr = {.word = 0, .snapshot = 0};
    return 1;
}

void save_marked(void *udata) { ((marked_udata *)udata)->snapshot = ((marked_udata *)udata)->word; }
void restore_marked(void *udata)
{
    ((marked_udata *)udata)->word = ((marked_udata *)udata)->snapshot;
}

constexpr unsigned unit_at(const unsigned char *p, bool be)
{
    return be ? (unsigned)p[0] << 8 | p[1] : (unsigned)p[1] << 8 | p[0];
}

constexpr void put_unit(unsigned char *p, unsigned u, bool be)
{
    p[be ? 0 : 1] = (unsigned char)(u >> 8);
    p[be ? 1 : 0] = (unsigned char)u;
}

template <utf16_form F>
size_t read_utf16_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       unsigned *inc)
{
    assert(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 2) {
        st->_errno = EINVAL;
        return 0;
    }
    bool be = F == utf16_form::be;
    if constexpr (F == utf16_form::marked) {
        unsigned &word = ((marked_udata *)st->from_enc_udata)->word;
        if ((word & READ_SETTLED) == 0) {
            const unsigned first = unit_at(inbuf, true);
            word |= READ_SETTLED | (first == 0xFEFFu ? READ_BE : 0);
            if (first == 0xFEFFu || first == 0xFFFEu) {
                *inc = NO_CHAR_INC; // the mark: consumed, nothing written
                return 2;
            }
        }
        be = (word & READ_BE) != 0;
    }
    const unsigned u = unit_at(inbuf, be);
    if (u - 0xD800u >= 0x800u) {
        // A byte-order mark, anywhere in the text: consumed, nothing written.
        *inc = u == 0xFEFFu ? NO_CHAR_INC : u;
        return 2;
    }
    if (u >= 0xDC00u) {
        st->_errno = EILSEQ; // a low surrogate alone
        return 2;
    }
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    const unsigned low = unit_at(inbuf + 2, be);
    if (low - 0xDC00u >= 0x400u) {
        st->_errno = EILSEQ; // a high surrogate without its partner
        return 2;
    }
    *inc = 0x10000u + ((u - 0xD800u) << 10) + (low - 0xDC00u);
    return 4;
}

// The engine hands over only scalar values: codes from ucs4_to_inc and
// ASCII replacement text.
template <utf16_form F>
int output_utf16_char(generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                      size_t outbytesleft)
{
    assert(is_unicode_scalar_value(inc));
    unsigned *word = F == utf16_form::marked ? &((marked_udata *)st->to_enc_udata)->word : NULL;
    const size_t mark = word != NULL && (*word & MARK_WRITTEN) == 0 ? 2 : 0;
    const size_t len = mark + (inc < 0x10000u ? 2 : 4);
    if (len > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    const bool be = F == utf16_form::be;
    if (mark != 0) {
        put_unit(outbuf, 0xFEFFu, be);
        *word |= MARK_WRITTEN;
    }
    unsigned char *p = outbuf + mark;
    if (inc < 0x10000u) {
        put_unit(p, inc, be);
    } else {
        put_unit(p, 0xD800u | (inc - 0x10000u) >> 10, be);
        put_unit(p + 2, 0xDC00u | (inc & 0x3FFu), be);
    }
    return (int)len;
}

int ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

} // namespace

extern "C" int utf16_read_order(const void *udata)
{
    const unsigned word = ((const marked_udata *)udata)->word;
    if ((word & READ_SETTLED) == 0)
        return -1;
    return (word & READ_BE) != 0;
}

extern "C" int utf16_mark_written(const void *udata)
{
    return (((const marked_udata *)udata)->word & MARK_WRITTEN) != 0;
}

namespace {

template <utf16_form F> constexpr encoding_desc utf16_desc_of()
{
    constexpr bool marked = F == utf16_form::marked;
    return {
        GENERIC_ASCII_REPLACEMENT_SLOTS,
        .ascii_hex_to_int = ascii_hex_to_int,
        .init_udata = marked ? init_marked_udata : NULL,
        .save_state = marked ? save_marked : NULL,
        .restore_state = marked ? restore_marked : NULL,
        .read_char = read_utf16_char<F>,
        .read_wchar = NULL,
        .output_char = output_utf16_char<F>,
        .output_wchar = NULL,
        .output_reset = NULL, // no shift state
        .inc_to_ucs4 = dummy_inc_to_ucs4,
        .ucs4_to_inc = unicode_scalar_ucs4_to_inc,
    };
}

} // namespace

extern "C" constinit const encoding_desc utf16le_desc = utf16_desc_of<utf16_form::le>();
extern "C" constinit const encoding_desc utf16be_desc = utf16_desc_of<utf16_form::be>();
extern "C" constinit const encoding_desc utf16_desc = utf16_desc_of<utf16_form::marked>();
