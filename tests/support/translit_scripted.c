/* A transliteration library whose answers the test scripts: "transliterate"
 * gives whatever answer the test last chose with stub_translit_answer, and
 * remembers what it was asked. The test reaches the setter by dlopen-ing the
 * library by path, which returns the handle the module got through the
 * redirected path. */
#include <stddef.h>
#include <string.h>

#include "translit_lib.h"

#define OUT_UNITS 11 /* room the caller gives */

/* What the test calls through dlsym. */
TRANSLIT_EXPORT void stub_translit_answer(int result, const unsigned *values, size_t n_values,
                                          size_t reported_bytes, int sets_count);
TRANSLIT_EXPORT int stub_translit_calls(void);
TRANSLIT_EXPORT size_t stub_translit_asked(unsigned *out, size_t room);

static int answer_result;
static unsigned answer_values[OUT_UNITS];
static size_t answer_count;   /* values written to out */
static size_t answer_bytes;   /* byte count reported */
static int answer_sets_count; /* 0: the count is left as the caller had it */

static unsigned asked[8];
static size_t asked_len;
static int calls;

/* The next answers: result, values (at most 11 are written), the byte count
 * to report, and whether to report it at all. */
TRANSLIT_EXPORT void stub_translit_answer(int result, const unsigned *values, size_t n_values,
                                          size_t reported_bytes, int sets_count)
{
    answer_result = result;
    answer_count = n_values < OUT_UNITS ? n_values : OUT_UNITS;
    if (answer_count)
        memcpy(answer_values, values, answer_count * sizeof(unsigned));
    answer_bytes = reported_bytes;
    answer_sets_count = sets_count;
    calls = 0;
    asked_len = 0;
}

TRANSLIT_EXPORT int stub_translit_calls(void) { return calls; }

/* The code points of the last call; returns their length in bytes. */
TRANSLIT_EXPORT size_t stub_translit_asked(unsigned *out, size_t room)
{
    size_t n = asked_len / sizeof(unsigned);
    if (n > room)
        n = room;
    memcpy(out, asked, n * sizeof(unsigned));
    return asked_len;
}

TRANSLIT_EXPORT int transliterate(unsigned *out, size_t *out_len, const unsigned *ucs4,
                                  size_t ucs4_len)
{
    calls++;
    asked_len = ucs4_len;
    if (ucs4_len <= sizeof asked)
        memcpy(asked, ucs4, ucs4_len);
    if (answer_result == 0)
        return 0;
    if (answer_count)
        memcpy(out, answer_values, answer_count * sizeof(unsigned));
    if (answer_sets_count)
        *out_len = answer_bytes;
    return answer_result;
}
