/* The C library's iconv(3) with the installed package and no environment
 * variable: iconv_open("BIG5-HKSCS2004", "UTF-8") and one string, for
 * system_test.sh. Exit status 0 when the bytes are the expected ones. */
#include <iconv.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    static const char text[] = "香港𨋢嘅";
    /* Big5-HKSCS: AD BB B4 E4 (Big5 proper), 9D F2 9D EF (HKSCS) */
    static const unsigned char want[] = {0xad, 0xbb, 0xb4, 0xe4, 0x9d, 0xf2, 0x9d, 0xef};
    iconv_t cd = iconv_open("BIG5-HKSCS2004", "UTF-8");
    if (cd == (iconv_t)-1) {
        perror("iconv_open(\"BIG5-HKSCS2004\", \"UTF-8\")");
        return 1;
    }
    char out[64];
    char *in = (char *)text, *o = out;
    size_t inleft = strlen(text), outleft = sizeof out;
    if (iconv(cd, &in, &inleft, &o, &outleft) == (size_t)-1
        || iconv(cd, NULL, NULL, &o, &outleft) == (size_t)-1) {
        perror("iconv");
        iconv_close(cd);
        return 1;
    }
    iconv_close(cd);
    size_t n = (size_t)(o - out);
    if (n != sizeof want || memcmp(out, want, n) != 0) {
        fprintf(stderr, "iconv gave");
        for (size_t i = 0; i < n; i++)
            fprintf(stderr, " %02x", (unsigned char)out[i]);
        fprintf(stderr, "\n");
        return 1;
    }
    printf("iconv_open(\"BIG5-HKSCS2004\", \"UTF-8\"): %zu bytes as expected\n", n);
    return 0;
}
