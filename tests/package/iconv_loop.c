/* Converts through the C library's iconv(3) in a loop until a stop file
 * appears, for system_test.sh while packages are upgraded and downgraded
 * under it: one descriptor each way is held for the whole run (the bridge
 * and its modules stay mapped), and one pair is opened and closed in every
 * round (the module cache is read again, the files are opened again). Any
 * wrong result ends the run with status 1.
 * Usage: iconv_loop STOP_FILE */
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "stop_loop.h"

/* 香港𨋢嘅 in UTF-8 and in Big5-HKSCS: AD BB B4 E4 (Big5), 9D F2 9D EF (HKSCS) */
static const char utf8[] = "香港𨋢嘅";
static const char big5[] = "\xad\xbb\xb4\xe4\x9d\xf2\x9d\xef";

static int convert(iconv_t cd, const char *from, const char *want)
{
    char out[64];
    char *in = (char *)from, *o = out;
    size_t inleft = strlen(from), outleft = sizeof out;
    if (iconv(cd, &in, &inleft, &o, &outleft) == (size_t)-1
        || iconv(cd, NULL, NULL, &o, &outleft) == (size_t)-1)
        return 0;
    return (size_t)(o - out) == strlen(want) && memcmp(out, want, strlen(want)) == 0;
}

static int round_trip(iconv_t to, iconv_t back)
{
    return convert(to, utf8, big5) && convert(back, big5, utf8);
}

static iconv_t to, back;

static int one_round(unsigned long round)
{
    if (!round_trip(to, back)) {
        fprintf(stderr, "iconv_loop: round %lu: wrong conversion with the held descriptors\n",
                round);
        return 0;
    }
    iconv_t fresh_to = iconv_open("BIG5-HKSCS2004", "UTF-8");
    iconv_t fresh_back = iconv_open("UTF-8", "BIG5-HKSCS2004");
    if (fresh_to == (iconv_t)-1 || fresh_back == (iconv_t)-1) {
        fprintf(stderr, "iconv_loop: round %lu: iconv_open: %s\n", round, strerror(errno));
        return 0;
    }
    int ok = round_trip(fresh_to, fresh_back);
    iconv_close(fresh_to);
    iconv_close(fresh_back);
    if (!ok)
        fprintf(stderr, "iconv_loop: round %lu: wrong conversion with new descriptors\n", round);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: iconv_loop STOP_FILE\n");
        return 2;
    }
    to = iconv_open("BIG5-HKSCS2004", "UTF-8");
    back = iconv_open("UTF-8", "BIG5-HKSCS2004");
    if (to == (iconv_t)-1 || back == (iconv_t)-1) {
        perror("iconv_loop: iconv_open");
        return 1;
    }
    int status = stop_loop("iconv_loop", argv[1], one_round);
    iconv_close(to);
    iconv_close(back);
    return status;
}
