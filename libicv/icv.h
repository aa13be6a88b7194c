/*
 * libicv: loads codeset conversion modules and offers them in the shape of
 * the C library's iconv_open/iconv/iconv_close.
 *
 * A conversion from FROM to TO is served by the module file "FROM%TO.so" in a
 * module directory. The directories searched are, in order:
 *   - the entries of the colon-separated environment variable
 *     ICV_MODULE_PATH, when it is set and non-empty (it replaces the
 *     defaults; it is ignored in set-user-ID and set-group-ID programs);
 *   - otherwise the installed module directory next to this library
 *     (<libdir>/../iconv, i.e. <prefix>/lib/iconv), then the module
 *     directory of the configured install prefix.
 *
 * Codeset names may contain only letters, digits and "-_.:" (no "/", no
 * "..", at most ICV_NAME_MAX characters), so that no name can reach a file
 * outside a module directory. Known aliases (any case) map to the names of
 * the module files: "UTF-32BE", "UCS4BE", "UCS-4BE" -> "UCS-4BE";
 * "BIG5-HKSCS:2004", "BIG5HKSCS2004", "BIG5-HKSCS-2004", "BIG5HKSCS:2004",
 * "BIG5HKSCS-2004", "BIG5-HKSCS_2004", "BIG5-HKSCS2004" -> "BIG5-HKSCS2004",
 * and the same spellings of 2008 -> "BIG5-HKSCS2008" and of 2001 -> "BIG5-HKSCS2001"
 * (the codeset catalogue, encodings/catalogue.h, whose names the gconv
 * bridge shares; a canonical name matches in any case too).
 * Common spellings too, in any case: "UTF8" -> "UTF-8", "BIG5HKSCS" ->
 * "BIG5-HKSCS2004" (the 2004 edition, as Python names it; "BIG5-HKSCS", the
 * C library's name of its own edition, is not one), "UTF-32LE", "UTF32LE",
 * "UCS4LE" -> "UCS-4LE". Other valid names are used as given.
 *
 * As with iconv(1), the target of icv_open and icv_open_flags may end in
 * "//TRANSLIT" (adds ICV_NON_ID_TRANSLITERATE) and "//IGNORE" (adds
 * ICV_ILLEGAL_DISCARD, and ICV_NON_ID_DISCARD unless //TRANSLIT is given
 * too, since discarding would win over transliteration), in any order and
 * case; a bare "//" means nothing. Suffixes of the source mean nothing.
 * icv_str refuses these two suffixes (EINVAL): a one-shot conversion can
 * neither transliterate nor discard.
 *
 * When no module serves a pair, icv_strerror names the module file and the
 * directories searched and, if a provided codeset is close to the name
 * given, suggests it ("did you mean BIG5-HKSCS2004?").
 *
 * A module file of another architecture (a 32-bit one in a 64-bit process)
 * is passed over for the one of the next directory; after a successful
 * open, icv_strerror names the files passed over (empty when none was).
 *
 * A module file is loaded once and shared by every descriptor opened on it;
 * it is unloaded when the last descriptor on it is closed. All functions are
 * thread-safe.
 */
#ifndef ICV_H
#define ICV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ICV_API __attribute__((visibility("default")))

/* The module ABI version this loader accepts (the module's _lib_version). */
#define ICV_LIB_VERSION 1

/* The fixed path where modules look for the transliteration library that
 * ICV_NON_ID_TRANSLITERATE uses; without it they write "?" instead. 32-bit
 * modules look in the 32-bit multiarch module folder. */
#ifdef __i386__
#define ICV_TRANSLIT_LIB_PATH "/usr/lib/i386-linux-gnu/iconv/cjkv_translit.so.1"
#else
#define ICV_TRANSLIT_LIB_PATH "/usr/lib/iconv/cjkv_translit.so.1"
#endif

/* Longest codeset name accepted, in bytes. */
#define ICV_NAME_MAX 64

/*
 * Behaviour flags of a conversion (icv_open_flags, ICV_SET_FLAGS, the
 * flags of icv_str). What each means in each call, as the modules define
 * it:
 *   ICV_IGNORE_NULL       icv_str: a NUL character is dropped (without the
 *                         flag the conversion ends at it, successfully, the
 *                         NUL unconsumed). icv_iconv: no effect; NUL is
 *                         converted like any character.
 *   ICV_REPLACE_INVALID   both: invalid input becomes the target's
 *                         replacement character ("?"); in icv_str also an
 *                         incomplete character at the end of the input.
 *   ICV_ILLEGAL_DISCARD   icv_iconv: invalid input is skipped (wins over the
 *                         two flags around it). icv_str: not used.
 *   ICV_ILLEGAL_REPLACE_HEX  icv_iconv: each byte of invalid input is
 *                         written as "IL--" and two hex digits, unless one
 *                         of the two above is set. icv_str: not used.
 *   ICV_ILLEGAL_RESTORE_HEX  icv_iconv: "IL--XX" in the input is turned
 *                         back into the byte XX. icv_str: not used.
 *   ICV_NON_ID_DISCARD    icv_iconv: a character without a counterpart in
 *                         the target is skipped (it still counts in the
 *                         result). icv_str: not used.
 *   ICV_NON_ID_REPLACE_HEX  icv_iconv: each input byte of such a character
 *                         is written as "NI--XX" (unless discarded).
 *   ICV_NON_ID_RESTORE_HEX  icv_iconv: "NI--XX" in the input becomes the byte.
 *   ICV_NON_ID_TRANSLITERATE  icv_iconv: such a character is transliterated
 *                         with the library at ICV_TRANSLIT_LIB_PATH (unless
 *                         discarded or escaped); "?" where it has none.
 * Without a non-identical flag such a character becomes "?" and is counted
 * in icv_iconv's result. Other bits are kept and ignored.
 */
#define ICV_IGNORE_NULL          0x0001
#define ICV_REPLACE_INVALID      0x0002
#define ICV_ILLEGAL_DISCARD      0x0100
#define ICV_ILLEGAL_REPLACE_HEX  0x0200
#define ICV_ILLEGAL_RESTORE_HEX  0x0400
#define ICV_NON_ID_DISCARD       0x0800
#define ICV_NON_ID_REPLACE_HEX   0x1000
#define ICV_NON_ID_RESTORE_HEX   0x2000
#define ICV_NON_ID_TRANSLITERATE 0x4000

/* Requests of icv_ctl; arg points to an int. */
#define ICV_GET_FLAGS         1
#define ICV_GET_DISCARD       2
#define ICV_GET_TRANSLITERATE 3
#define ICV_SET_FLAGS         4
#define ICV_SET_DISCARD       5
#define ICV_SET_TRANSLITERATE 6
#define ICV_GET_TRIVIAL       7
/* The private-use code points of Unicode 3.0-era text (the 1,686 ICU's
 * ibm-5471 gives for HKSCS characters where the 2004 edition has standard
 * code points): with the setting on, a conversion into any edition of
 * Big5-HKSCS reads them as the characters they stood for, and one from it
 * writes them instead of the standard code points. Off at open; a reset
 * keeps it; not part of the flag word. -1 with ENOTSUP for a conversion
 * that has none. */
#define ICV_GET_LEGACY_PUA 8
#define ICV_SET_LEGACY_PUA 9

typedef struct icv_desc *icv_t;

/*
 * Opens a conversion from fromcode to tocode (the order of iconv_open).
 * Returns (icv_t)-1 with errno set on failure:
 *   EINVAL   a name is invalid, or no module serves the pair;
 *   ELIBBAD  the module file was found but refused (not loadable, wrong
 *            _lib_version, missing entry point);
 *   ENOMEM   out of memory;
 *   other    as set by the module's _icv_open.
 * icv_strerror() then describes the failure.
 */
ICV_API icv_t icv_open(const char *tocode, const char *fromcode);

/* As icv_open, and the conversion starts with the behaviour flags given
 * (the module's _icv_open_attr). */
ICV_API icv_t icv_open_flags(const char *tocode, const char *fromcode, int flags);

/*
 * Converts like iconv(3): the pointers and counts advance in place. Returns
 * the number of input bytes whose characters had no identical counterpart
 * in the target codeset, or (size_t)-1 with errno E2BIG (output full),
 * EILSEQ (invalid input at *inbuf), EINVAL (incomplete character at the end
 * of the input; nothing of it consumed) or EBADF (cd is not open).
 * inbuf == NULL or *inbuf == NULL ends a text: writes any closing output and
 * resets the conversion state.
 */
ICV_API size_t icv_iconv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                         size_t *outbytesleft);

/* Closes cd; returns 0, or -1 with errno EBADF for (icv_t)-1 or NULL. */
ICV_API int icv_close(icv_t cd);

/* Control request (ICV_GET_FLAGS ...) on cd; arg points to an int. Returns
 * what the module returns: 0 on success, -1 with errno set (ENOTSUP for an
 * unknown request); -1 with EBADF for a bad descriptor and EINVAL for a
 * null arg, checked here. */
ICV_API int icv_ctl(icv_t cd, int request, void *arg);

/*
 * One-shot conversion of the string in[0..*inlen) from fromcode to tocode
 * into out[0..*outlen) (the module's _icv_iconvstr). *inlen and *outlen are
 * decreased by the bytes consumed and written. Only ICV_IGNORE_NULL and
 * ICV_REPLACE_INVALID of flags are used; without ICV_IGNORE_NULL the
 * conversion stops at a NUL byte. Returns as icv_iconv; (size_t)-1 with
 * errno EINVAL/ELIBBAD also when the pair cannot be opened.
 */
ICV_API size_t icv_str(const char *tocode, const char *fromcode, const char *in, size_t *inlen,
                       char *out, size_t *outlen, int flags);

/*
 * Describes the last failure of icv_open, icv_open_flags or icv_str in the
 * calling thread (e.g. which file was refused and why), or what the last
 * successful open or icv_list passed over. The text stays valid until the
 * next call of one of these functions in the same thread.
 */
ICV_API const char *icv_strerror(void);

/*
 * Writes the canonical form of a codeset name (the alias table applied) to
 * buf[0..size). Returns 0, or -1 with errno EINVAL for an invalid name or
 * ERANGE when buf is too small.
 */
ICV_API int icv_canonical_name(const char *name, char *buf, size_t size);

/*
 * Calls fn for each conversion pair that the module directories offer, in
 * search order, each pair once (the first file found serves it). path is the
 * module file. Stops early when fn returns nonzero and returns that value;
 * returns 0 otherwise. Files are not loaded; files of another architecture
 * are left out. After a complete listing, icv_strerror says when no module
 * was found ("no module in DIRS") and names the files left out.
 */
ICV_API int icv_list(int (*fn)(const char *fromcode, const char *tocode, const char *path,
                               void *ctx),
                     void *ctx);

#ifdef __cplusplus
}
#endif

#endif
