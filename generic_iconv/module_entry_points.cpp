// Entry points common to every module: all but _icv_open, which the binding
// of each codeset pair provides.
#include <assert.h>
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/generic_iconv.h"

namespace {

// The flags a one-shot conversion keeps from its caller.
constexpr int ICONVSTR_KEPT_FLAGS = (int)(IGNORE_NULL | REPLACE_INVALID);

void *const OPEN_FAILED = (void *)-1;

} // namespace

extern "C" {

const int _lib_version = ICV_MODULE_LIB_VERSION;

void *_icv_open_attr(int flags, void *reserved)
{
    (void)reserved; // never read
    void *cd = _icv_open(NULL);
    // The flags go in after the open, replacing the whole word; a failed open is (void *)-1 and
    // must not be dereferenced.
    if (cd != OPEN_FAILED)
        ((generic_iconv_state *)cd)->flags = (unsigned)flags;
    return cd;
}

size_t _icv_iconv(void *cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft)
{
    return _generic_iconv((generic_iconv_state *)cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

void _icv_close(void *cd)
{
    if (cd == NULL) {
        errno = EBADF;
        return;
    }
    // The engine's close reads the record, so it has to run before the record, calloc'ed in
    // icv_pair_open, is freed.
    _generic_iconv_close((generic_iconv_state *)cd);
    free(cd);
}

int _icv_iconvctl(void *cd, int request, void *arg)
{
    assert(cd != NULL && arg != NULL);
    generic_iconv_state *st = (generic_iconv_state *)cd;
    int *value = (int *)arg;
    switch (request) {
    case GET_FLAGS:
        *value = (int)st->flags;
        return 0;
    case GET_DISCARD:
        *value = (st->flags & (ILLEGAL_DISCARD | NON_ID_DISCARD)) ? 1 : 0;
        return 0;
    case GET_TRANSLITERATE:
        *value = (st->flags & NON_ID_TRANSLITERATE) ? 1 : 0;
        return 0;
    case SET_FLAGS:
        st->flags = (unsigned)*value;
        return 0;
    case SET_DISCARD:
        // The two bits make 0x0900 and the rest stay: flags 0x4002 become 0x4902 when set, and
        // 0x4002 again when cleared.
        if (*value)
            st->flags |= ILLEGAL_DISCARD | NON_ID_DISCARD;
        else
            st->flags &= ~(ILLEGAL_DISCARD | NON_ID_DISCARD);
        return 0;
    case SET_TRANSLITERATE:
        if (*value)
            st->flags |= NON_ID_TRANSLITERATE;
        else
            st->flags &= ~NON_ID_TRANSLITERATE;
        return 0;
    case GET_TRIVIAL:
        *value = st->trivial;
        return 0;
    case GET_LEGACY_PUA:
        *value = st->legacy_on;
        return 0;
    case SET_LEGACY_PUA:
        // Refused whatever *value is, so even switching off fails for a pair without a legacy
        // table.
        if (st->legacy_tab == NULL) {
            errno = ENOTSUP;
            return -1;
        }
        // Stored as 0 or 1, so after setting 5 GET_LEGACY_PUA gives 1.
        st->legacy_on = *value != 0;
        return 0;
    default:
        errno = ENOTSUP;
        return -1;
    }
}

size_t _icv_iconvstr(const char *inarray, size_t *inlen, char *outarray, size_t *outlen, int flags)
{
    // Other bits are dropped: flags 0x0103 open the descriptor with 0x0003.
    void *cd = _icv_open_attr(flags & ICONVSTR_KEPT_FLAGS, NULL);
    if (cd == OPEN_FAILED)
        return (size_t)-1;
    generic_iconv_state *st = (generic_iconv_state *)cd;
    st->via_iconvstr = 1;

    // The conversion advances these copies; the caller sees progress only through *inlen and
    // *outlen.
    const char *in = inarray;
    char *out = outarray;
    size_t result = _icv_iconv(cd, &in, inlen, &out, outlen);
    // Taken now because the flush may change the field and the close frees the record.
    const int saved = st->_errno;
    if (saved == 0) {
        // The flush writes after what the conversion wrote.
        if (_icv_iconv(cd, NULL, inlen, &out, outlen) == (size_t)-1)
            result = (size_t)-1;
    } else if (saved == EILSEQ || saved == EINVAL) {
        // The flush's own result is ignored here, and errno is put back to the conversion's error;
        // any other error, such as E2BIG, gets no flush.
        _icv_iconv(cd, NULL, inlen, &out, outlen);
        errno = saved;
    }
    _icv_close(cd);
    return result;
}

} // extern "C"
