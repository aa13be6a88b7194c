// gconv module for the GNU C library's iconv: the step from ISO-10646/UCS4/
// (big-endian UCS-4) to BIG5-HKSCS2004//, carried out by our conversion
// module, which is loaded with dlopen from the same installation.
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
// data->__statep, which the C library clears at iconv_open.
#include <dlfcn.h>
#include <errno.h>
#include <gconv.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/icv_module.h"

#ifndef ICV_GCONV_MODULE_RELPATH
#error "ICV_GCONV_MODULE_RELPATH (module path relative to this object's folder) must be defined"
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char FROM_NAME[] = "ISO-10646/UCS4/";
constexpr const char TO_NAME[] = "BIG5-HKSCS2004//";

// Bytes of one input character.
constexpr size_t UCS4_LEN = 4;
// Longest output our module writes for one character: a transliteration of
// TRANSLIT_BUF_UNITS characters of two bytes each. Hex escapes, which are
// longer, are never requested by this bridge.
constexpr int MAX_OUT_PER_CHAR = 2 * TRANSLIT_BUF_UNITS;

// Idle descriptors kept per step; more concurrent users than this open and
// close their own.
constexpr int POOL_CAPACITY = 16;

// Input handed to the module per call: a failed call is converted again up
// to where it failed (see count_again), so this bounds the work done twice.
constexpr size_t CHUNK_BYTES = 1024 * UCS4_LEN;

using open_attr_fn = icv_module_open_attr_t *;
using iconv_fn = icv_module_iconv_t *;
using close_fn = icv_module_close_t *;
using iconvctl_fn = icv_module_iconvctl_t *;

struct bridge {
    void *module;
    open_attr_fn open_attr;
    iconv_fn conv;
    close_fn close;
    iconvctl_fn ctl;
    pthread_mutex_t lock;
    int idle_len;
    void *idle[POOL_CAPACITY];
};

// Finds our module next to this object: its path relative to the folder
// this shared object was loaded from is fixed at build time, and holds in the
// build tree and under the install prefix alike. No environment variable
// takes part, so set-user-ID programs load only what the installation put
// there.
void *load_module()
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
    if (dir_len + sizeof(ICV_GCONV_MODULE_RELPATH) > sizeof path)
        return NULL;
    memcpy(path, self, dir_len);
    memcpy(path + dir_len, ICV_GCONV_MODULE_RELPATH, sizeof(ICV_GCONV_MODULE_RELPATH));
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

// Module flags for the C library's error-handling flags. //TRANSLIT asks our
// module to transliterate. //IGNORE discards characters without a
// counterpart; with //TRANSLIT as well, transliteration is kept (our module
// lets discarding win over transliteration, which would make //TRANSLIT void)
// and what cannot be transliterated becomes "?". Invalid input under
// //IGNORE is skipped here rather than by the module so that each skipped
// character can be counted as irreversible, as the C library's own modules do.
int module_flags(int gconv_flags)
{
    if (gconv_flags & __GCONV_TRANSLIT)
        return (int)NON_ID_TRANSLITERATE;
    if (gconv_flags & __GCONV_IGNORE_ERRORS)
        return (int)NON_ID_DISCARD;
    return 0;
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

// The count of a call that failed after converting [from, to) into
// [out, written) with room up to out_end: a failed call returns no count, so
// those characters are converted again, alone, with the same room, and the
// count is what that call returns. For this pair a descriptor carries
// nothing from one call to the next, so the second call takes the same steps
// and writes the same bytes into the same place. Returns (size_t)-1 if it
// does not.
size_t count_again(const bridge *b, void *cd, const unsigned char *from, const unsigned char *to,
                   unsigned char *out, const unsigned char *written, unsigned char *out_end)
{
    if (from == to)
        return 0;
    const char *cin = (const char *)from;
    size_t ileft = (size_t)(to - from);
    char *cout = (char *)out;
    size_t oleft = (size_t)(out_end - out);
    size_t r = b->conv(cd, &cin, &ileft, &cout, &oleft);
    if (ileft != 0 || cout != (const char *)written)
        return (size_t)-1;
    return r;
}

// What a run reports when it reached the end of its input. Under //IGNORE a
// run that skipped or discarded anything still ends in
// __GCONV_ILLEGAL_INPUT, with all of its input consumed: the C library's own
// modules do the same, so that iconv(3) fails with EILSEQ and "iconv -c"
// exits as "iconv" would, while the caller sees that nothing is left.
int end_status(bool ignore, bool skipped)
{
    return ignore && skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
}

// Converts [*inptr, inend) into [*outptr, outend) with descriptor cd and
// moves both pointers past what was done; flags are the C library's step
// flags. Begins with the partial character
// in *state, if any. Stops at the first condition that the step must report.
run_result convert_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                       __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                       unsigned char **outptr, unsigned char *outend)
{
    run_result res = {__GCONV_EMPTY_INPUT, 0};
    const bool ignore = (flags & __GCONV_IGNORE_ERRORS) != 0;
    const bool discarding = (module_flags(flags) & (int)NON_ID_DISCARD) != 0;
    // Anything left out under //IGNORE: invalid characters skipped here,
    // characters without a counterpart discarded by the module.
    bool skipped = false;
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
            res.status = __GCONV_INCOMPLETE_INPUT;
            return res;
        }
        memcpy(ch + held, in, take);
        const char *cin = (const char *)ch;
        size_t cleft = UCS4_LEN;
        char *cout = (char *)out;
        size_t oleft = (size_t)(outend - out);
        size_t r = b->conv(cd, &cin, &cleft, &cout, &oleft);
        if (r == (size_t)-1) {
            if (errno == E2BIG) {
                res.status = __GCONV_FULL_OUTPUT;
                return res;
            }
            if (errno != EILSEQ || !ignore) {
                // The character began in an earlier call; it stays held.
                res.status = errno == EILSEQ ? __GCONV_ILLEGAL_INPUT : __GCONV_INTERNAL_ERROR;
                return res;
            }
            ++res.irreversible;
            skipped = true;
        } else {
            res.irreversible += r / UCS4_LEN;
            skipped = discarding && r != 0;
        }
        state->__count &= ~7;
        in += take;
        out = (unsigned char *)cout;
    }

    while (in < inend) {
        const unsigned char *const call_in = in;
        unsigned char *const call_out = out;
        const char *cin = (const char *)in;
        size_t ileft = (size_t)(inend - in);
        if (ileft > CHUNK_BYTES)
            ileft = CHUNK_BYTES;
        char *cout = (char *)out;
        size_t oleft = (size_t)(outend - out);
        size_t r = b->conv(cd, &cin, &ileft, &cout, &oleft);
        in = (const unsigned char *)cin;
        out = (unsigned char *)cout;
        if (r != (size_t)-1) {
            res.irreversible += r / UCS4_LEN;
            skipped = skipped || (discarding && r != 0);
            continue;
        }
        int err = errno;
        // The count of the characters done before the failure.
        size_t done = count_again(b, cd, call_in, in, call_out, out, outend);
        if (done == (size_t)-1) {
            res.status = __GCONV_INTERNAL_ERROR;
            break;
        }
        res.irreversible += done / UCS4_LEN;
        skipped = skipped || (discarding && done != 0);
        if (err == EILSEQ && ignore) {
            in += UCS4_LEN;
            ++res.irreversible;
            skipped = true;
            continue;
        }
        if (err == E2BIG) {
            res.status = __GCONV_FULL_OUTPUT;
        } else if (err == EILSEQ) {
            res.status = __GCONV_ILLEGAL_INPUT;
        } else if (err == EINVAL) {
            if (consume_incomplete) {
                store_bytes(state, in, (size_t)(inend - in));
                in = inend;
            }
            res.status = __GCONV_INCOMPLETE_INPUT;
        } else {
            res.status = __GCONV_INTERNAL_ERROR;
        }
        break;
    }
    if (res.status == __GCONV_EMPTY_INPUT)
        res.status = end_status(ignore, skipped);
    *inptr = in;
    *outptr = out;
    return res;
}

// The conversion function of the step after ours. The C library stores the
// function pointers of steps it loaded from shared objects in mangled form,
// so a module cannot call them as they stand; the step names the object it
// came from, and that object is already loaded, so its own symbol is looked
// up there (RTLD_NOLOAD: nothing new is loaded).
__gconv_fct next_step_fct(const __gconv_step *next)
{
    if (next->__shlib_handle == NULL)
        return next->__fct; // built into the C library, stored as is
    if (next->__modname == NULL)
        return NULL;
    void *h = dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD);
    if (h == NULL)
        return NULL;
    __gconv_fct fct = (__gconv_fct)dlsym(h, "gconv");
    // The C library holds its own reference for as long as the step exists.
    dlclose(h);
    return fct;
}

} // namespace

EXPORT int gconv_init(__gconv_step *step)
{
    if (strcmp(step->__from_name, FROM_NAME) != 0 || strcmp(step->__to_name, TO_NAME) != 0)
        return __GCONV_NOCONV;
    bridge *b = (bridge *)calloc(1, sizeof(bridge));
    if (b == NULL)
        return __GCONV_NOMEM;
    b->module = load_module();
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
    pthread_mutex_init(&b->lock, NULL);
    step->__data = b;
    step->__min_needed_from = (int)UCS4_LEN;
    step->__max_needed_from = (int)UCS4_LEN;
    step->__min_needed_to = 1;
    step->__max_needed_to = MAX_OUT_PER_CHAR;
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

    void *cd = take_descriptor(b, module_flags(data->__flags));
    if (cd == NULL)
        return __GCONV_NOMEM;
    size_t lirreversible = 0;
    int status;

    if (last || outbufstart != NULL) {
        // Writing the caller's buffer, or converting a replacement for an
        // earlier step's error handling into *outbufstart: never passed on.
        unsigned char *out = outbufstart != NULL ? *outbufstart : data->__outbuf;
        run_result res = convert_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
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
            run_result res = convert_run(b, cd, data->__flags, consume_incomplete != 0,
                                         data->__statep, inptrp, inend, &out, data->__outbufend);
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
                res = convert_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                                  inptrp, inend, &redo, (unsigned char *)outerr);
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
