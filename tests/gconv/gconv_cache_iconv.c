/* A plain iconv(3) user: converts standard input from FROM to TO onto
 * standard output, handing the input over CHUNK bytes at a time (0: all at
 * once) into an output buffer of ROOM bytes, and flushes at the end.
 * Exit status 0 on success; 1 at invalid or incomplete input, with the byte
 * offset on standard error; 2 when the conversion cannot be opened or the
 * C library reports anything else; 3 when ROOM is too small for the next
 * character.
 * Usage: gconv_cache_iconv FROM TO [CHUNK [ROOM]]
 *        gconv_cache_iconv --modules FROM TO [CHUNK [ROOM]]   (the same,
 *        then, instead of the output, the names of our pair modules that
 *        the process has mapped, "FROM%TO.so", one a line: which steps the C
 *        library took)
 *        gconv_cache_iconv --translit-path   (where modules of this
 *        architecture look for the transliteration library) */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/icv_module.h"

static char *read_all(size_t *len)
{
    size_t cap = 1 << 16, n = 0;
    char *buf = malloc(cap);
    size_t got;
    while (buf != NULL && (got = fread(buf + n, 1, cap - n, stdin)) > 0) {
        n += got;
        if (n == cap) {
            char *bigger = realloc(buf, cap *= 2);
            if (bigger == NULL)
                free(buf);
            buf = bigger;
        }
    }
    *len = n;
    return buf;
}

/* Names of the mapped files with a '%' in their name, each once. */
static int print_modules(void)
{
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == NULL)
        return 2;
    char line[4096], seen[8192] = "";
    while (fgets(line, sizeof line, maps) != NULL) {
        char *name = strrchr(line, '/');
        if (name == NULL || strchr(name, '%') == NULL)
            continue;
        name[strcspn(name, "\n")] = '\0';
        if (strstr(seen, name) != NULL || strlen(seen) + strlen(name) + 1 >= sizeof seen)
            continue;
        strcat(seen, name);
        puts(name + 1);
    }
    fclose(maps);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--translit-path") == 0)
        return puts(TRANSLIT_LIB_PATH) < 0;
    int modules = 0;
    if (argc > 1 && strcmp(argv[1], "--modules") == 0) {
        modules = 1;
        --argc;
        ++argv;
    }
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: %s FROM TO [CHUNK [ROOM]]\n", argv[0]);
        return 2;
    }
    const size_t chunk = argc > 3 ? strtoul(argv[3], NULL, 10) : 0;
    const size_t room = argc > 4 ? strtoul(argv[4], NULL, 10) : 4096;
    iconv_t cd = iconv_open(argv[2], argv[1]);
    if (cd == (iconv_t)-1) {
        fprintf(stderr, "iconv_open(%s, %s): %s\n", argv[2], argv[1], strerror(errno));
        return 2;
    }
    size_t n;
    char *buf = read_all(&n);
    char *outbuf = malloc(room + 1);
    if (buf == NULL || outbuf == NULL)
        return 2;

    /* limit: how much of the input has been handed over; it grows when
     * everything handed over is consumed, or at an incomplete character. */
    size_t pos = 0, limit = 0;
    int grow = 1;
    for (;;) {
        const int flush = pos == n;
        if (!flush && grow)
            limit = chunk == 0 || n - limit < chunk ? n : limit + chunk;
        char *in = buf + pos;
        size_t inleft = limit - pos;
        char *out = outbuf;
        size_t outleft = room;
        size_t r =
            flush ? iconv(cd, NULL, NULL, &out, &outleft) : iconv(cd, &in, &inleft, &out, &outleft);
        const int err = r == (size_t)-1 ? errno : 0;
        if (!modules)
            fwrite(outbuf, 1, room - outleft, stdout);
        const int progress = in != buf + pos || outleft != room;
        pos = (size_t)(in - buf);
        grow = 0;
        if (err == 0) {
            if (flush)
                break;
            grow = 1;
        } else if (err == E2BIG) {
            if (!progress) {
                fprintf(stderr, "no room for the character at byte offset %zu\n", pos);
                return 3;
            }
        } else if (err == EINVAL && limit < n) {
            grow = 1;
        } else {
            fprintf(stderr, "%s at byte offset %zu\n",
                    err == EILSEQ   ? "illegal input"
                    : err == EINVAL ? "incomplete character"
                                    : strerror(err),
                    pos);
            return err == EILSEQ || err == EINVAL ? 1 : 2;
        }
    }
    if (modules && print_modules() != 0)
        return 2;
    iconv_close(cd);
    free(buf);
    free(outbuf);
    return fflush(stdout) == 0 ? 0 : 2;
}
