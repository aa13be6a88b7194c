/* A program as a user of the installed libicv writes it: converts 香港𨋢嘅
 * from UCS-4BE to BIG5-HKSCS2004 and prints the module file that serves the
 * pair. Built with pkg-config or find_package(icv) by consumer_test.sh.
 * Exit status 0 when the bytes are the expected ones. */
#include <icv.h>
#include <stdio.h>
#include <string.h>

static int print_module(const char *fromcode, const char *tocode, const char *path, void *ctx)
{
    (void)ctx;
    if (strcmp(fromcode, "UCS-4BE") != 0 || strcmp(tocode, "BIG5-HKSCS2004") != 0)
        return 0;
    printf("module: %s\n", path);
    return 1;
}

int main(void)
{
    /* U+9999 U+6E2F U+282E2 U+5605 */
    static const unsigned char text[] = {0, 0, 0x99, 0x99, 0, 0, 0x6e, 0x2f,
                                         0, 2, 0x82, 0xe2, 0, 0, 0x56, 0x05};
    /* Big5-HKSCS: AD BB B4 E4 (Big5 proper), 9D F2 9D EF (HKSCS) */
    static const unsigned char want[] = {0xad, 0xbb, 0xb4, 0xe4, 0x9d, 0xf2, 0x9d, 0xef};
    char out[64];
    char *in = (char *)text, *o = out;
    size_t inleft = sizeof text, outleft = sizeof out;

    icv_t cd = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    if (cd == (icv_t)-1) {
        fprintf(stderr, "icv_open: %s\n", icv_strerror());
        return 1;
    }
    size_t r = icv_iconv(cd, &in, &inleft, &o, &outleft);
    if (r == (size_t)-1 || icv_iconv(cd, NULL, NULL, &o, &outleft) == (size_t)-1) {
        perror("icv_iconv");
        icv_close(cd);
        return 1;
    }
    icv_close(cd);
    size_t n = (size_t)(o - out);
    if (r != 0 || inleft != 0 || n != sizeof want || memcmp(out, want, n) != 0) {
        fprintf(stderr, "wrong result: %zu irreversible, %zu bytes left, output", r, inleft);
        for (size_t i = 0; i < n; i++)
            fprintf(stderr, " %02x", (unsigned char)out[i]);
        fprintf(stderr, "\n");
        return 1;
    }
    printf("converted: %zu bytes\n", n);
    return icv_list(print_module, NULL) == 1 ? 0 : 1;
}
