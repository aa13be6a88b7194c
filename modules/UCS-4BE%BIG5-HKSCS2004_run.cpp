// The run converters of UCS-4BE to BIG5-HKSCS2004: ASCII to itself, other code
// points by the page table, two bytes each. Everything else (refused values,
// byte-order marks, characters without a counterpart, a character that does
// not fit) is left to the engine's loop, which meets it next.
//
// Each path is a kernel over one shared frame. The scalar kernel converts one
// character at a time and runs everywhere; a vector kernel converts blocks of
// ASCII at once and hands what is not a whole block of ASCII to the scalar
// one. Paths are listed best first and the first this CPU can run is chosen,
// once.
#include "modules/UCS-4BE%BIG5-HKSCS2004_run.h"

#include <stdint.h>
#include <string.h>

#include "encodings/BIG5-HKSCS2004_pages.h"
#include "encodings/UCS-4_internal.h"
#include "generic_iconv/generic_iconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef ICV_TEST_RUN_PATHS
#include <stdio.h>
#include <stdlib.h>
#endif

namespace {

// Where a kernel stands in the input and the output.
struct run_cursor {
    const unsigned char *in;
    size_t in_left;
    unsigned char *out;
    size_t out_left;
};

// What ends a run besides a character the kernels do not convert.
struct run_stops {
    unsigned stop1, stop2; // source codes the loop must see (hex-restore prefixes)
    bool nul;              // a NUL ends a one-shot conversion
};

inline unsigned load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The scalar kernel: converts at most max characters one at a time. Returns
// true when it stopped in front of a character left to the loop or at the
// end of the input or of the room, false after max characters.
inline bool scalar_chars(run_cursor &c, size_t max, const run_stops &s)
{
    const unsigned char *ip = c.in;
    size_t ileft = c.in_left;
    unsigned char *op = c.out;
    size_t oleft = c.out_left;
    bool stopped = true;
    for (;;) {
        if (max == 0) {
            stopped = false;
            break;
        }
        if (ileft < 4 || oleft == 0)
            break;
        const unsigned ch = load_be32(ip);
        if (ch == s.stop1 || ch == s.stop2)
            break;
        if (ch < 0x80) {
            if (ch == 0 && s.nul)
                break;
            *op++ = (unsigned char)ch;
            oleft--;
        } else {
            const unsigned code = big5hk_code_of(ch);
            if (code == 0 || oleft < 2)
                break;
            op[0] = (unsigned char)(code >> 8);
            op[1] = (unsigned char)code;
            op += 2;
            oleft -= 2;
        }
        ip += 4;
        ileft -= 4;
        max--;
    }
    c = {ip, ileft, op, oleft};
    return stopped;
}

struct scalar_kernel {
    static void run(run_cursor &c, const run_stops &s) { scalar_chars(c, SIZE_MAX, s); }
};

#if defined(__SSE2__)
// Sixteen characters at once when all are ASCII and none is a stop: 64
// input bytes to 16 output bytes. Returns false, converting nothing,
// otherwise.
inline bool ascii_block16(const unsigned char *in, unsigned char *out, __m128i s1, __m128i s2,
                          bool nul_stops)
{
    const __m128i a = _mm_loadu_si128((const __m128i *)in);
    const __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
    const __m128i c = _mm_loadu_si128((const __m128i *)(in + 32));
    const __m128i d = _mm_loadu_si128((const __m128i *)(in + 48));
    // Loaded little-endian, an ASCII character has only its low seven bits
    // set in the top byte of its lane.
    const __m128i not_ascii = _mm_set1_epi32((int)0x80FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i bad =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(a, not_ascii), _mm_and_si128(b, not_ascii)),
                     _mm_or_si128(_mm_and_si128(c, not_ascii), _mm_and_si128(d, not_ascii)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF)
        return false;
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, s1), _mm_cmpeq_epi32(b, s1)),
                                  _mm_or_si128(_mm_cmpeq_epi32(c, s1), _mm_cmpeq_epi32(d, s1))),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, s2), _mm_cmpeq_epi32(b, s2)),
                                  _mm_or_si128(_mm_cmpeq_epi32(c, s2), _mm_cmpeq_epi32(d, s2))));
    if (nul_stops)
        hit = _mm_or_si128(
            hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(b, zero)),
                              _mm_or_si128(_mm_cmpeq_epi32(c, zero), _mm_cmpeq_epi32(d, zero))));
    if (_mm_movemask_epi8(hit) != 0)
        return false;
    const __m128i ab = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
    const __m128i cd = _mm_packs_epi32(_mm_srli_epi32(c, 24), _mm_srli_epi32(d, 24));
    _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(ab, cd));
    return true;
}

// The lane value of a stop character as loaded little-endian; stops above
// ASCII never match a lane that passed the ASCII test.
inline __m128i stop_lane(unsigned stop)
{
    return _mm_set1_epi32(stop < 0x80 ? (int)(stop << 24) : -1);
}

struct sse2_kernel {
    static void run(run_cursor &c, const run_stops &s)
    {
        const __m128i s1 = stop_lane(s.stop1), s2 = stop_lane(s.stop2);
        do {
            while (c.in_left >= 64 && c.out_left >= 16
                   && ascii_block16(c.in, c.out, s1, s2, s.nul)) {
                c.in += 64;
                c.in_left -= 64;
                c.out += 16;
                c.out_left -= 16;
            }
            // One character at a time until the next block could be all
            // ASCII.
        } while (!scalar_chars(c, 16, s));
    }
};
#endif

// The frame every path shares.
template <class Kernel>
size_t run_with(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    // A composition table in reading mode is bound only by callers of the
    // engine (this pair has none): its sequences start at characters these
    // kernels do not know, so the loop does everything then.
    if (*inbytesleft < 4 || (st->compose_tab != NULL && st->compose_mode == 0))
        return 0;
    // The engine's next read settles the word too, so settling here first
    // changes nothing; a little-endian word is the reader's business.
    if (!ucs4_settle_be(st->from_enc_udata))
        return 0;
    run_cursor c = {*inbuf, *inbytesleft, *outbuf, *outbytesleft};
    Kernel::run(c, run_stops{stop1, stop2, st->via_iconvstr != 0});
    const size_t used = *inbytesleft - c.in_left;
    *inbuf = c.in;
    *inbytesleft = c.in_left;
    *outbuf = c.out;
    *outbytesleft = c.out_left;
    return used;
}

struct run_path {
    const char *name;     // as ICV_TEST_RUN_PATH names it
    generic_run_fn run;   // the run converter
    bool (*usable)(void); // whether this CPU can run it
};

bool always() { return true; }

// Best first; the last one runs everywhere. A path that needs more than the
// build's baseline checks the CPU in its usable().
constexpr run_path PATHS[] = {
#if defined(__SSE2__)
    {"sse2", run_with<sse2_kernel>, always}, // compiled only where SSE2 is the baseline
#endif
    {"scalar", run_with<scalar_kernel>, always},
};

const run_path *choose_path()
{
#ifdef ICV_TEST_RUN_PATHS
    const char *want = getenv("ICV_TEST_RUN_PATH");
    if (want != NULL && *want != '\0') {
        for (const run_path &p : PATHS)
            if (strcmp(p.name, want) == 0 && p.usable())
                return &p;
        fprintf(stderr, "UCS-4BE%%BIG5-HKSCS2004: ICV_TEST_RUN_PATH=%s: no such path here\n", want);
        abort();
    }
#endif
    for (const run_path &p : PATHS)
        if (p.usable())
            return &p;
    return NULL; // unreachable: the last path runs everywhere
}

// Decided at the first call; every thread that races there decides the same.
const run_path *chosen_path()
{
    static const run_path *chosen;
    const run_path *p = __atomic_load_n(&chosen, __ATOMIC_ACQUIRE);
    if (p == NULL) {
        p = choose_path();
        __atomic_store_n(&chosen, p, __ATOMIC_RELEASE);
    }
    return p;
}

} // namespace

extern "C" generic_run_fn ucs4be_big5hk_run_converter(void) { return chosen_path()->run; }

#ifdef ICV_TEST_RUN_PATHS
extern "C" const char *_icv_test_run_path(void) { return chosen_path()->name; }
#endif
