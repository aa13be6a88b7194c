/* A gconv module that follows the bridge in tests: BIG5-HKSCS2004// to
   X-ICV-TEST-HEX//, each Big5 character (one byte below 0x80, else two)
   written as its bytes in hex digits. It converts whole characters only, as
   far as its output room goes, so that the step before it sees its output
   taken in part. */
#include <gconv.h>
#include <stddef.h>

/* The entry points the C library looks up in a gconv module. */
int gconv_init(struct __gconv_step *step);
void gconv_end(struct __gconv_step *step);
int gconv(struct __gconv_step *step, struct __gconv_step_data *data, const unsigned char **inptrp,
          const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
          int do_flush, int consume_incomplete);

int gconv_init(struct __gconv_step *step)
{
    step->__min_needed_from = 1;
    step->__max_needed_from = 2;
    step->__min_needed_to = 2;
    step->__max_needed_to = 4;
    step->__stateful = 0;
    return __GCONV_OK;
}

void gconv_end(struct __gconv_step *step) { (void)step; }

int gconv(struct __gconv_step *step, struct __gconv_step_data *data, const unsigned char **inptrp,
          const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
          int do_flush, int consume_incomplete)
{
    static const char digits[] = "0123456789ABCDEF";
    (void)step;
    (void)irreversible;
    (void)consume_incomplete;
    ++data->__invocation_counter;
    if (do_flush)
        return __GCONV_OK;
    unsigned char *out = outbufstart ? *outbufstart : data->__outbuf;
    const unsigned char *in = *inptrp;
    int status = __GCONV_EMPTY_INPUT;
    while (in < inend) {
        size_t len = in[0] < 0x80 ? 1 : 2;
        if ((size_t)(inend - in) < len) {
            status = __GCONV_INCOMPLETE_INPUT;
            break;
        }
        if ((size_t)(data->__outbufend - out) < 2 * len) {
            status = __GCONV_FULL_OUTPUT;
            break;
        }
        for (size_t i = 0; i < len; ++i) {
            *out++ = (unsigned char)digits[in[i] >> 4];
            *out++ = (unsigned char)digits[in[i] & 15];
        }
        in += len;
    }
    *inptrp = in;
    if (outbufstart)
        *outbufstart = out;
    else
        data->__outbuf = out;
    return status;
}
