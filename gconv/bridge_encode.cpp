// The gconv bridge's encoding direction: UCS-4 to the Big5-HKSCS edition.
#include <errno.h>
#include <string.h>

#include "bridge.h"
#include "bridge_translit.h"

namespace icv_gconv {

// Whether a module call's outcome stands as it is: no error, and every
// character without an identical counterpart handled as the flags ask. Under
// //TRANSLIT the module writes "?" where our transliteration library has
// nothing for a character; output [out, out_end) with a "?" in it is done
// again character by character, where such a character gets the C
// library's text instead (fallback_text). A 0x3F byte in Big5 is always a
// "?" of its own: no two-byte code has it as its second byte.
static bool call_stands(const run &r, size_t n, const char *out, const char *out_end)
{
    if (n == 0)
        return true;
    if (n == (size_t)-1 || r.mode == unmapped::fail)
        return false;
    return r.mode != unmapped::translit || memchr(out, '?', (size_t)(out_end - out)) == NULL;
}

static void count_call(run &r, size_t n)
{
    r.res.irreversible += n / UCS4_LEN; // the module counts 4 per character
    if (n != 0 && r.mode == unmapped::skip)
        r.skipped = true;
}

// The module transliterated cp, a character without a counterpart, to
// [*out, written): where that is the "?" it writes when our library has
// nothing for cp, the C library's text for cp takes its place, if it has
// one. Returns 1 (cp is done with) or, without room for the text, 0 with
// the run's status set. The module holds nothing at this point.
static size_t fallback_text(run &r, unsigned cp, unsigned char **out, unsigned char *outend,
                            char *written)
{
    const char *const begin = (const char *)*out;
    size_t len = 0;
    const char *text =
        written - begin == 1 && *begin == '?' && cp != '?' ? translit_text_of(cp, &len) : NULL;
    if (text == NULL) {
        *out = (unsigned char *)written;
    } else if ((size_t)(outend - *out) < len) {
        r.res.status = __GCONV_FULL_OUTPUT;
        return 0;
    } else {
        memcpy(*out, text, len);
        *out += len;
    }
    ++r.res.irreversible;
    return 1;
}

// Converts a unit of n code points (1, or a letter and the character after
// it) into [*out, outend) with nothing left in the module, and moves *out
// past its output. Returns how many of the code points are done with
// (converted, or skipped under //IGNORE); when fewer than n, the run stops
// in front of the next one with r.res.status set. A unit of two that does
// not stand as a whole (the two made no sequence) is converted one by one,
// which tells which of them stops the run.
size_t convert_unit(run &r, const unsigned *cps, size_t n, unsigned char **out,
                    unsigned char *outend)
{
    unsigned char in[2 * UCS4_LEN];
    for (size_t i = 0; i < n; ++i)
        store_ucs4le(in + UCS4_LEN * i, cps[i]);
    const char *cin = (const char *)in;
    size_t ileft = n * UCS4_LEN;
    char *cout = (char *)*out;
    size_t oleft = (size_t)(outend - *out);
    size_t res = r.b->conv(r.cd, &cin, &ileft, &cout, &oleft);
    int err = res == (size_t)-1 ? errno : 0;
    // A letter at the end of the unit is written on its own.
    if (err == 0 && r.b->conv(r.cd, NULL, NULL, &cout, &oleft) == (size_t)-1)
        err = errno;
    if (err == 0 && call_stands(r, res, (const char *)*out, cout)) {
        count_call(r, res);
        *out = (unsigned char *)cout;
        return n;
    }
    if (err == 0 && n == 1 && res != 0 && r.mode == unmapped::translit)
        return fallback_text(r, cps[0], out, outend, cout);
    clear_descriptor(r.b, r.cd);
    if (n == 2) {
        if (convert_unit(r, cps, 1, out, outend) == 0)
            return 0;
        return 1 + convert_unit(r, cps + 1, 1, out, outend);
    }
    if (err == E2BIG) {
        r.res.status = __GCONV_FULL_OUTPUT;
        return 0;
    }
    if (r.ignore) {
        ++r.res.irreversible;
        r.skipped = true;
        return 1;
    }
    // Invalid, or without a counterpart in fail mode: invalid input.
    r.res.status =
        err == 0 || err == EILSEQ || err == EINVAL ? __GCONV_ILLEGAL_INPUT : __GCONV_INTERNAL_ERROR;
    return 0;
}

// Takes the character cp, with *letter the letter read before it and not
// yet written (0: none). A letter that may begin a sequence is not written
// until the character after it is known: it becomes *letter. Returns false
// when the run stops in front of cp (r.res.status set), *letter updated.
static bool take_char(run &r, unsigned *letter, unsigned cp, unsigned char **out,
                      unsigned char *outend)
{
    const bool begins = begins_sequence(r.b, cp);
    if (begins && *letter != 0) {
        // Two letters: the first one is written alone.
        if (convert_unit(r, letter, 1, out, outend) != 1)
            return false;
        *letter = 0;
    }
    if (begins) {
        // Held, though it writes nothing yet, only with room left (as in the
        // C library's BIG5-HKSCS).
        if (*out == outend) {
            r.res.status = __GCONV_FULL_OUTPUT;
            return false;
        }
        *letter = cp;
        return true;
    }
    if (*letter == 0)
        return convert_unit(r, &cp, 1, out, outend) == 1;
    const unsigned unit[2] = {*letter, cp};
    const size_t done = convert_unit(r, unit, 2, out, outend);
    if (done >= 1)
        *letter = 0;
    return done == 2;
}

// Converts [*inptr, inend) into [*outptr, outend) with descriptor cd and
// moves both pointers past what was done; flags are the C library's step
// flags. Begins with what *state holds (a partial character, a letter) and
// leaves there what the next call needs. Stops at the first condition that
// the step must report.
//
// Whole pieces go to the module in one call, each small enough that its
// output always fits and ending in front of a letter, so that the module
// holds nothing after it. A piece whose call does not stand is converted
// again character by character, which tells where each character without a
// counterpart or invalid one is and what became of it.
run_result encode_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                      __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                      unsigned char **outptr, unsigned char *outend)
{
    run r = {b,
             cd,
             flags,
             (flags & __GCONV_IGNORE_ERRORS) != 0,
             unmapped_mode(flags),
             false,
             {__GCONV_EMPTY_INPUT, 0}};
    const size_t max_out = max_out_per_char(flags);
    const unsigned char *in = *inptr;
    unsigned char *out = *outptr;
    unsigned letter = held_cp(state);
    bool stopped = false;

    size_t held = stored_len(state);
    if (held != 0) {
        // A character begun in an earlier call, completed from this input.
        unsigned char ch[UCS4_LEN];
        memcpy(ch, state->__value.__wchb, held);
        const size_t take = UCS4_LEN - held;
        if ((size_t)(inend - in) < take) {
            const size_t have = (size_t)(inend - in);
            if (consume_incomplete) {
                memcpy(ch + held, in, have);
                store_bytes(state, ch, held + have);
                in = inend;
            }
            *inptr = in;
            r.res.status = __GCONV_INCOMPLETE_INPUT;
            return r.res;
        }
        memcpy(ch + held, in, take);
        // On failure the character stays held.
        stopped = !take_char(r, &letter, load_ucs4(ch), &out, outend);
        if (!stopped) {
            state->__count &= ~7;
            in += take;
        }
    }

    while (!stopped && in < inend) {
        const size_t avail = (size_t)(inend - in);
        if (out == outend) {
            // No room at all: no character is taken, not even a letter that
            // would write nothing yet (as in the C library's BIG5-HKSCS).
            r.res.status = __GCONV_FULL_OUTPUT;
            break;
        }
        if (avail < UCS4_LEN) {
            if (consume_incomplete) {
                store_bytes(state, in, avail);
                in = inend;
            }
            r.res.status = __GCONV_INCOMPLETE_INPUT;
            break;
        }
        size_t chars = avail / UCS4_LEN;
        const size_t fit = (size_t)(outend - out) / max_out;
        if (fit < chars)
            chars = fit;
        // The big-endian build swaps each piece into this buffer; the
        // INTERNAL build hands the module its input as it is, in longer
        // pieces (the module's run converter then takes long runs at a
        // time), yet short enough that a piece done again character by
        // character (an error, a "?" under //TRANSLIT) costs little.
        unsigned char le[256 * UCS4_LEN];
        const size_t piece_max = STEP_IS_BIG_ENDIAN ? sizeof le / UCS4_LEN : 4096;
        if (chars > piece_max)
            chars = piece_max;
        // The piece ends in front of its letters, every one of a run of
        // them: the module would hold a letter that ends the piece, and
        // nothing may stay held in a pooled descriptor.
        while (chars > 0 && begins_sequence(b, load_ucs4(in + (chars - 1) * UCS4_LEN)))
            --chars;
        if (letter != 0 || chars == 0) {
            // After a letter, in front of one, or with less room than the
            // longest output of a character: one character.
            stopped = !take_char(r, &letter, load_ucs4(in), &out, outend);
            if (!stopped)
                in += UCS4_LEN;
            continue;
        }
        const unsigned char *piece = in;
        if (STEP_IS_BIG_ENDIAN) {
            for (size_t i = 0; i < chars; ++i)
                store_ucs4le(le + UCS4_LEN * i, load_ucs4(in + UCS4_LEN * i));
            piece = le;
        }
        const char *cin = (const char *)piece;
        size_t ileft = chars * UCS4_LEN;
        char *cout = (char *)out;
        size_t oleft = (size_t)(outend - out);
        const size_t n = b->conv(cd, &cin, &ileft, &cout, &oleft);
        if (call_stands(r, n, (const char *)out, cout)) {
            count_call(r, n);
            in += (const unsigned char *)cin - piece;
            out = (unsigned char *)cout;
            continue;
        }
        clear_descriptor(b, cd);
        const unsigned char *piece_end = in + chars * UCS4_LEN;
        for (; in < piece_end; in += UCS4_LEN)
            if (!take_char(r, &letter, load_ucs4(in), &out, outend)) {
                stopped = true;
                break;
            }
    }
    // A letter read last waits for the next call, or the flush.
    set_held_cp(state, letter);
    if (r.res.status == __GCONV_EMPTY_INPUT)
        r.res.status = end_status(r.ignore, r.skipped);
    *inptr = in;
    *outptr = out;
    return r.res;
}

} // namespace icv_gconv
