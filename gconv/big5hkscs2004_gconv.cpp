// gconv module for the GNU C library's iconv: the steps from ISO-10646/UCS4/
// (big-endian UCS-4) to BIG5-HKSCS2004// and back, carried out by our
// conversion modules (UCS-4BE%BIG5-HKSCS2004, and BIG5-HKSCS2004%UCS-4BE
// for decoding), which are loaded with dlopen from the same installation.
//
// Built with ICV_GCONV_INTERNAL, the steps are from and to INTERNAL instead,
// the C library's own UCS-4 in the host's byte order: that build is the one
// installed. The C library's module cache (gconv-modules.cache, made by
// iconvconfig, which a system folder needs) holds only steps that have
// INTERNAL on one side; iconvconfig crashes on a module line between two
// other names. Characters are swapped to and from the modules' big-endian
// UCS-4 on the way.
//
// Where the state lives. The C library shares one step object, and so its
// __data, between every iconv_t of the same conversion and every thread. Our
// conversion descriptors are therefore never tied to a step or an iconv_t:
// each call of gconv() takes a descriptor from a small pool owned by the step
// (under a mutex), uses it alone and puts it back. For this pair a descriptor
// carries nothing from one call to the next (no hex restoration, no
// composition, a stateless target), so any idle descriptor is as good as a
// new one. The pool saves the allocation and the transliteration library's
// dlopen that every open of a descriptor does. The only per-iconv_t state is
// the tail of an incomplete character that the caller asked us to consume
// (consume_incomplete, used by the mb/wc functions); it is kept in
// data->__statep, which the C library clears at iconv_open. Decoding keeps
// one more thing there (see decode_run): how much of the next character's
// output the following step has already taken.
#include <dlfcn.h>
#include <errno.h>
#include <gconv.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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
constexpr bool SWAP_UCS4 = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#else
constexpr const char UCS4_NAME[] = "ISO-10646/UCS4/";
constexpr bool SWAP_UCS4 = false;
#endif
constexpr const char BIG5HK_NAME[] = "BIG5-HKSCS2004//";

// Bytes of one input character.
constexpr size_t UCS4_LEN = 4;

// Reverses the bytes of each UCS-4 character in [p, p + len) (len a
// multiple of 4): INTERNAL to big-endian and back.
void swap_ucs4(unsigned char *p, size_t len)
{
    for (size_t i = 0; i + UCS4_LEN <= len; i += UCS4_LEN) {
        unsigned char a = p[i], b = p[i + 1];
        p[i] = p[i + 3];
        p[i + 1] = p[i + 2];
        p[i + 2] = b;
        p[i + 3] = a;
    }
}

// The character at ch as the module reads it (big-endian): ch itself, or a
// swapped copy in tmp.
const unsigned char *module_order(const unsigned char *ch, unsigned char tmp[UCS4_LEN])
{
    if (!SWAP_UCS4)
        return ch;
    memcpy(tmp, ch, UCS4_LEN);
    swap_ucs4(tmp, UCS4_LEN);
    return tmp;
}
// Longest output our module writes for one character: a transliteration of
// TRANSLIT_BUF_UNITS characters of two bytes each. Hex escapes, which are
// longer, are never requested by this bridge.
constexpr int MAX_OUT_PER_CHAR = 2 * TRANSLIT_BUF_UNITS;

// Decoding: a Big5 character is one or two bytes; its output is one code
// point, or two for the four codes of a letter and a combining mark.
constexpr size_t BIG5_MAX_LEN = 2;
constexpr size_t DECODE_MAX_OUT = 2 * UCS4_LEN;
// Output of one hex escape of a byte in UCS-4BE: six characters.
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
    // The transliteration library the module uses, opened by the bridge too
    // so that it can tell a transliteration from the module's "?"; null
    // when absent.
    void *translit_lib;
    translit_fn_t translit;
    pthread_mutex_t lock;
    int idle_len;
    void *idle[POOL_CAPACITY];
};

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
// the character); //IGNORE skips it; //TRANSLIT transliterates it and fails
// where no transliteration fits; //TRANSLIT//IGNORE skips what cannot be
// transliterated. Invalid input under //IGNORE is skipped here rather than
// by the module so that each skipped character can be counted as
// irreversible, as the C library's own modules do.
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
    // A reset without output leaves the descriptor as after opening.
    b->conv(cd, NULL, NULL, NULL, NULL);
    pthread_mutex_lock(&b->lock);
    if (b->idle_len < POOL_CAPACITY) {
        b->idle[b->idle_len++] = cd;
        cd = NULL;
    }
    pthread_mutex_unlock(&b->lock);
    if (cd != NULL)
        b->close(cd);
}

// The partial character kept between calls in the iconv_t's state object:
// the low three bits of __count hold how many bytes, __value.__wchb the bytes.
size_t stored_len(const __mbstate_t *state) { return (size_t)(state->__count & 7); }

void store_bytes(__mbstate_t *state, const unsigned char *bytes, size_t len)
{
    memcpy(state->__value.__wchb, bytes, len);
    state->__count = (state->__count & ~7) | (int)len;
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

unsigned read_be32(const unsigned char *p)
{
    return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
}

// Whether the module transliterated the UCS-4BE character ch rather than
// writing its "?": the library has a transliteration for it and the module
// has a counterpart for each of its code points. The check follows the
// module's own: a count above the buffer or not a multiple of 4 is no
// transliteration, and the code points are converted with no flag set,
// where any character without a counterpart makes the result nonzero.
// U+FEFF, which the UCS-4 reader drops but the module's table lacks, does
// not fit either.
bool transliteration_fits(const run &r, const unsigned char *ch)
{
    if (r.b->translit == NULL)
        return false;
    unsigned cp = read_be32(ch);
    unsigned units[TRANSLIT_BUF_UNITS];
    size_t len = 0;
    if (r.b->translit(units, &len, &cp, sizeof cp) == 0)
        return false;
    if (len == 0)
        return true;
    if (len % UCS4_LEN != 0 || len > sizeof units)
        return false;
    unsigned char ucs4[sizeof units];
    for (size_t i = 0; i < len / UCS4_LEN; ++i) {
        if (units[i] == 0xFEFF)
            return false;
        for (int k = 0; k < 4; ++k)
            ucs4[UCS4_LEN * i + (size_t)k] = (unsigned char)(units[i] >> (24 - 8 * k));
    }
    unsigned char scratch[2 * TRANSLIT_BUF_UNITS];
    const char *in = (const char *)ucs4;
    size_t inleft = len;
    char *out = (char *)scratch;
    size_t outleft = sizeof scratch;
    int none = 0, flags = module_flags(r.gconv_flags);
    r.b->ctl(r.cd, SET_FLAGS, &none);
    size_t res = r.b->conv(r.cd, &in, &inleft, &out, &outleft);
    r.b->ctl(r.cd, SET_FLAGS, &flags);
    return res == 0;
}

// Converts the one UCS-4BE character at ch into [*out, outend) and moves
// *out past its output. Returns true when the character is done with
// (converted, or skipped under //IGNORE), false when the run stops in front
// of it with r.res.status set.
bool convert_one(run &r, const unsigned char *ch, unsigned char **out, unsigned char *outend)
{
    const char *cin = (const char *)ch;
    size_t cleft = UCS4_LEN;
    char *cout = (char *)*out;
    size_t oleft = (size_t)(outend - *out);
    size_t n = r.b->conv(r.cd, &cin, &cleft, &cout, &oleft);
    if (n == (size_t)-1) {
        int err = errno;
        if (err == EILSEQ && r.ignore) {
            ++r.res.irreversible;
            r.skipped = true;
            return true;
        }
        r.res.status = err == E2BIG    ? __GCONV_FULL_OUTPUT
                       : err == EILSEQ ? __GCONV_ILLEGAL_INPUT
                                       : __GCONV_INTERNAL_ERROR;
        return false;
    }
    if (n != 0) {
        // No identical counterpart. What the module wrote in its place is
        // kept when it is what the flags asked for (nothing under //IGNORE,
        // a transliteration under //TRANSLIT), else taken back.
        bool keep = r.mode == unmapped::skip
                    || (r.mode == unmapped::translit && transliteration_fits(r, ch));
        if (!keep && !r.ignore) {
            r.res.status = __GCONV_ILLEGAL_INPUT;
            return false;
        }
        ++r.res.irreversible;
        if (!keep || r.mode == unmapped::skip)
            r.skipped = true;
        if (!keep)
            return true;
    }
    *out = (unsigned char *)cout;
    return true;
}

// Converts [*inptr, inend) into [*outptr, outend) with descriptor cd and
// moves both pointers past what was done; flags are the C library's step
// flags. Begins with the partial character in *state, if any. Stops at the
// first condition that the step must report.
//
// Whole pieces go to the module in one call, each small enough that its
// output always fits. A piece whose call reports a character without a
// counterpart (and that is not simply discarded) or fails is converted
// again one character at a time, which tells where each such character is
// and what became of it; a descriptor of this pair holds nothing between
// characters, so the second pass starts from the same state.
run_result convert_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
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

    size_t held = stored_len(state);
    if (held != 0) {
        unsigned char ch[UCS4_LEN];
        memcpy(ch, state->__value.__wchb, held);
        size_t take = UCS4_LEN - held;
        if ((size_t)(inend - in) < take) {
            size_t have = (size_t)(inend - in);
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
        unsigned char tmp[UCS4_LEN];
        // On failure the character began in an earlier call; it stays held.
        if (!convert_one(r, module_order(ch, tmp), &out, outend)) {
            *outptr = out;
            return r.res;
        }
        state->__count &= ~7;
        in += take;
    }

    while (in < inend) {
        size_t avail = (size_t)(inend - in);
        if (avail < UCS4_LEN) {
            if (consume_incomplete) {
                store_bytes(state, in, avail);
                in = inend;
            }
            r.res.status = __GCONV_INCOMPLETE_INPUT;
            break;
        }
        size_t chars = avail / UCS4_LEN;
        size_t fit = (size_t)(outend - out) / max_out;
        if (fit < chars)
            chars = fit;
        unsigned char tmp[UCS4_LEN];
        if (chars == 0) {
            // Less room than the longest output of a character: alone.
            if (!convert_one(r, module_order(in, tmp), &out, outend))
                break;
            in += UCS4_LEN;
            continue;
        }
        // The module reads big-endian UCS-4: INTERNAL input goes to it
        // through a swapped copy, a piece at a time.
        unsigned char swapped[256 * UCS4_LEN];
        if (SWAP_UCS4 && chars > sizeof swapped / UCS4_LEN)
            chars = sizeof swapped / UCS4_LEN;
        const unsigned char *piece = in;
        if (SWAP_UCS4) {
            memcpy(swapped, in, chars * UCS4_LEN);
            swap_ucs4(swapped, chars * UCS4_LEN);
            piece = swapped;
        }
        const char *cin = (const char *)piece;
        size_t ileft = chars * UCS4_LEN;
        char *cout = (char *)out;
        size_t oleft = (size_t)(outend - out);
        size_t n = b->conv(cd, &cin, &ileft, &cout, &oleft);
        if (n == 0 || (n != (size_t)-1 && r.mode == unmapped::skip)) {
            r.res.irreversible += n / UCS4_LEN;
            r.skipped = r.skipped || n != 0;
            in += (const unsigned char *)cin - piece;
            out = (unsigned char *)cout;
            continue;
        }
        const unsigned char *piece_end = in + chars * UCS4_LEN;
        bool stopped = false;
        for (; in < piece_end; in += UCS4_LEN)
            if (!convert_one(r, module_order(in, tmp), &out, outend)) {
                stopped = true;
                break;
            }
        if (stopped)
            break;
    }
    if (r.res.status == __GCONV_EMPTY_INPUT)
        r.res.status = end_status(r.ignore, r.skipped);
    *inptr = in;
    *outptr = out;
    return r.res;
}

// --- Decoding: BIG5-HKSCS2004 to ISO-10646/UCS4/ ----------------------------
//
// Every character the decoding module reads has a counterpart, so the only
// errors are invalid input (EILSEQ) and a lead byte at the end of the input
// (EINVAL). A run hands the module all its input at once; the module stops
// in front of what it cannot convert.
//
// Held in the iconv_t's state object besides a lead byte (low three bits of
// __count): when the following step took only the first code point of a
// two-code-point character, bits 3 to 6 say how many bytes of that
// character's output it took; the next run writes only the rest.

constexpr int DELIVERED_SHIFT = 3;
constexpr int DELIVERED_MASK = 0xF << DELIVERED_SHIFT;

size_t delivered_len(const __mbstate_t *state)
{
    return (size_t)((state->__count & DELIVERED_MASK) >> DELIVERED_SHIFT);
}

void set_delivered(__mbstate_t *state, size_t n)
{
    state->__count = (state->__count & ~DELIVERED_MASK) | (int)(n << DELIVERED_SHIFT);
}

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
    size_t n = 0;
    const size_t written = sizeof out - oleft;
    while ((n + 1) * UCS4_ESCAPE_LEN <= written && n < BIG5_MAX_LEN
           && memcmp(out + n * UCS4_ESCAPE_LEN, "\0\0\0I\0\0\0L", 8) == 0)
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
    *in = (const unsigned char *)cin;
    *out = (unsigned char *)cout;
    return n == (size_t)-1 ? errno : 0;
}

// The decoding counterpart of convert_run: same arguments, same results.
run_result decode_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                      __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                      unsigned char **outptr, unsigned char *outend)
{
    const bool ignore = (flags & __GCONV_IGNORE_ERRORS) != 0;
    bool skipped = false;
    run_result res = {__GCONV_EMPTY_INPUT, 0};
    const unsigned char *in = *inptr;
    unsigned char *out = *outptr;

    // The rest of a character whose first code point the following step
    // took in an earlier call; the character (with a held lead byte, if
    // any) stands at the input again.
    const size_t delivered = delivered_len(state);
    if (delivered != 0) {
        unsigned char ch[BIG5_MAX_LEN], whole[DECODE_MAX_OUT];
        const size_t held = stored_len(state);
        memcpy(ch, state->__value.__wchb, held);
        const size_t have =
            (size_t)(inend - in) < BIG5_MAX_LEN - held ? (size_t)(inend - in) : BIG5_MAX_LEN - held;
        memcpy(ch + held, in, have);
        const unsigned char *p = ch;
        unsigned char *w = whole;
        const int err = decode_call(b, cd, &p, ch + held + have, &w, whole + sizeof whole);
        const size_t used = (size_t)(p - ch), len = (size_t)(w - whole);
        if (err == EINVAL && used == 0) {
            res.status = __GCONV_INCOMPLETE_INPUT;
            return res;
        }
        if (used <= held || len <= delivered) {
            res.status = __GCONV_INTERNAL_ERROR;
            return res;
        }
        if ((size_t)(outend - out) < len - delivered) {
            res.status = __GCONV_FULL_OUTPUT;
            return res;
        }
        memcpy(out, whole + delivered, len - delivered);
        out += len - delivered;
        in += used - held;
        state->__count &= ~7;
        set_delivered(state, 0);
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
        if (err == E2BIG || (err == EILSEQ && !ignore)) {
            // The character began in an earlier call; it stays held.
            *outptr = out;
            res.status = err == E2BIG ? __GCONV_FULL_OUTPUT : __GCONV_ILLEGAL_INPUT;
            return res;
        }
        size_t used = (size_t)(p - ch);
        if (err == EILSEQ) {
            used = invalid_len(b, cd, ch, held + have);
            ++res.irreversible;
            skipped = true;
        }
        // Bytes of this call's input that the character took, if any.
        in += used > held ? used - held : 0;
        state->__count &= ~7;
    }

    while (in < inend) {
        int err = decode_call(b, cd, &in, inend, &out, outend);
        if (err == 0)
            break;
        if (err == E2BIG) {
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
    if (!b->decode)
        return convert_run(b, cd, flags, consume_incomplete, state, inptr, inend, outptr, outend);
    // The module writes big-endian UCS-4; INTERNAL wants the host's order.
    // A run writes whole characters only, so its output is swapped as a whole.
    unsigned char *start = *outptr;
    run_result res =
        decode_run(b, cd, flags, consume_incomplete, state, inptr, inend, outptr, outend);
    if (SWAP_UCS4)
        swap_ucs4(start, (size_t)(*outptr - start));
    return res;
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
    b->translit_lib = dlopen(TRANSLIT_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (b->translit_lib != NULL) {
        b->translit = (translit_fn_t)dlsym(b->translit_lib, TRANSLIT_FN_NAME);
        if (b->translit == NULL) {
            dlclose(b->translit_lib);
            b->translit_lib = NULL;
        }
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
        step->__max_needed_to = MAX_OUT_PER_CHAR;
    }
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
    if (b->translit_lib != NULL)
        dlclose(b->translit_lib);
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

    if (do_flush) {
        // Nothing to write: the target has no shift state and no descriptor
        // outlives a call. A partly received character is dropped with the
        // rest of the state.
        memset(data->__statep, 0, sizeof *data->__statep);
        if (last)
            return __GCONV_OK;
        __gconv_fct fct = next_step_fct(step + 1);
        if (fct == NULL)
            return __GCONV_INTERNAL_ERROR;
        return fct(step + 1, data + 1, NULL, NULL, NULL, irreversible, do_flush,
                   consume_incomplete);
    }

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
                // again up to exactly what it took, so that the input pointer
                // and the count stand at that point. Our output per character
                // is all or nothing and the same every time, so the second
                // run stops at outerr.
                *inptrp = run_start;
                *data->__statep = saved_state;
                unsigned char *redo = data->__outbuf;
                // outerr as a pointer into our own (writable) buffer.
                unsigned char *const taken_end = data->__outbuf + (outerr - data->__outbuf);
                res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                               inptrp, inend, &redo, taken_end);
                if (redo != outerr && b->decode && redo < outerr
                    && (size_t)(outerr - redo) < DECODE_MAX_OUT
                    && delivered_len(data->__statep) == 0) {
                    // The next step stopped inside a character of two code
                    // points: the input stays in front of it, and the part
                    // taken is not written again.
                    set_delivered(data->__statep, (size_t)(outerr - redo));
                    redo = taken_end;
                }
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
