// The gconv bridge's decoding direction: the Big5-HKSCS edition to UCS-4,
// or to UTF-8 in one step (through the edition's UTF-8 module).
#include <errno.h>

#include "bridge.h"

namespace icv_gconv {

// --- Decoding: BIG5-HKSCS2004 to UCS-4 or UTF-8 ---------------------------
//
// Every character the decoding module reads has a counterpart, so the only
// errors are invalid input (EILSEQ) and a lead byte at the end of the input
// (EINVAL). A run hands the module all its input at once; the module stops
// in front of what it cannot convert.

// Bytes of the invalid sequence at in (avail bytes, the module refused it):
// the module is asked once more, to write it as hex escapes, one per byte.
static size_t invalid_len(const bridge *b, void *cd, const unsigned char *in, size_t avail)
{
    int hex = (int)ILLEGAL_REPLACE_HEX, none = 0;
    // An escape is six characters, "IL--XX".
    const size_t unit = b->utf8 ? 1 : UCS4_LEN;
    const size_t escape_len = 6 * unit;
    unsigned char out[BIG5_MAX_LEN * UCS4_ESCAPE_LEN + DECODE_MAX_OUT];
    const char *cin = (const char *)in;
    size_t ileft = avail < BIG5_MAX_LEN ? avail : BIG5_MAX_LEN;
    char *cout = (char *)out;
    size_t oleft = sizeof out;
    b->ctl(cd, SET_FLAGS, &hex);
    b->conv(cd, &cin, &ileft, &cout, &oleft);
    b->ctl(cd, SET_FLAGS, &none);
    unsigned char il[2 * UCS4_LEN];
    store_decoded(b, il, 'I');
    store_decoded(b, il + unit, 'L');
    size_t n = 0;
    const size_t written = sizeof out - oleft;
    while ((n + 1) * escape_len <= written && n < BIG5_MAX_LEN
           && memcmp(out + n * escape_len, il, 2 * unit) == 0)
        n++;
    return n == 0 ? 1 : n;
}

// One module call over [*in, inend) into [*out, outend), both moved.
// Returns 0 or the call's errno.
static int decode_call(const bridge *b, void *cd, const unsigned char **in,
                       const unsigned char *inend, unsigned char **out, unsigned char *outend)
{
    const char *cin = (const char *)*in;
    size_t ileft = (size_t)(inend - *in);
    char *cout = (char *)*out;
    size_t oleft = (size_t)(outend - *out);
    size_t n = b->conv(cd, &cin, &ileft, &cout, &oleft);
    int err = n == (size_t)-1 ? errno : 0;
    // The module writes a character of two code points as far as the room
    // goes and holds the rest, which the pooled descriptor would lose: the
    // rest is written now, or else the character (two bytes, its first code
    // point written) is taken back, so that it is written whole or not at all.
    if ((err == 0 || err == E2BIG) && cin != (const char *)*in
        && b->conv(cd, NULL, NULL, &cout, &oleft) == (size_t)-1) {
        cin -= BIG5_MAX_LEN;
        // Back over the first code point: four bytes, or a UTF-8 character.
        if (b->utf8) {
            while (((unsigned char)*--cout & 0xC0) == 0x80) {
            }
        } else {
            cout -= UCS4_LEN;
        }
        clear_descriptor(b, cd); // the held rest, dropped
        err = E2BIG;
    }
    *in = (const unsigned char *)cin;
    *out = (unsigned char *)cout;
    return err;
}

// The character at [in, inend) did not fit into [*out, outend). When it is
// a code of two code points and the first fits, the first is written and the
// second held in *state, so that a caller converting into a room of one
// character makes progress. Returns the bytes of the character consumed so,
// or 0.
static size_t split_character(const bridge *b, void *cd, __mbstate_t *state,
                              const unsigned char *in, const unsigned char *inend,
                              unsigned char **out, unsigned char *outend)
{
    unsigned char whole[DECODE_MAX_OUT];
    const unsigned char *p = in;
    const unsigned char *end = (size_t)(inend - in) < BIG5_MAX_LEN ? inend : in + BIG5_MAX_LEN;
    unsigned char *w = whole;
    const int err = decode_call(b, cd, &p, end, &w, whole + sizeof whole);
    clear_descriptor(b, cd);
    size_t first = 0;
    if (err == 0 && w != whole)
        load_decoded(b, whole, &first);
    // Two code points, the first of which fits.
    if (err != 0 || first == 0 || (size_t)(w - whole) == first || (size_t)(outend - *out) < first)
        return 0;
    memcpy(*out, whole, first);
    *out += first;
    size_t second;
    set_held_cp(state, load_decoded(b, whole + first, &second));
    return (size_t)(p - in);
}

// The decoding counterpart of encode_run: same arguments, same results.
run_result decode_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                      __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                      unsigned char **outptr, unsigned char *outend)
{
    const bool ignore = (flags & __GCONV_IGNORE_ERRORS) != 0;
    bool skipped = false;
    run_result res = {__GCONV_EMPTY_INPUT, 0};
    const unsigned char *in = *inptr;
    unsigned char *out = *outptr;

    // The second code point of a character whose first one an earlier call
    // wrote, in front of the next input (a call without input leaves it to
    // the flush, as the C library's BIG5-HKSCS does).
    if (held_cp(state) != 0 && in < inend) {
        if ((size_t)(outend - out) < decoded_len(b, held_cp(state))) {
            res.status = __GCONV_FULL_OUTPUT;
            return res;
        }
        out += store_decoded(b, out, held_cp(state));
        set_held_cp(state, 0);
    }

    size_t held = stored_len(state);
    if (held != 0) {
        // A lead byte from an earlier call, and the byte after it.
        unsigned char ch[BIG5_MAX_LEN];
        memcpy(ch, state->__value.__wchb, held);
        size_t have =
            (size_t)(inend - in) < BIG5_MAX_LEN - held ? (size_t)(inend - in) : BIG5_MAX_LEN - held;
        memcpy(ch + held, in, have);
        const unsigned char *p = ch;
        int err = decode_call(b, cd, &p, ch + held + have, &out, outend);
        size_t used = (size_t)(p - ch);
        if (err == E2BIG)
            used = split_character(b, cd, state, ch, ch + held + have, &out, outend);
        if (err == EINVAL) {
            if (consume_incomplete) {
                store_bytes(state, ch, held + have);
                in += have;
            }
            *inptr = in;
            *outptr = out;
            res.status = __GCONV_INCOMPLETE_INPUT;
            return res;
        }
        if ((err == E2BIG && used == 0) || (err == EILSEQ && !ignore)) {
            // The character began in an earlier call; it stays held.
            *inptr = in;
            *outptr = out;
            res.status = err == E2BIG ? __GCONV_FULL_OUTPUT : __GCONV_ILLEGAL_INPUT;
            return res;
        }
        if (err == EILSEQ) {
            used = invalid_len(b, cd, ch, held + have);
            ++res.irreversible;
            skipped = true;
        }
        // Bytes of this call's input that the character took, if any.
        in += used > held ? used - held : 0;
        state->__count &= ~7;
        if (err == E2BIG) {
            *inptr = in;
            *outptr = out;
            res.status = __GCONV_FULL_OUTPUT;
            return res;
        }
    }

    while (in < inend) {
        int err = decode_call(b, cd, &in, inend, &out, outend);
        if (err == 0)
            break;
        if (err == E2BIG) {
            in += split_character(b, cd, state, in, inend, &out, outend);
            res.status = __GCONV_FULL_OUTPUT;
            break;
        }
        if (err == EINVAL) {
            if (consume_incomplete) {
                store_bytes(state, in, (size_t)(inend - in));
                in = inend;
            }
            res.status = __GCONV_INCOMPLETE_INPUT;
            break;
        }
        if (err == EILSEQ && ignore) {
            in += invalid_len(b, cd, in, (size_t)(inend - in));
            ++res.irreversible;
            skipped = true;
            continue;
        }
        res.status = err == EILSEQ ? __GCONV_ILLEGAL_INPUT : __GCONV_INTERNAL_ERROR;
        break;
    }
    // A module that keeps the second code point of a character whose first
    // one filled the room gives it up here; the state holds it.
    unsigned char rest[DECODE_MAX_OUT];
    char *cout = (char *)rest;
    size_t oleft = sizeof rest;
    b->conv(cd, NULL, NULL, &cout, &oleft);
    if (sizeof rest - oleft != 0) {
        size_t len;
        set_held_cp(state, load_decoded(b, rest, &len));
    }
    if (res.status == __GCONV_EMPTY_INPUT)
        res.status = end_status(ignore, skipped);
    *inptr = in;
    *outptr = out;
    return res;
}

} // namespace icv_gconv
