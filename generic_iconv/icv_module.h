// The interface of a conversion module as a client sees it: the signatures of
// the entry points a loader resolves by name, the value of _lib_version, the
// behaviour flags and control requests, and the contract of the optional
// transliteration library. Usable from C and C++. It names no encoding and
// nothing of the engine's records: a descriptor is an opaque void *, and
// (void *)-1 is the failed open.
//
// The exported data of each encoding (descriptors and tables) is declared by
// that encoding's own header (encodings/*.h).
#ifndef GENERIC_ICONV_ICV_MODULE_H
#define GENERIC_ICONV_ICV_MODULE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICV_EXPORT __attribute__((visibility("default")))

// The value of _lib_version: the version of this interface. A loader refuses
// a module whose _lib_version differs from the one it was built for.
#define ICV_MODULE_LIB_VERSION 1

// Behaviour flags: the flags argument of _icv_open_attr and the value of
// SET_FLAGS / GET_FLAGS. Bits outside these are kept and ignored.
#define IGNORE_NULL          0x0001u // one-shot: a NUL is skipped instead of ending
#define REPLACE_INVALID      0x0002u // illegal input becomes the target's "?"
#define ILLEGAL_DISCARD      0x0100u // illegal input is skipped
#define ILLEGAL_REPLACE_HEX  0x0200u // illegal input becomes IL--XX per byte
#define ILLEGAL_RESTORE_HEX  0x0400u // IL--XX in the input becomes the byte XX
#define NON_ID_DISCARD       0x0800u // a character without a counterpart is skipped
#define NON_ID_REPLACE_HEX   0x1000u // ... becomes NI--XX per byte
#define NON_ID_RESTORE_HEX   0x2000u // NI--XX in the input becomes the byte XX
#define NON_ID_TRANSLITERATE 0x4000u // ... goes to the transliteration library

// Requests of _icv_iconvctl; arg points to an int.
#define GET_FLAGS         1 // *arg = the flag word
#define GET_DISCARD       2 // *arg = 1 when either discard bit is set
#define GET_TRANSLITERATE 3 // *arg = 1 when NON_ID_TRANSLITERATE is set
#define SET_FLAGS         4 // the flag word = *arg
#define SET_DISCARD       5 // both discard bits set (*arg != 0) or cleared
#define SET_TRANSLITERATE 6 // NON_ID_TRANSLITERATE set (*arg != 0) or cleared
#define GET_TRIVIAL       7 // *arg = the record's trivial field (0 here)
// The private-use code points of Unicode 3.0-era text (for Big5-HKSCS those
// ibm-5471 gives where the 2004 edition has standard code points): with the
// setting on, a writer reads them as the characters they stood for, a
// decoder writes them instead of the standard code points. Off at open; a
// reset keeps it. A pair without such code points refuses SET_LEGACY_PUA
// (-1, ENOTSUP).
#define GET_LEGACY_PUA 8 // *arg = 1 when the setting is on
#define SET_LEGACY_PUA 9 // on (*arg != 0) or off

// The optional transliteration library: its fixed path, opened at every open
// of a descriptor, and the name of its one entry point. A 32-bit module cannot
// load the native library, so the 32-bit build has its own in its multiarch
// module folder (where it installs with prefix /usr).
#ifdef __i386__
#define TRANSLIT_LIB_PATH "/usr/lib/i386-linux-gnu/iconv/cjkv_translit.so.1"
#else
#define TRANSLIT_LIB_PATH "/usr/lib/iconv/cjkv_translit.so.1"
#endif
#define TRANSLIT_FN_NAME "transliterate"
// Room of the buffer the module hands to the library, in UCS-4 values.
#define TRANSLIT_BUF_UNITS 11

// "transliterate" of the transliteration library: writes at most
// TRANSLIT_BUF_UNITS code points to out and their length in bytes to
// *out_len; returns nonzero on success, 0 when it has no transliteration.
typedef int (*translit_fn_t)(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len);

// Signatures of the entry points, as function types: a client that resolves
// them declares pointers (icv_module_iconv_t *conv), the module declares its
// definitions with them below.
typedef void *icv_module_open_t(const char *unused);
typedef void *icv_module_open_attr_t(int flags, void *reserved);
typedef size_t icv_module_iconv_t(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                  size_t *outbytesleft);
typedef void icv_module_close_t(void *cd);
typedef int icv_module_iconvctl_t(void *cd, int request, void *arg);
typedef size_t icv_module_iconvstr_t(const char *inarray, size_t *inlen, char *outarray,
                                     size_t *outlen, int flags);

// The entry points (exported). _icv_iconv returns the number of input bytes
// whose characters had no identical counterpart, or (size_t)-1 with errno.
ICV_EXPORT icv_module_open_t _icv_open;
ICV_EXPORT icv_module_open_attr_t _icv_open_attr;
ICV_EXPORT icv_module_iconv_t _icv_iconv;
ICV_EXPORT icv_module_close_t _icv_close;
ICV_EXPORT icv_module_iconvctl_t _icv_iconvctl;
ICV_EXPORT icv_module_iconvstr_t _icv_iconvstr;
ICV_EXPORT extern const int _lib_version; // ICV_MODULE_LIB_VERSION

#ifdef __cplusplus
}
#endif

#endif
