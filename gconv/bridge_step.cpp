// gconv module for the GNU C library's iconv: the step glue. The entry
// points the C library calls (gconv_init, gconv_end, gconv), the chaining to
// the step after ours, and the flush; each call runs one of the two
// directions (bridge_encode.cpp, bridge_decode.cpp) with a descriptor of the
// step's pool. See bridge.h for where the state lives.
#include <dlfcn.h>
#include <errno.h>
#include <gconv.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bridge.h"
#include "generic_iconv/icv_module_resolve.h"

#if !defined(ICV_GCONV_MODULE_RELPATH) || !defined(ICV_GCONV_DECODE_MODULE_RELPATH)                \
    || !defined(ICV_GCONV_UTF8_DECODE_MODULE_RELPATH)
#error                                                                                             \
    "ICV_GCONV_MODULE_RELPATH and ICV_GCONV_DECODE_MODULE_RELPATH (module paths relative to this object's folder) must be defined"
#endif

#define EXPORT extern "C" __attribute__((visibility("default")))

// The entry points the C library looks up in a gconv module (gconv.map).
EXPORT int gconv_init(__gconv_step *step);
EXPORT void gconv_end(__gconv_step *step);
EXPORT int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                 const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                 int do_flush, int consume_incomplete);

using namespace icv_gconv;

namespace {

// A run in the step's direction.
run_result step_run(const bridge *b, void *cd, int flags, bool consume_incomplete,
                    __mbstate_t *state, const unsigned char **inptr, const unsigned char *inend,
                    unsigned char **outptr, unsigned char *outend)
{
    return b->decode
               ? decode_run(b, cd, flags, consume_incomplete, state, inptr, inend, outptr, outend)
               : encode_run(b, cd, flags, consume_incomplete, state, inptr, inend, outptr, outend);
}

// The C library keeps the function pointers of steps it loaded from shared
// objects mangled with the pointer guard of the thread control block, as its
// own modules undo before calling the next step: rotated left and xored with
// the guard (x86_64: 17 bits, the guard at %fs:0x30; i386: 9 bits, at
// %gs:0x18). Undone here the same way.
uintptr_t demangle(uintptr_t p)
{
    uintptr_t guard;
#if defined(__x86_64__)
    constexpr unsigned ROTATE = 17;
    __asm__("movq %%fs:0x30, %0" : "=r"(guard));
#elif defined(__i386__)
    constexpr unsigned ROTATE = 9;
    __asm__("movl %%gs:0x18, %0" : "=r"(guard));
#else
#error "the pointer guard of this architecture is not known"
#endif
    constexpr unsigned BITS = sizeof(uintptr_t) * CHAR_BIT;
    return ((p >> ROTATE) | (p << (BITS - ROTATE))) ^ guard;
}

// Whether p is the address of the symbol "gconv" of a loaded object.
bool is_gconv_entry(void *p)
{
    Dl_info info;
    return dladdr(p, &info) != 0 && info.dli_saddr == p && info.dli_sname != NULL
           && strcmp(info.dli_sname, "gconv") == 0;
}

// The conversion function of the step after ours. A step built into the C
// library stores it as is. For one loaded from a shared object it is
// demangled, and taken only when it is the "gconv" of a loaded object;
// otherwise the object the step names (when it names one: steps found
// through the module cache do not) is asked for its own symbol
// (RTLD_NOLOAD: nothing new is loaded).
__gconv_fct next_step_fct(const __gconv_step *next)
{
    if (next->__shlib_handle == NULL)
        return next->__fct;
    void *fct = (void *)demangle((uintptr_t)next->__fct);
    if (is_gconv_entry(fct))
        return (__gconv_fct)fct;
    if (next->__modname == NULL)
        return NULL;
    void *h = dlopen(next->__modname, RTLD_LAZY | RTLD_NOLOAD);
    if (h == NULL)
        return NULL;
    fct = dlsym(h, "gconv");
    // The C library holds its own reference for as long as the step exists.
    dlclose(h);
    return (__gconv_fct)fct;
}

// Hands [buf, buf + len) to the step after ours as the output of this step
// and reports what it says; *taken is set when it took all of it.
int pass_on(__gconv_fct fct, __gconv_step *step, __gconv_step_data *data, const unsigned char *buf,
            size_t len, size_t *irreversible, bool *taken)
{
    const unsigned char *p = buf;
    int status = fct(step + 1, data + 1, &p, buf + len, NULL, irreversible, 0, 0);
    *taken = p == buf + len;
    return status;
}

// A flush. With output (do_flush 1) what the state holds is written first: a
// letter waiting for the character after it, or the second code point of a
// code. Then the state is cleared and the flush passed on.
int flush(bridge *b, __gconv_step *step, __gconv_step_data *data, size_t *irreversible,
          int do_flush)
{
    const bool last = (data->__flags & __GCONV_IS_LAST) != 0;
    __gconv_fct fct = last ? NULL : next_step_fct(step + 1);
    if (!last && fct == NULL)
        return __GCONV_INTERNAL_ERROR;
    const unsigned cp = held_cp(data->__statep);
    if (do_flush == 1 && cp != 0) {
        unsigned char *out = data->__outbuf;
        if (b->decode) {
            if ((size_t)(data->__outbufend - out) < decoded_len(b, cp))
                return __GCONV_FULL_OUTPUT;
            out += store_decoded(b, out, cp);
        } else {
            void *cd = take_descriptor(b, module_flags(data->__flags));
            if (cd == NULL)
                return __GCONV_NOMEM;
            run r = {b,
                     cd,
                     data->__flags,
                     (data->__flags & __GCONV_IGNORE_ERRORS) != 0,
                     unmapped_mode(data->__flags),
                     false,
                     {__GCONV_OK, 0}};
            const size_t done = convert_unit(r, &cp, 1, &out, data->__outbufend);
            give_back_descriptor(b, cd);
            if (done != 1)
                return r.res.status;
        }
        if (last) {
            data->__outbuf = out;
        } else {
            bool taken;
            int status = pass_on(fct, step, data, data->__outbuf, (size_t)(out - data->__outbuf),
                                 irreversible, &taken);
            if (!taken)
                return status;
        }
    }
    memset(data->__statep, 0, sizeof *data->__statep);
    if (last)
        return __GCONV_OK;
    return fct(step + 1, data + 1, NULL, NULL, NULL, irreversible, do_flush, 0);
}

} // namespace

EXPORT int gconv_init(__gconv_step *step)
{
    auto edition = [](const char *name) {
        return strcmp(name, BIG5HK_NAME) == 0 || strcmp(name, BIG5HK_PUA_NAME) == 0;
    };
    const bool encode = strcmp(step->__from_name, UCS4_NAME) == 0 && edition(step->__to_name);
    // Decoding to UTF-8 is one step, through the edition's UTF-8 module.
    // Encoding from UTF-8 is not: the C library never passes //TRANSLIT to
    // the first step of a conversion, which a step from UTF-8 would be, so
    // the C library's UTF-8 step comes first and ours reads INTERNAL.
    const bool to_utf8 = strcmp(step->__to_name, UTF8_NAME) == 0;
    const bool decode =
        edition(step->__from_name) && (to_utf8 || strcmp(step->__to_name, UCS4_NAME) == 0);
    if (!encode && !decode)
        return __GCONV_NOCONV;
    bridge *b = (bridge *)calloc(1, sizeof(bridge));
    if (b == NULL)
        return __GCONV_NOMEM;
    b->decode = decode;
    b->legacy_pua = strcmp(decode ? step->__from_name : step->__to_name, BIG5HK_PUA_NAME) == 0;
    b->utf8 = decode && to_utf8;
    b->module = load_module(b->utf8  ? ICV_GCONV_UTF8_DECODE_MODULE_RELPATH
                            : decode ? ICV_GCONV_DECODE_MODULE_RELPATH
                                     : ICV_GCONV_MODULE_RELPATH);
    if (b->module != NULL) {
        icv_module_entry_points fn;
        const unsigned missing = icv_module_resolve(b->module, &fn);
        b->open_attr = fn.open_attr;
        b->conv = fn.iconv;
        b->close = fn.close;
        b->ctl = fn.iconvctl;
        if (missing != 0 || *fn.lib_version != ICV_MODULE_LIB_VERSION) {
            dlclose(b->module);
            b->module = NULL;
        }
    }
    if (b->module == NULL) {
        free(b);
        return __GCONV_NOCONV;
    }
    if (encode) {
        // The letters that begin the module's sequences (of two code points).
        const compose_entry *tab = (const compose_entry *)dlsym(b->module, "big5hk_compose_tab");
        for (unsigned i = 0; tab != NULL && i < BIG5HK_COMPOSE_TAB_LEN; ++i)
            if (tab[i].len == 2 && !begins_sequence(b, tab[i].seq[0]))
                b->letters[b->letters_len++] = tab[i].seq[0];
    }
    pthread_mutex_init(&b->lock, NULL);
    step->__data = b;
    if (decode) {
        step->__min_needed_from = 1;
        step->__max_needed_from = (int)BIG5_MAX_LEN;
        step->__min_needed_to = b->utf8 ? 1 : (int)UCS4_LEN;
        // Two code points: two UCS-4 values, or two UTF-8 characters of
        // the edition's (none of its sequences is longer).
        step->__max_needed_to = (int)DECODE_MAX_OUT;
    } else {
        step->__min_needed_from = (int)UCS4_LEN;
        step->__max_needed_from = (int)UCS4_LEN;
        step->__min_needed_to = 1;
        step->__max_needed_to = (int)MAX_OUT_PER_UNIT;
    }
    // State between calls (a held code point) lives in __statep.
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

    if (do_flush)
        return flush(b, step, data, irreversible, do_flush);

    void *cd = take_descriptor(b, b->decode ? 0 : module_flags(data->__flags));
    if (cd == NULL)
        return __GCONV_NOMEM;
    size_t lirreversible = 0;
    int status;

    if (last || outbufstart != NULL) {
        // Writing the caller's buffer, or converting a replacement for an
        // earlier step's error handling into *outbufstart: never passed on.
        unsigned char *out = outbufstart != NULL ? *outbufstart : data->__outbuf;
        run_result res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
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
            run_result res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                                      inptrp, inend, &out, data->__outbufend);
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
                // again into a room that ends exactly where it stopped, so
                // that the input pointer, the state and the count stand at
                // that point. Our output per character is the same every
                // time, and a code of two code points whose first one alone
                // was taken is split as for a room of one character.
                *inptrp = run_start;
                *data->__statep = saved_state;
                unsigned char *redo = data->__outbuf;
                // outerr as a pointer into our own (writable) buffer.
                unsigned char *const taken_end = data->__outbuf + (outerr - data->__outbuf);
                res = step_run(b, cd, data->__flags, consume_incomplete != 0, data->__statep,
                               inptrp, inend, &redo, taken_end);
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
