// The conversion engine's records and operations.
//
// A conversion descriptor is the address of a generic_iconv_state. The engine
// knows no encoding: it reaches the two encodings bound to a state record only
// through their encoding_desc tables of replacement data and operations. The
// interface a client of a module sees is generic_iconv/icv_module.h; the
// contract of a binding's optional run converter is run_converter.h.
#ifndef GENERIC_ICONV_H
#define GENERIC_ICONV_H

#include <stddef.h>

#include "generic_iconv/icv_module.h"
#include "generic_iconv/run_converter.h"

#ifdef __cplusplus
extern "C" {
#endif

// Capacity of the per-character internal-code buffer of the conversion loop.
#define GENERIC_INC_BUF_UNITS 128
// Capacity of the per-character UCS-4 buffer of the conversion loop.
#define GENERIC_UCS4_BUF_UNITS 8
// Internal codes at or above this value are composite while a composition
// table is bound in expansion mode.
#define COMPOSITE_INC_MIN 0xFFFF0000u
// Internal code stored by a reader that consumed bytes yielding no character.
#define NO_CHAR_INC 0xFFFFFFFFu

struct generic_iconv_state;

// Optional one-step conversion of a source internal code to one target
// internal code: -1 illegal, 0 no identical counterpart, else written.
typedef int (*direct_conv_fn_t)(unsigned *out_inc, unsigned inc);

// One encoding as the engine sees it: replacement data and operations, all
// read-only. Lengths are in bytes; readers and writers report failures in
// st->_errno. NULL operations are absent (the engine skips them), except
// read_char, output_char, inc_to_ucs4 and ucs4_to_inc, which every encoding
// has.
struct encoding_desc {
    const unsigned *non_id_chars;          // replacement text ("?")
    size_t non_id_chars_len;               // its length
    const unsigned *non_id_prefix;         // "NI--", as the source's internal codes
    size_t non_id_prefix_len;              // its length
    const unsigned *illegal_prefix;        // "IL--", likewise
    size_t illegal_prefix_len;             // its length
    int (*ascii_hex_to_int)(unsigned inc); // value of a hex digit, or -1
    int (*init_udata)(void **udata_ptr);   // creates or resets the private data
    void (*save_state)(void *udata);       // snapshot of the private data
    void (*restore_state)(void *udata);    // back to the snapshot
    size_t (*read_char)(struct generic_iconv_state *st, const unsigned char *inbuf,
                        size_t inbytesleft, unsigned *inc); // one character; bytes consumed
    size_t (*read_wchar)(struct generic_iconv_state *st, const unsigned char *inbuf,
                         size_t inbytesleft, unsigned *inc); // the same, when from_wchar
    int (*output_char)(struct generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                       size_t outbytesleft); // one character, whole or nothing; bytes
    int (*output_wchar)(struct generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                        size_t outbytesleft); // the same, when to_wchar
    int (*output_reset)(struct generic_iconv_state *st, unsigned char *outbuf,
                        size_t outbytesleft); // the sequence that ends a text (shift state)
    int (*inc_to_ucs4)(unsigned *ucs4, size_t *ucs4_len, unsigned inc); // <= 0: no code point
    int (*ucs4_to_inc)(unsigned *incs, const unsigned *ucs4,
                       size_t ucs4_len); // 0: no identical counterpart
};

// One entry of a composition table: len codes of seq correspond to inc.
struct compose_entry {
    unsigned seq[4];
    unsigned len;
    unsigned inc;
};

// One entry of a pair's table of legacy code points (legacy_tab below):
// in mode 0 a source code point and the target code it is read as, in mode
// 1 a source code and the code point written for it. Sorted by key.
struct legacy_entry {
    unsigned key;
    unsigned value;
};

// The state record of one open conversion; a conversion descriptor is its
// address. Fields stay in this order (new ones go at the end). "open" is the
// binding's _icv_open with _generic_iconv_open; "the loop" is _generic_iconv.
struct generic_iconv_state {
    int _errno;                   // pending error of the call under way; readers, writers, loop
    unsigned flags;               // behaviour flags; _icv_open_attr, control requests
    unsigned non_identical_count; // input bytes without identical counterpart; loop
    int from_wchar;               // read the source with read_wchar; binding (0 here)
    int to_wchar;                 // write the target with output_wchar; binding (0 here)
    int trivial;                  // what GET_TRIVIAL reports; never set here
    const struct encoding_desc *from_enc; // source encoding; binding
    const struct encoding_desc *to_enc;   // target encoding; binding
    int hex_restored;                     // 1 once a byte was restored from an escape; never read
    translit_fn_t translit_fn;            // the library's "transliterate" or NULL; open
    direct_conv_fn_t direct_conv; // source code to target code in one step; binding (NULL here)
    void *from_enc_udata;         // source's private data; its init_udata, freed at close
    void *to_enc_udata;           // target's private data; its init_udata, freed at close
    void *translit_lib;           // transliteration library handle or NULL; open, close
    int via_iconvstr;             // one-shot mode; _icv_iconvstr
    int compose_mode;             // 0: compose while reading, 1: expand while writing; binding
    const struct compose_entry *compose_tab; // composition table or NULL; binding (NULL here)
    unsigned compose_tab_len;                // entries of compose_tab; binding
    unsigned compose_pending[4];  // source codes of an unresolved sequence; composition reader
    unsigned compose_pending_len; // entries of compose_pending in use, 0 to 4
    unsigned hex_pending[6];      // source codes of an undecided hex escape; hex recognizer
    int hex_pending_len;          // entries of hex_pending in use, 0 to 6
    unsigned char raw_bytes[20];  // raw bytes hex replacement escapes instead of the input's
    unsigned raw_len;             // bytes of raw_bytes in use; cleared by the loop per character
    generic_run_fn run_converter; // the pair's run converter or NULL (run_converter.h); binding
    int run_stops_at_sequences;   // run_converter stops at every sequence start; binding
    unsigned expand_pending[4];   // target codes of an expanded character still to write; loop
    unsigned expand_pending_len;  // entries of expand_pending in use, 0 to 3
    const struct legacy_entry *legacy_tab; // the pair's legacy code points or NULL; binding
    unsigned legacy_tab_len;               // entries of legacy_tab; binding
    int legacy_mode;                       // 0: read from the source, 1: written; binding
    int legacy_on;                         // legacy_tab in use (SET_LEGACY_PUA); off at open
};

// Engine operations (exported).
ICV_EXPORT int _generic_iconv_open(struct generic_iconv_state *st);
ICV_EXPORT void _generic_iconv_close(struct generic_iconv_state *st);
ICV_EXPORT size_t _generic_iconv(struct generic_iconv_state *st, const char **inbuf,
                                 size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

// Engine operations used by the engine's own steps (internal to the module).
//
// Writes target internal codes (len in bytes), composite codes expanded in
// expansion mode: all or nothing. When one does not fit, nothing is written,
// not even behind the output position, the target's snapshot is restored and
// the writer's E2BIG is in _errno.
void generic_output_str(struct generic_iconv_state *st, const unsigned *incs, size_t len,
                        unsigned char **outbuf, size_t *outbytesleft);
// Converts source internal codes (len in bytes) to target internal codes,
// by direct_conv or through UCS-4; each must have a counterpart (asserted),
// as held characters that were read as text do. Returns 1.
int incs_to_incs(struct generic_iconv_state *st, unsigned *out, size_t *out_len,
                 const unsigned *incs, size_t len);

#ifdef __cplusplus
}
#endif

#endif
