/* Converts in a loop until a stop file appears, for install_replace_test.sh:
 * one descriptor is held open for the whole run (the module stays mapped)
 * and one is opened and closed in every round, while the installation the
 * program runs from is installed over. Any wrong result ends the run with
 * status 1; a library rewritten in place under it would crash it.
 * Usage: convert_loop STOP_FILE */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <icv.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "stop_loop.h"

/* U+9999 U+6E2F U+282E2 U+5605 and their Big5-HKSCS bytes */
/* Not const: icv_iconv takes the input as char **, as iconv(3) does. */
static unsigned char text[] = {0, 0, 0x99, 0x99, 0, 0, 0x6e, 0x2f,
                               0, 2, 0x82, 0xe2, 0, 0, 0x56, 0x05};
static const unsigned char want[] = {0xad, 0xbb, 0xb4, 0xe4, 0x9d, 0xf2, 0x9d, 0xef};

static int convert(icv_t cd)
{
    char out[64];
    char *in = (char *)text, *o = out;
    size_t inleft = sizeof text, outleft = sizeof out;
    if (icv_iconv(cd, &in, &inleft, &o, &outleft) != 0
        || icv_iconv(cd, NULL, NULL, &o, &outleft) != 0)
        return 0;
    return (size_t)(o - out) == sizeof want && memcmp(out, want, sizeof want) == 0;
}

static icv_t held;

static int one_round(unsigned long round)
{
    icv_t fresh = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    if (fresh == (icv_t)-1) {
        fprintf(stderr, "convert_loop: round %lu: icv_open: %s\n", round, icv_strerror());
        return 0;
    }
    int ok = convert(held) && convert(fresh);
    icv_close(fresh);
    if (!ok)
        fprintf(stderr, "convert_loop: round %lu: wrong conversion\n", round);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: convert_loop STOP_FILE\n");
        return 2;
    }
    Dl_info info;
    if (dladdr((void *)&icv_open, &info) == 0 || info.dli_fname == NULL) {
        fprintf(stderr, "convert_loop: dladdr failed\n");
        return 1;
    }
    printf("libicv: %s\n", info.dli_fname);

    held = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    if (held == (icv_t)-1) {
        fprintf(stderr, "convert_loop: icv_open: %s\n", icv_strerror());
        return 1;
    }
    int status = stop_loop("convert_loop", argv[1], one_round);
    icv_close(held);
    return status;
}
