// The conversion engine's records and operations.
//
// A conversion descriptor is the address of a generic_iconv_state. The engine
// knows no encoding: it reaches the two encodings bound to a state record only
// through their encoding_desc tables of replacement data and operations.
#ifndef GENERIC_ICONV_H
#define GENERIC_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICV_EXPORT __attribute__((visibility("default")))

// Behaviour flags of generic_iconv_state::flags.
#define IGNORE_NULL          0x0001u
#define REPLACE_INVALID      0x0002u
#define ILLEGAL_DISCARD      0x0100u
#define ILLEGAL_REPLACE_HEX  0x0200u
#define ILLEGAL_RESTORE_HEX  0x0400u
#define NON_ID_DISCARD       0x0800u
#define NON_ID_REPLACE_HEX   0x1000u
#define NON_ID_RESTORE_HEX   0x2000u
#define NON_ID_TRANSLITERATE 0x4000u

// Control requests of _icv_iconvctl.
#define GET_FLAGS         1
#define GET_DISCARD       2
#define GET_TRANSLITERATE 3
#define SET_FLAGS         4
#define SET_DISCARD       5
#define SET_TRANSLITERATE 6
#define GET_TRIVIAL       7

// The fixed path of the optional transliteration library and its entry point.
#define TRANSLIT_LIB_PATH "/usr/lib/iconv/cjkv_translit.so.1"
#define TRANSLIT_FN_NAME  "transliterate"
// Room of the transliteration buffer, in UCS-4 values.
#define TRANSLIT_BUF_UNITS 11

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

// "transliterate" of the transliteration library: writes at most
// TRANSLIT_BUF_UNITS code points to out and their length in bytes to
// *out_len; returns nonzero on success, 0 when it has no transliteration.
typedef int (*translit_fn_t)(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len);

// Optional one-step conversion of a source internal code to one target
// internal code: -1 illegal, 0 no identical counterpart, else written.
typedef int (*direct_conv_fn_t)(unsigned *out_inc, unsigned inc);

struct encoding_desc {
    const unsigned *non_id_chars;
    size_t non_id_chars_len;
    const unsigned *non_id_prefix;
    size_t non_id_prefix_len;
    const unsigned *illegal_prefix;
    size_t illegal_prefix_len;
    int (*ascii_hex_to_int)(unsigned inc);
    int (*init_udata)(void **udata_ptr);
    void (*save_state)(void *udata);
    void (*restore_state)(void *udata);
    size_t (*read_char)(struct generic_iconv_state *st, const unsigned char *inbuf,
                        size_t inbytesleft, unsigned *inc);
    size_t (*read_wchar)(struct generic_iconv_state *st, const unsigned char *inbuf,
                         size_t inbytesleft, unsigned *inc);
    int (*output_char)(struct generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                       size_t outbytesleft);
    int (*output_wchar)(struct generic_iconv_state *st, unsigned inc, unsigned char *outbuf,
                        size_t outbytesleft);
    int (*output_reset)(struct generic_iconv_state *st, unsigned char *outbuf, size_t outbytesleft);
    int (*inc_to_ucs4)(unsigned *ucs4, size_t *ucs4_len, unsigned inc);
    int (*ucs4_to_inc)(unsigned *incs, const unsigned *ucs4, size_t ucs4_len);
};

// One entry of a composition table: len codes of seq correspond to inc.
struct compose_entry {
    unsigned seq[4];
    unsigned len;
    unsigned inc;
};

struct generic_iconv_state {
    int _errno;
    unsigned flags;
    unsigned non_identical_count;
    int from_wchar;
    int to_wchar;
    int trivial;
    const struct encoding_desc *from_enc;
    const struct encoding_desc *to_enc;
    int hex_restored;
    translit_fn_t translit_fn;
    direct_conv_fn_t direct_conv;
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_lib;
    int via_iconvstr;
    int compose_mode;
    const struct compose_entry *compose_tab;
    unsigned compose_tab_len;
    unsigned compose_pending[4];
    unsigned compose_pending_len;
    unsigned hex_pending[6];
    int hex_pending_len;
    unsigned char raw_bytes[20];
    unsigned raw_len;
};

// Engine operations (exported).
ICV_EXPORT int _generic_iconv_open(struct generic_iconv_state *st);
ICV_EXPORT void _generic_iconv_close(struct generic_iconv_state *st);
ICV_EXPORT size_t _generic_iconv(struct generic_iconv_state *st, const char **inbuf,
                                 size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

// Engine operations used by the engine's own steps (internal to the module).
void generic_output_str(struct generic_iconv_state *st, const unsigned *incs, size_t len,
                        unsigned char **outbuf, size_t *outbytesleft);
int incs_to_incs(struct generic_iconv_state *st, unsigned *out, size_t *out_len,
                 const unsigned *incs, size_t len);

// Run converter of the module's codeset pair, defined by the binding (not
// exported). From the start of the input it converts the longest run of
// characters that need none of the engine's per-character work: each one
// read without error, mapped to exactly one target character and written
// whole into the room left. It stops in front of the first character that is
// anything else, in front of a NUL in one-shot mode and in front of the
// source internal codes stop1 and stop2, leaves every other field of the
// record as it was, may convert nothing, and converts nothing for any pair
// of descriptors but its own. The engine calls it only while no composition
// table, wide-character switch, direct conversion, snapshot operation, held
// hex-escape character or raw byte copy can act.
size_t generic_pair_run(struct generic_iconv_state *st, const unsigned char **inbuf,
                        size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft,
                        unsigned stop1, unsigned stop2);

// Module entry points (exported).
ICV_EXPORT void *_icv_open(const char *unused);
ICV_EXPORT void *_icv_open_attr(int flags, void *reserved);
ICV_EXPORT size_t _icv_iconv(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft);
ICV_EXPORT void _icv_close(void *cd);
ICV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg);
ICV_EXPORT size_t _icv_iconvstr(const char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                                int flags);
ICV_EXPORT extern const int _lib_version;

#ifdef __cplusplus
}
#endif

#endif
