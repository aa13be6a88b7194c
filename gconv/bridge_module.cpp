// The gconv bridge's modules: found next to this object, and a pool of
// their descriptors shared by every iconv_t of a step.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "bridge.h"

namespace icv_gconv {

size_t store_decoded(const bridge *b, unsigned char *p, unsigned cp)
{
    if (!b->utf8) {
        store_ucs4(p, cp);
        return UCS4_LEN;
    }
    const size_t len = utf8_len(cp);
    static constexpr unsigned char LEAD[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t k = len - 1; k > 0; --k) {
        p[k] = (unsigned char)(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    p[0] = (unsigned char)(LEAD[len] | cp);
    return len;
}

unsigned load_decoded(const bridge *b, const unsigned char *p, size_t *len)
{
    if (!b->utf8) {
        *len = UCS4_LEN;
        return load_ucs4(p);
    }
    const unsigned lead = p[0];
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (p[k] & 0x3F);
    *len = n;
    return cp;
}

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
        // The setting stays for the descriptor's life (resets keep it), and
        // the pool holds this step's descriptors only.
        int legacy = b->legacy_pua ? 1 : 0;
        if (legacy && b->ctl(cd, SET_LEGACY_PUA, &legacy) != 0) {
            b->close(cd);
            return NULL;
        }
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

} // namespace icv_gconv
