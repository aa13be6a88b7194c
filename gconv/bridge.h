// The gconv bridge's shared parts: the step's record (our modules, loaded
// with dlopen, and a pool of their descriptors), how the C library's flags
// map to the modules' and what an iconv_t carries from one call to the
// next. The step glue (bridge_step.cpp) calls one of the two directions
// (bridge_encode.cpp, bridge_decode.cpp).
//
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
#ifndef ICV_GCONV_BRIDGE_H
#define ICV_GCONV_BRIDGE_H

#include <gconv.h>
#include <pthread.h>
#include <stddef.h>
#include <string.h>

#include "bridge_translit.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "generic_iconv/generic_iconv.h"
#include "generic_iconv/icv_module.h"

namespace icv_gconv {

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
// The same edition with the private-use code points of Unicode 3.0-era
// text read as their characters (into it) or written for them (from it):
// the modules' SET_LEGACY_PUA. A code set name of its own, since the C
// library keeps a suffix after "//" to itself.
constexpr const char BIG5HK_PUA_NAME[] = ICV_GCONV_CODESET "-UNICODE30-PUA//";

// Bytes of one UCS-4 character.
constexpr size_t UCS4_LEN = 4;

// The character at p in the step's byte order, and back.
inline unsigned load_ucs4(const unsigned char *p)
{
    if (STEP_IS_BIG_ENDIAN)
        return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
    return ((unsigned)p[3] << 24) | ((unsigned)p[2] << 16) | ((unsigned)p[1] << 8) | p[0];
}

inline void store_ucs4(unsigned char *p, unsigned cp)
{
    for (size_t k = 0; k < UCS4_LEN; ++k)
        p[STEP_IS_BIG_ENDIAN ? UCS4_LEN - 1 - k : k] = (unsigned char)(cp >> (8 * k));
}

// The character cp as the encoding module reads it (little-endian).
inline void store_ucs4le(unsigned char *p, unsigned cp)
{
    for (size_t k = 0; k < UCS4_LEN; ++k)
        p[k] = (unsigned char)(cp >> (8 * k));
}

// The C library's name of UTF-8, which a decoding step writes directly.
constexpr const char UTF8_NAME[] = "ISO-10646/UTF8/";
// Bytes of the code point cp in UTF-8.
constexpr size_t utf8_len(unsigned cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Longest output our module writes for one character: a transliteration of
// TRANSLIT_BUF_UNITS characters of two bytes each. Hex escapes, which are
// longer, are never requested by this bridge.
constexpr int MAX_OUT_PER_CHAR = 2 * TRANSLIT_BUF_UNITS;
// A letter that did not begin a sequence, written in front of the character
// after it.
constexpr size_t MAX_OUT_PER_UNIT = 2 + MAX_OUT_PER_CHAR;
static_assert(BRIDGE_TRANSLIT_MAX <= MAX_OUT_PER_CHAR,
              "the C library's transliterations fit the room of one character");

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
    bool utf8;   // decoding to ISO-10646/UTF8/ (UTF-8) instead, in one step
    void *module;
    open_attr_fn open_attr;
    iconv_fn conv;
    close_fn close;
    iconvctl_fn ctl;
    bool legacy_pua; // the step is of BIG5HK_PUA_NAME: every descriptor has SET_LEGACY_PUA on
    // Encoding: the code points that may begin a sequence, the first of
    // each entry of the module's composition table.
    unsigned letters[BIG5HK_COMPOSE_TAB_LEN];
    unsigned letters_len;
    pthread_mutex_t lock;
    int idle_len;
    void *idle[POOL_CAPACITY];
};

bool begins_sequence(const bridge *b, unsigned cp);

// The code point cp as a decoding step writes it (UCS-4 in the step's byte
// order, or UTF-8) at p; returns its length.
size_t store_decoded(const bridge *b, unsigned char *p, unsigned cp);
// Its length there.
inline size_t decoded_len(const bridge *b, unsigned cp)
{
    return b->utf8 ? utf8_len(cp) : UCS4_LEN;
}
// The code point at p, written so by the decoding module (well formed), and
// its length in *len.
unsigned load_decoded(const bridge *b, const unsigned char *p, size_t *len);

// Finds our module next to this object (see bridge_module.cpp).
void *load_module(const char *relpath);

// How characters without a counterpart are handled, after the C library's
// conventions: without a flag such a character is invalid input (EILSEQ at
// the character); //IGNORE skips it; //TRANSLIT transliterates it, and
// writes "?" where no transliteration fits, as the C library's own modules
// do (with //IGNORE too). Invalid input under //IGNORE is skipped here
// rather than by the module so that each skipped character can be counted
// as irreversible, as the C library's own modules do.
enum class unmapped { fail, skip, translit };

unmapped unmapped_mode(int gconv_flags);
// Module flags for the C library's error-handling flags. In fail mode the
// module still writes its "?", which the bridge takes back.
int module_flags(int gconv_flags);
// Output bytes of one character at most, under the given C library flags:
// a transliteration of TRANSLIT_BUF_UNITS characters, else one Big5 code.
size_t max_out_per_char(int gconv_flags);
// Leaves a module descriptor holding nothing: what it holds is written into
// a scratch buffer and dropped, then it is reset.
void clear_descriptor(const bridge *b, void *cd);
// A descriptor of the pool (or a new one) set to the module flags, and back.
void *take_descriptor(bridge *b, int flags);
void give_back_descriptor(bridge *b, void *cd);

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
inline size_t stored_len(const __mbstate_t *state) { return (size_t)(state->__count & 7); }

inline void store_bytes(__mbstate_t *state, const unsigned char *bytes, size_t len)
{
    memcpy(state->__value.__wchb, bytes, len);
    state->__count = (state->__count & ~7) | (int)len;
}

constexpr int HELD_SHIFT = 8;

inline unsigned held_cp(const __mbstate_t *state) { return (unsigned)state->__count >> HELD_SHIFT; }

inline void set_held_cp(__mbstate_t *state, unsigned cp)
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
inline int end_status(bool ignore, bool skipped)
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

// Converts a unit of n code points (1, or a letter and the character after
// it) with nothing left in the module (see bridge_encode.cpp); the flush
// writes a held letter with it.
size_t convert_unit(run &r, const unsigned *cps, size_t n, unsigned char **out,
                    unsigned char *outend);

// A run of each direction: converts [*inptr, inend) into [*outptr, outend)
// with descriptor cd and moves both pointers past what was done; flags are
// the C library's step flags. Begins with what *state holds and leaves there
// what the next call needs.
run_result encode_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                      __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                      unsigned char **outptr, unsigned char *outend);
run_result decode_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                      __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                      unsigned char **outptr, unsigned char *outend);

} // namespace icv_gconv

#endif
