// gconv module for the GNU C library's iconv: the steps from ISO-10646/UCS4/
// (big-endian UCS-4) to BIG5-HKSCS2004// and back, carried out by our
// conversion modules, which are loaded with dlopen from the same
// installation: UCS-4LE%BIG5-HKSCS2004 (the whole 2004 edition, with the
// four letter-and-mark sequences) towards Big5, BIG5-HKSCS2004%UCS-4BE back.
// The module reads little-endian UCS-4, so this build swaps each character
// on the way in.
//
// Built with ICV_GCONV_INTERNAL, the steps are from and to INTERNAL instead,
// the C library's own UCS-4 in the host's byte order (little-endian on both
// architectures we build for), which the UCS-4LE modules read and write as
// they are: that build is the one installed. The C library's module cache
// (gconv-modules.cache, made by iconvconfig, which a system folder needs)
// holds only steps that have INTERNAL on one side; iconvconfig crashes on a
// module line between two other names.
//
// Where the state lives. The C library shares one step object, and so its
// __data, between every iconv_t of the same conversion and every thread. Our
// conversion descriptors are therefore never tied to a step or an iconv_t:
// each call of gconv() takes a descriptor from a small pool owned by the step
// (under a mutex), uses it alone and puts it back holding nothing. What an
// iconv_t carries from one call to the next is kept in data->__statep, which
// the C library clears at iconv_open (see "State between calls" below).
#include <dlfcn.h>
#include <errno.h>
#include <gconv.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/icv_module.h"

#if !defined(ICV_GCONV_MODULE_RELPATH) || !defined(ICV_GCONV_DECODE_MODULE_RELPATH)
#error                                                                                             \
    "ICV_GCONV_MODULE_RELPATH and ICV_GCONV_DECODE_MODULE_RELPATH (module paths relative to this object's folder) must be defined"
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

// The entry points the C library looks up in a gconv module (gconv.map).
EXPORT int gconv_init(__gconv_step *step);
EXPORT void gconv_end(__gconv_step *step);
EXPORT int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                 const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                 int do_flush, int consume_incomplete);

namespace {

#ifdef ICV_GCONV_INTERNAL
constexpr const char UCS4_NAME[] = "INTERNAL";
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "INTERNAL goes to the UCS-4LE modules unswapped: a little-endian host only");
constexpr bool STEP_IS_BIG_ENDIAN = false;
#else
constexpr const char UCS4_NAME[] = "ISO-10646/UCS4/";
constexpr bool STEP_IS_BIG_ENDIAN = true;
#endif
// The edition this build of the bridge serves (BIG5-HKSCS2004, BIG5-HKSCS2008).
#ifndef ICV_GCONV_CODESET
#error "ICV_GCONV_CODESET (the edition's codeset name) must be defined"
#endif
constexpr const char BIG5HK_NAME[] = ICV_GCONV_CODESET "//";

// Bytes of one UCS-4 character.
constexpr size_t UCS4_LEN = 4;

// The character at p in the step's byte order, and back.
unsigned load_ucs4(const unsigned char *p)
{
    if (STEP_IS_BIG_ENDIAN)
        return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
    return ((unsigned)p[3] << 24) | ((unsigned)p[2] << 16) | ((unsigned)p[1] << 8) | p[0];
}

void store_ucs4(unsigned char *p, unsigned cp)
{
    for (size_t k = 0; k < UCS4_LEN; ++k)
        p[STEP_IS_BIG_ENDIAN ? UCS4_LEN - 1 - k : k] = (unsigned char)(cp >> (8 * k));
}

// The character cp as the encoding module reads it (little-endian).
void store_ucs4le(unsigned char *p, unsigned cp)
{
    for (size_t k = 0; k < UCS4_LEN; ++k)
        p[k] = (unsigned char)(cp >> (8 * k));
}

// Longest output our module writes for one character: a transliteration of
// TRANSLIT_BUF_UNITS characters of two bytes each. Hex escapes, which are
// longer, are never requested by this bridge.
constexpr int MAX_OUT_PER_CHAR = 2 * TRANSLIT_BUF_UNITS;
// A letter that did not begin a sequence, written in front of the character
// after it.
constexpr size_t MAX_OUT_PER_UNIT = 2 + MAX_OUT_PER_CHAR;

// Decoding: a Big5 character is one or two bytes; its output is one code
// point, or two for the four codes of a letter and a combining mark.
constexpr size_t BIG5_MAX_LEN = 2;
constexpr size_t DECODE_MAX_OUT = 2 * UCS4_LEN;
// Output of one hex escape of a byte in UCS-4: six characters.
constexpr size_t UCS4_ESCAPE_LEN = 6 * UCS4_LEN;

// Idle descriptors kept per step; more concurrent users than this open and
// close their own.
constexpr int POOL_CAPACITY = 16;

using open_attr_fn = icv_module_open_attr_t *;
using iconv_fn = icv_module_iconv_t *;
using close_fn = icv_module_close_t *;
using iconvctl_fn = icv_module_iconvctl_t *;

struct bridge {
    bool decode; // BIG5-HKSCS2004 to UCS-4, through the decoding module
    void *module;
    open_attr_fn open_attr;
    iconv_fn conv;
    close_fn close;
    iconvctl_fn ctl;
    // Encoding: the code points that may begin a sequence, the first of
    // each entry of the module's composition table.
    unsigned letters[BIG5HK_COMPOSE_TAB_LEN];
    unsigned letters_len;
    pthread_mutex_t lock;
    int idle_len;
    void *idle[POOL_CAPACITY];
};

bool begins_sequence(const bridge *b, unsigned cp)
{
    for (unsigned i = 0; i < b->letters_len; ++i)
        if (b->letters[i] == cp)
            return true;
    return false;
}

// Finds our module next to this object: its path relative to the folder
// this shared object was loaded from is fixed at build time, and holds in the
// build tree and under the install prefix alike. No environment variable
// takes part, so set-user-ID programs load only what the installation put
// there.
void *load_module(const char *relpath)
{
    Dl_info info;
    if (dladdr((void *)&load_module, &info) == 0 || info.dli_fname == NULL)
        return NULL;
    char self[PATH_MAX];
    if (realpath(info.dli_fname, self) == NULL)
        return NULL;
    char *slash = strrchr(self, '/');
    if (slash == NULL)
        return NULL;
    slash[1] = '\0';
    char path[PATH_MAX];
    size_t dir_len = strlen(self);
    const size_t rel_len = strlen(relpath) + 1;
    if (dir_len + rel_len > sizeof path)
        return NULL;
    memcpy(path, self, dir_len);
    memcpy(path + dir_len, relpath, rel_len);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// How characters without a counterpart are handled, after the C library's
// conventions: without a flag such a character is invalid input (EILSEQ at
// the character); //IGNORE skips it; //TRANSLIT transliterates it, and
// writes "?" where no transliteration fits, as the C library's own modules
// do (with //IGNORE too). Invalid input under //IGNORE is skipped here
// rather than by the module so that each skipped character can be counted
// as irreversible, as the C library's own modules do.
enum class unmapped { fail, skip, translit };

unmapped unmapped_mode(int gconv_flags)
{
    if (gconv_flags & __GCONV_TRANSLIT)
        return unmapped::translit;
    return (gconv_flags & __GCONV_IGNORE_ERRORS) ? unmapped::skip : unmapped::fail;
}

// Module flags for the C library's error-handling flags. In fail mode the
// module still writes its "?", which the bridge takes back.
int module_flags(int gconv_flags)
{
    switch (unmapped_mode(gconv_flags)) {
    case unmapped::translit:
        return (int)NON_ID_TRANSLITERATE;
    case unmapped::skip:
        return (int)NON_ID_DISCARD;
    case unmapped::fail:
        break;
    }
    return 0;
}

// Output bytes of one character at most, under the given C library flags:
// a transliteration of TRANSLIT_BUF_UNITS characters, else one Big5 code.
size_t max_out_per_char(int gconv_flags)
{
    return unmapped_mode(gconv_flags) == unmapped::translit ? (size_t)MAX_OUT_PER_CHAR : 2;
}

// Leaves a module descriptor holding nothing: what it holds is written into
// a scratch buffer and dropped, then it is reset.
void clear_descriptor(const bridge *b, void *cd)
{
    unsigned char scratch[MAX_OUT_PER_UNIT];
    char *out = (char *)scratch;
    size_t left = sizeof scratch;
    b->conv(cd, NULL, NULL, &out, &left);
    b->conv(cd, NULL, NULL, NULL, NULL);
}

void *take_descriptor(bridge *b, int flags)
{
    void *cd = NULL;
    pthread_mutex_lock(&b->lock);
    if (b->idle_len > 0)
        cd = b->idle[--b->idle_len];
    pthread_mutex_unlock(&b->lock);
    if (cd == NULL) {
        cd = b->open_attr(flags, NULL);
        if (cd == (void *)-1)
            return NULL;
        return cd;
    }
    b->ctl(cd, SET_FLAGS, &flags);
    return cd;
}

void give_back_descriptor(bridge *b, void *cd)
{
    clear_descriptor(b, cd);
    pthread_mutex_lock(&b->lock);
    if (b->idle_len < POOL_CAPACITY) {
        b->idle[b->idle_len++] = cd;
        cd = NULL;
    }
    pthread_mutex_unlock(&b->lock);
    if (cd != NULL)
        b->close(cd);
}

// --- State between calls --------------------------------------------------
//
// Kept in the iconv_t's state object (__mbstate_t):
//  - a partial character that the caller asked us to consume
//    (consume_incomplete, used by the mb/wc functions): the low three bits
//    of __count hold how many bytes, __value.__wchb the bytes;
//  - a code point held over, in bits 8 and up of __count (zero: none).
//    Encoding: a letter that may begin a sequence, read at the end of the
//    input and not written yet, since its code depends on the character
//    after it (as the C library's BIG5-HKSCS holds it). Decoding: the second
//    code point of a code whose first one filled the output room. A flush
//    with output writes it; a reset without output drops it.
size_t stored_len(const __mbstate_t *state) { return (size_t)(state->__count & 7); }

void store_bytes(__mbstate_t *state, const unsigned char *bytes, size_t len)
{
    memcpy(state->__value.__wchb, bytes, len);
    state->__count = (state->__count & ~7) | (int)len;
}

constexpr int HELD_SHIFT = 8;

unsigned held_cp(const __mbstate_t *state) { return (unsigned)state->__count >> HELD_SHIFT; }

void set_held_cp(__mbstate_t *state, unsigned cp)
{
    state->__count = (state->__count & ((1 << HELD_SHIFT) - 1)) | (int)(cp << HELD_SHIFT);
}

struct run_result {
    int status;
    size_t irreversible;
};

// What a run reports when it reached the end of its input. Under //IGNORE a
// run that skipped or discarded anything still ends in
// __GCONV_ILLEGAL_INPUT, with all of its input consumed: the C library's own
// modules do the same, so that iconv(3) fails with EILSEQ and "iconv -c"
// exits as "iconv" would, while the caller sees that nothing is left.
int end_status(bool ignore, bool skipped)
{
    return ignore && skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
}

// --- Encoding: UCS-4 to BIG5-HKSCS2004 ------------------------------------

// One run of conversion calls: what it needs and what it found so far.
struct run {
    const bridge *b;
    void *cd;
    int gconv_flags;
    bool ignore;
    unmapped mode;
    bool skipped; // anything left out under //IGNORE
    run_result res;
};

// Whether a module call's outcome stands as it is: no error, and every
// character without an identical counterpart handled as the flags ask.
bool call_stands(const run &r, size_t n)
{
    return n == 0 || (n != (size_t)-1 && r.mode != unmapped::fail);
}

void count_call(run &r, size_t n)
{
    r.res.irreversible += n / UCS4_LEN; // the module counts 4 per character
    if (n != 0 && r.mode == unmapped::skip)
        r.skipped = true;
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
    if (err == 0 && call_stands(r, res)) {
        count_call(r, res);
        *out = (unsigned char *)cout;
        return n;
    }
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
bool take_char(run &r, unsigned *letter, unsigned cp, unsigned char **out, unsigned char *outend)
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
        unsigned char le[256 * UCS4_LEN];
        if (chars > sizeof le / UCS4_LEN)
            chars = sizeof le / UCS4_LEN;
        if (chars > 0 && begins_sequence(b, load_ucs4(in + (chars - 1) * UCS4_LEN)))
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
        if (call_stands(r, n)) {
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

// --- Decoding: BIG5-HKSCS2004 to UCS-4 ------------------------------------
//
// Every character the decoding module reads has a counterpart, so the only
// errors are invalid input (EILSEQ) and a lead byte at the end of the input
// (EINVAL). A run hands the module all its input at once; the module stops
// in front of what it cannot convert.

// Bytes of the invalid sequence at in (avail bytes, the module refused it):
// the module is asked once more, to write it as hex escapes, one per byte.
size_t invalid_len(const bridge *b, void *cd, const unsigned char *in, size_t avail)
{
    int hex = (int)ILLEGAL_REPLACE_HEX, none = 0;
    unsigned char out[BIG5_MAX_LEN * UCS4_ESCAPE_LEN + DECODE_MAX_OUT];
    const char *cin = (const char *)in;
    size_t ileft = avail < BIG5_MAX_LEN ? avail : BIG5_MAX_LEN;
    char *cout = (char *)out;
    size_t oleft = sizeof out;
    b->ctl(cd, SET_FLAGS, &hex);
    b->conv(cd, &cin, &ileft, &cout, &oleft);
    b->ctl(cd, SET_FLAGS, &none);
    unsigned char il[2 * UCS4_LEN];
    store_ucs4(il, 'I');
    store_ucs4(il + UCS4_LEN, 'L');
    size_t n = 0;
    const size_t written = sizeof out - oleft;
    while ((n + 1) * UCS4_ESCAPE_LEN <= written && n < BIG5_MAX_LEN
           && memcmp(out + n * UCS4_ESCAPE_LEN, il, sizeof il) == 0)
        n++;
    return n == 0 ? 1 : n;
}

// One module call over [*in, inend) into [*out, outend), both moved.
// Returns 0 or the call's errno.
int decode_call(const bridge *b, void *cd, const unsigned char **in, const unsigned char *inend,
                unsigned char **out, unsigned char *outend)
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
        cout -= UCS4_LEN;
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
size_t split_character(const bridge *b, void *cd, __mbstate_t *state, const unsigned char *in,
                       const unsigned char *inend, unsigned char **out, unsigned char *outend)
{
    if ((size_t)(outend - *out) < UCS4_LEN)
        return 0;
    unsigned char whole[DECODE_MAX_OUT];
    const unsigned char *p = in;
    const unsigned char *end = (size_t)(inend - in) < BIG5_MAX_LEN ? inend : in + BIG5_MAX_LEN;
    unsigned char *w = whole;
    const int err = decode_call(b, cd, &p, end, &w, whole + sizeof whole);
    clear_descriptor(b, cd);
    if (err != 0 || (size_t)(w - whole) != DECODE_MAX_OUT)
        return 0;
    memcpy(*out, whole, UCS4_LEN);
    *out += UCS4_LEN;
    set_held_cp(state, load_ucs4(whole + UCS4_LEN));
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
        if ((size_t)(outend - out) < UCS4_LEN) {
            res.status = __GCONV_FULL_OUTPUT;
            return res;
        }
        store_ucs4(out, held_cp(state));
        out += UCS4_LEN;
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
    if (sizeof rest - oleft == UCS4_LEN)
        set_held_cp(state, load_ucs4(rest));
    if (res.status == __GCONV_EMPTY_INPUT)
        res.status = end_status(ignore, skipped);
    *inptr = in;
    *outptr = out;
    return res;
}

// A run in the step's direction.
run_result step_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                    __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                    unsigned char **outptr, unsigned char *outend)
{
    return b->decode
               ? decode_run(b, cd, flags, consume_incomplete, state, inptr, inend, outptr, outend)
               : encode_run(b, cd, flags, consume_incomplete, state, inptr, inend, outptr, outend);
}

// The C library keeps the function pointers of steps it loaded from shared
// objects mangled with the pointer guard of the thread control block, as its
// own modules undo before calling the next step: rotated left and xored with
// the guard (x86_64: 17 bits, the guard at %fs:0x30; i386: 9 bits, at
// %gs:0x18). Undone here the same way.
uintptr_t demangle(uintptr_t p)
{
    uintptr_t guard;
#if defined(__x86_64__)
    constexpr unsigned ROTATE = 17;
    __asm__("movq %%fs:0x30, %0" : "=r"(guard));
#elif defined(__i386__)
    constexpr unsigned ROTATE = 9;
    __asm__("movl %%gs:0x18, %0" : "=r"(guard));
#else
#error "the pointer guard of this architecture is not known"
#endif
    constexpr unsigned BITS = sizeof(uintptr_t) * CHAR_BIT;
    return ((p >> ROTATE) | (p << (BITS - ROTATE))) ^ guard;
}

// Whether p is the address of the symbol "gconv" of a loaded object.
bool is_gconv_entry(void *p)
{
    Dl_info info;
    return dladdr(p, &info) != 0 && info.dli_saddr == p && info.dli_sname != NULL
           && strcmp(info.dli_sname, "gconv") == 0;
}

// The conversion function of the step after ours. A step built into the C
// library stores it as is. For one loaded from a shared object it is
// demangled, and taken only when it is the "gconv" of a loaded object;
// otherwise the object the step names (when it names one: steps found
// through the module cache do not) is asked for its own symbol
// (RTLD_NOLOAD: nothing new is loaded).
__gconv_fct next_step_fct(const __gconv_step *next)
{
    if (next->__shlib_handle == NULL)
        return next->__fct;
    void *fct = (void *)demangle((uintptr_t)next->__fct);
    if (is_gconv_entry(fct))
        return (__gconv_fct)fct;
    if (next->__modname == NULL)
        return NULL;
    void *h = dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD);
    if (h == NULL)
        return NULL;
    fct = dlsym(h, "gconv");
    // The C library holds its own reference for as long as the step exists.
    dlclose(h);
    return (__gconv_fct)fct;
}

// Hands [buf, buf + len) to the step after ours as the output of this step
// and reports what it says; *taken is set when it took all of it.
int pass_on(__gconv_fct fct, __gconv_step *step, __gconv_step_data *data, const unsigned char *buf,
            size_t len, size_t *irreversible, bool *taken)
{
    const unsigned char *p = buf;
    int status = fct(step + 1, data + 1, &p, buf + len, NULL, irreversible, 0, 0);
    *taken = p == buf + len;
    return status;
}

// A flush. With output (do_flush 1) what the state holds is written first: a
// letter waiting for the character after it, or the second code point of a
// code. Then the state is cleared and the flush passed on.
int flush(bridge *b, __gconv_step *step, __gconv_step_data *data, size_t *irreversible,
          int do_flush)
{
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    __gconv_fct fct = last ? NULL : next_step_fct(step + 1);
    if (!last && fct == NULL)
        return __GCONV_INTERNAL_ERROR;
    const unsigned cp = held_cp(data->__statep);
    if (do_flush == 1 && cp != 0) {
        unsigned char *out = data->__outbuf;
        if (b->decode) {
            if ((size_t)(data->__outbufend - out) < UCS4_LEN)
                return __GCONV_FULL_OUTPUT;
            store_ucs4(out, cp);
            out += UCS4_LEN;
        } else {
            void *cd = take_descriptor(b, module_flags(data->__flags));
            if (cd == NULL)
                return __GCONV_NOMEM;
            run r = {b,
                     cd,
                     data->__flags,
                     (data->__flags & __GCONV_IGNORE_ERRORS) != 0,
                     unmapped_mode(data->__flags),
                     false,
                     {__GCONV_OK, 0}};
            const size_t done = convert_unit(r, &cp, 1, &out, data->__outbufend);
            give_back_descriptor(b, cd);
            if (done != 1)
                return r.res.status;
        }
        if (last) {
            data->__outbuf = out;
        } else {
            bool taken;
            int status = pass_on(fct, step, data, data->__outbuf, (size_t)(out - data->__outbuf),
                                 irreversible, &taken);
            if (!taken)
                return status;
        }
    }
    memset(data->__statep, 0, sizeof *data->__statep);
    if (last)
        return __GCONV_OK;
    return fct(step + 1, data + 1, NULL, NULL, NULL, irreversible, do_flush, 0);
}

} // namespace

EXPORT int gconv_init(__gconv_step *step)
{
    const bool encode =
        strcmp(step->__from_name, UCS4_NAME) == 0 && strcmp(step->__to_name, BIG5HK_NAME) == 0;
    const bool decode =
        strcmp(step->__from_name, BIG5HK_NAME) == 0 && strcmp(step->__to_name, UCS4_NAME) == 0;
    if (!encode && !decode)
        return __GCONV_NOCONV;
    bridge *b = (bridge *)calloc(1, sizeof(bridge));
    if (b == NULL)
        return __GCONV_NOMEM;
    b->decode = decode;
    b->module = load_module(decode ? ICV_GCONV_DECODE_MODULE_RELPATH : ICV_GCONV_MODULE_RELPATH);
    if (b->module != NULL) {
        b->open_attr = (open_attr_fn)dlsym(b->module, "_icv_open_attr");
        b->conv = (iconv_fn)dlsym(b->module, "_icv_iconv");
        b->close = (close_fn)dlsym(b->module, "_icv_close");
        b->ctl = (iconvctl_fn)dlsym(b->module, "_icv_iconvctl");
        const int *version = (const int *)dlsym(b->module, "_lib_version");
        if (b->open_attr == NULL || b->conv == NULL || b->close == NULL || b->ctl == NULL
            || version == NULL || *version != ICV_MODULE_LIB_VERSION) {
            dlclose(b->module);
            b->module = NULL;
        }
    }
    if (b->module == NULL) {
        free(b);
        return __GCONV_NOCONV;
    }
    if (encode) {
        // The letters that begin the module's sequences (of two code points).
        const compose_entry *tab = (const compose_entry *)dlsym(b->module, "big5hk_compose_tab");
        for (unsigned i = 0; tab != NULL && i < BIG5HK_COMPOSE_TAB_LEN; ++i)
            if (tab[i].len == 2 && !begins_sequence(b, tab[i].seq[0]))
                b->letters[b->letters_len++] = tab[i].seq[0];
    }
    pthread_mutex_init(&b->lock, NULL);
    step->__data = b;
    if (decode) {
        step->__min_needed_from = 1;
        step->__max_needed_from = (int)BIG5_MAX_LEN;
        step->__min_needed_to = (int)UCS4_LEN;
        step->__max_needed_to = (int)DECODE_MAX_OUT;
    } else {
        step->__min_needed_from = (int)UCS4_LEN;
        step->__max_needed_from = (int)UCS4_LEN;
        step->__min_needed_to = 1;
        step->__max_needed_to = (int)MAX_OUT_PER_UNIT;
    }
    // State between calls (a held code point) lives in __statep.
    step->__stateful = 0;
    return __GCONV_OK;
}

EXPORT void gconv_end(__gconv_step *step)
{
    bridge *b = (bridge *)step->__data;
    if (b == NULL)
        return;
    for (int i = 0; i < b->idle_len; ++i)
        b->close(b->idle[i]);
    pthread_mutex_destroy(&b->lock);
    dlclose(b->module);
    free(b);
    step->__data = NULL;
}

EXPORT int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                 const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                 int do_flush, int consume_incomplete)
{
    bridge *b = (bridge *)step->__data;
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    ++data->__invocation_counter;

    if (do_flush)
        return flush(b, step, data, irreversible, do_flush);

    void *cd = take_descriptor(b, b->decode ? 0 : module_flags(data->__flags));
    if (cd == NULL)
        return __GCONV_NOMEM;
    size_t lirreversible = 0;
    int status;

    if (last || outbufstart != NULL) {
        // Writing the caller's buffer, or converting a replacement for an
        // earlier step's error handling into *outbufstart: never passed on.
        unsigned char *out = outbufstart != NULL ? *outbufstart : data->__outbuf;
        run_result res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                                  inptrp, inend, &out, data->__outbufend);
        status = res.status;
        lirreversible = res.irreversible;
        if (outbufstart != NULL)
            *outbufstart = out;
        else
            data->__outbuf = out;
    } else {
        // Fill our intermediate buffer, hand it to the next step, repeat
        // while the buffer was the only limit.
        __gconv_fct fct = next_step_fct(step + 1);
        status = fct == NULL ? __GCONV_INTERNAL_ERROR : __GCONV_OK;
        while (status == __GCONV_OK) {
            const unsigned char *run_start = *inptrp;
            const __mbstate_t saved_state = *data->__statep;
            unsigned char *out = data->__outbuf;
            run_result res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                                      inptrp, inend, &out, data->__outbufend);
            status = res.status;
            if (out == data->__outbuf) {
                lirreversible += res.irreversible;
                break;
            }
            const unsigned char *outerr = data->__outbuf;
            int next =
                fct(step + 1, data + 1, &outerr, out, NULL, irreversible, 0, consume_incomplete);
            if (next == __GCONV_EMPTY_INPUT) {
                lirreversible += res.irreversible;
                if (status == __GCONV_FULL_OUTPUT)
                    status = __GCONV_OK; // our buffer is free again
                continue;
            }
            if (outerr != out) {
                // The next step took only part of our output. Convert the run
                // again into a room that ends exactly where it stopped, so
                // that the input pointer, the state and the count stand at
                // that point. Our output per character is the same every
                // time, and a code of two code points whose first one alone
                // was taken is split as for a room of one character.
                *inptrp = run_start;
                *data->__statep = saved_state;
                unsigned char *redo = data->__outbuf;
                // outerr as a pointer into our own (writable) buffer.
                unsigned char *const taken_end = data->__outbuf + (outerr - data->__outbuf);
                res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                               inptrp, inend, &redo, taken_end);
                if (redo != outerr) {
                    status = __GCONV_INTERNAL_ERROR;
                    break;
                }
            }
            lirreversible += res.irreversible;
            status = next;
        }
    }

    give_back_descriptor(b, cd);
    if (irreversible != NULL)
        *irreversible += lirreversible;
    return status;
}
