// UCS-4 encoding: four bytes per code point, byte order kept in a private
// byte-order word per conversion descriptor.
#include "encodings/UCS-4.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>

#include "encodings/UCS-4_internal.h"
#include "encodings/encoding_common.h"
#include "encodings/ucs_common.h"
#include "generic_iconv/generic_iconv.h"

namespace {

// 16-bit and second 32-bit copies of the hex-escape prefixes, kept with the
// encoding's data for UCS-2 style descriptors; no descriptor here uses them.
[[maybe_unused]] constexpr unsigned short UCS2_ILLEGAL_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D};
[[maybe_unused]] constexpr unsigned short UCS2_NON_ID_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};
[[maybe_unused]] constexpr unsigned UCS4_ILLEGAL_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D};
[[maybe_unused]] constexpr unsigned UCS4_NON_ID_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};

// Size of the private data block; the byte-order word is its first word.
constexpr size_t UDATA_SIZE = 8;
// Settled, big-endian, no byte-order mark due.
constexpr unsigned BOW_SETTLED_BE = 0x101u;
// Settled, little-endian, no byte-order mark due.
constexpr unsigned BOW_SETTLED_LE = 0x111u;

void assign_endianness(unsigned *udata) { *udata = (*udata & ~BOW_FIELDS_MASK) | BOW_SETTLED_BE; }

// The byte order is never taken from a mark in the input: UCS-4BE is read
// big-endian whatever its first character is.
void detect_endianness(unsigned *udata, const unsigned char *inbuf)
{
    (void)udata;
    (void)inbuf;
}

void set_endianness(unsigned *udata, const unsigned char *inbuf)
{
    assign_endianness(udata);
    detect_endianness(udata, inbuf);
}

int init_unicode_udata(void **udata_ptr)
{
    if (*udata_ptr == NULL) {
        void *block = malloc(UDATA_SIZE);
        if (block == NULL) {
            errno = ENOMEM;
            return -1;
        }
        // A fresh word starts all clear; only its low twelve bits are used.
        *(unsigned *)block = 0;
        *udata_ptr = block;
    }
    unsigned *word = (unsigned *)*udata_ptr;
    *word &= ~BOW_FIELDS_MASK;
    return 1;
}

// UCS-4LE: the word is settled little-endian from the start (and again at
// every reset), so neither the reader nor the writer settles it otherwise.
int init_ucs4le_udata(void **udata_ptr)
{
    if (init_unicode_udata(udata_ptr) <= 0)
        return -1;
    unsigned *word = (unsigned *)*udata_ptr;
    *word |= BOW_SETTLED_LE;
    return 1;
}

size_t read_ucs4_char(generic_iconv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned *inc)
{
    assert(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < 4) {
        st->_errno = EINVAL;
        return 0;
    }
    unsigned *word = (unsigned *)st->from_enc_udata;
    if ((*word & BOW_SETTLED_MASK) == 0)
        set_endianness(word, inbuf);
    unsigned v;
    if ((*word & BOW_ORDER_MASK) == 0)
        v = (unsigned)inbuf[0] << 24 | (unsigned)inbuf[1] << 16 | (unsigned)inbuf[2] << 8
            | inbuf[3];
    else
        v = (unsigned)inbuf[3] << 24 | (unsigned)inbuf[2] << 16 | (unsigned)inbuf[1] << 8
            | inbuf[0];

    // Most characters are below the first refused value (U+D800).
    if (v < 0xD800u) {
        *inc = v;
        return 4;
    }
    if (v == 0xFEFFu) {
        // A byte-order mark, anywhere in the text: consumed, nothing written.
        *inc = NO_CHAR_INC;
        return 4;
    }
    if (v == 0xFFFEu || v == 0xFFFFu || v > 0x7FFFFFFFu || (v >= 0xD800u && v <= 0xDFFFu)) {
        st->_errno = EILSEQ;
        return 4;
    }
    // Values above U+10FFFF and noncharacters other than U+FFFE/U+FFFF are
    // passed on; the target decides whether it has them.
    *inc = v;
    return 4;
}

int output_ucs4_char(generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                     size_t outbytesleft)
{
    unsigned *word = (unsigned *)st->to_enc_udata;
    if ((*word & BOW_SETTLED_MASK) == 0)
        assign_endianness(word);
    bool little = (*word & BOW_ORDER_MASK) != 0;
    bool mark_due = (*word & BOW_MARK_MASK) == 0;
    size_t need = mark_due ? 8 : 4;
    if (outbytesleft < need) {
        st->_errno = E2BIG;
        return 0;
    }
    auto put = [little](unsigned char *p, unsigned v) {
        for (int i = 0; i < 4; i++)
            p[little ? i : 3 - i] = (unsigned char)(v >> (8 * i));
    };
    if (mark_due) {
        put(outbuf, 0xFEFFu);
        *word = (*word & ~BOW_MARK_MASK) | 0x100u;
        outbuf += 4;
    }
    put(outbuf, inc);
    return (int)need;
}

int ascii_hex_to_int(unsigned inc) { return generic_ascii_hex_to_int(inc); }

} // namespace

extern "C" int ucs4_settle_be(void *udata)
{
    unsigned *word = (unsigned *)udata;
    if ((*word & BOW_SETTLED_MASK) == 0)
        set_endianness(word, NULL);
    return (*word & BOW_ORDER_MASK) == 0;
}

namespace {

// Both byte orders read and write by the same operations; only the
// initialisation of the byte-order word tells them apart.
constexpr encoding_desc ucs4_desc(int (*init_udata)(void **))
{
    return {
        GENERIC_ASCII_REPLACEMENT_SLOTS,
        .ascii_hex_to_int = ascii_hex_to_int,
        .init_udata = init_udata,
        .save_state = NULL, // the byte-order word needs no snapshot
        .restore_state = NULL,
        .read_char = read_ucs4_char,
        .read_wchar = NULL,
        .output_char = output_ucs4_char,
        .output_wchar = NULL,
        .output_reset = NULL, // no shift state
        .inc_to_ucs4 = dummy_inc_to_ucs4,
        .ucs4_to_inc = dummy_ucs4_to_inc,
    };
}

} // namespace

extern "C" constinit const encoding_desc ucs4be_desc = ucs4_desc(init_unicode_udata);
extern "C" constinit const encoding_desc ucs4le_desc = ucs4_desc(init_ucs4le_udata);
