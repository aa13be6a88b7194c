// 1,000 open/convert/close cycles through the bridge in each direction, for
// the leak check
// (run under valgrind, or LeakSanitizer in the address-sanitizer build).
// Each encoding cycle uses a different flag set in turn, so that descriptors
// of all kinds are created and released; exits non-zero on a wrong result.
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

int main()
{
    // 中 嘅 ☃ U+FEFF 𨋢 and ASCII.
    static const char text[] = "a\xe4\xb8\xad\xe5\x98\x85\xe2\x98\x83\xef\xbb\xbf\xf0\xa8\x8b\xa2z";
    static const char *const targets[] = {"BIG5-HKSCS2004", "BIG5-HKSCS2004//TRANSLIT",
                                          "BIG5-HKSCS2004//IGNORE"};
    char first[3][32];
    size_t first_len[3] = {0, 0, 0};
    for (int i = 0; i < 1000; ++i) {
        int k = i % 3;
        iconv_t cd = iconv_open(targets[k], "UTF-8");
        if (cd == (iconv_t)-1) {
            perror("iconv_open");
            return 1;
        }
        char *ip = const_cast<char *>(text);
        size_t il = sizeof text - 1;
        char out[32];
        char *op = out;
        size_t ol = sizeof out;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        // The snowman has no counterpart and no transliteration: without a
        // suffix the conversion stops in front of it (after "a中嘅"),
        // //TRANSLIT writes "?" for it, and under //IGNORE everything is
        // consumed and EILSEQ reported at the end.
        const bool fails = k != 1;
        size_t stop = k == 0 ? sizeof text - 1 - 7 : 0;
        if ((r == (size_t)-1) != fails || (fails && errno != EILSEQ) || il != stop) {
            fprintf(stderr, "cycle %d (%s): iconv returned %zd, %zu bytes left: %s\n", i,
                    targets[k], (ssize_t)r, il, strerror(errno));
            return 1;
        }
        size_t n = (size_t)(op - out);
        if (i < 3) {
            memcpy(first[k], out, n);
            first_len[k] = n;
        } else if (n != first_len[k] || memcmp(out, first[k], n) != 0) {
            fprintf(stderr, "cycle %d: output differs from the first of its kind\n", i);
            return 1;
        }
        iconv_close(cd);
    }
    // The decoding direction: a Big5-HKSCS text with one of the codes of
    // two code points and an invalid byte, skipped under //IGNORE.
    static const char big5[] = "a\xa4\x40\x88\x62\x9d\xf2\x80z";
    static const char want[] = "a\xe4\xb8\x80\xc3\x8a\xcc\x84\xf0\xa8\x8b\xa2z";
    for (int i = 0; i < 1000; ++i) {
        iconv_t cd = iconv_open("UTF-8//IGNORE", "BIG5-HKSCS2004");
        if (cd == (iconv_t)-1) {
            perror("iconv_open");
            return 1;
        }
        char *ip = const_cast<char *>(big5);
        size_t il = sizeof big5 - 1;
        char out[32];
        char *op = out;
        size_t ol = sizeof out;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        if (r != (size_t)-1 || errno != EILSEQ || il != 0 || (size_t)(op - out) != sizeof want - 1
            || memcmp(out, want, sizeof want - 1) != 0) {
            fprintf(stderr, "decoding cycle %d: iconv returned %zd, %zu bytes left: %s\n", i,
                    (ssize_t)r, il, strerror(errno));
            return 1;
        }
        iconv_close(cd);
    }
    return 0;
}
