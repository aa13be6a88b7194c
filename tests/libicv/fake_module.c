/* A module file that is wrong in one way, chosen at compile time, for the
 * loader's refusal tests: FAKE_VERSION sets _lib_version, FAKE_NO_VERSION
 * leaves it out, FAKE_NO_ICONVSTR leaves out _icv_iconvstr, FAKE_UNRESOLVED
 * needs a symbol that nothing defines. */
#include <errno.h>
#include <stddef.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_NO_VERSION
EXPORT const int _lib_version = FAKE_VERSION;
#endif

#ifdef FAKE_UNRESOLVED
extern int icv_fake_symbol_nobody_defines(void);
#endif

/* The module interface, as far as each variant offers it. */
EXPORT void *_icv_open(const char *unused);
EXPORT void *_icv_open_attr(int flags, void *reserved);
EXPORT size_t _icv_iconv(void *cd, const char **in, size_t *inleft, char **out, size_t *outleft);
EXPORT void _icv_close(void *cd);
EXPORT int _icv_iconvctl(void *cd, int request, void *arg);
EXPORT size_t _icv_iconvstr(const char *in, size_t *inlen, char *out, size_t *outlen, int flags);

static int dummy;

EXPORT void *_icv_open(const char *unused)
{
    (void)unused;
#ifdef FAKE_UNRESOLVED
    dummy = icv_fake_symbol_nobody_defines();
#endif
    return &dummy;
}

EXPORT void *_icv_open_attr(int flags, void *reserved)
{
    (void)flags;
    (void)reserved;
    return &dummy;
}

EXPORT size_t _icv_iconv(void *cd, const char **in, size_t *inleft, char **out, size_t *outleft)
{
    (void)cd;
    (void)in;
    (void)inleft;
    (void)out;
    (void)outleft;
    return 0;
}

EXPORT void _icv_close(void *cd) { (void)cd; }

EXPORT int _icv_iconvctl(void *cd, int request, void *arg)
{
    (void)cd;
    (void)request;
    (void)arg;
    errno = ENOTSUP;
    return -1;
}

#ifndef FAKE_NO_ICONVSTR
EXPORT size_t _icv_iconvstr(const char *in, size_t *inlen, char *out, size_t *outlen, int flags)
{
    (void)in;
    (void)inlen;
    (void)out;
    (void)outlen;
    (void)flags;
    return 0;
}
#endif
