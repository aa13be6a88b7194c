/* The loop of the programs that convert while an installation changes under
 * them (convert_loop, iconv_loop): says "running", calls ROUND until
 * STOP_FILE appears (at most 600,000 rounds, about ten minutes, in case it
 * never comes), a millisecond apart, and prints the number of rounds.
 * ROUND returns 0 after printing what went wrong. The loop's result is the
 * program's exit status. */
#ifndef ICV_TESTS_PACKAGE_STOP_LOOP_H
#define ICV_TESTS_PACKAGE_STOP_LOOP_H

#include <stdio.h>
#include <unistd.h>

static int stop_loop(const char *name, const char *stop_file, int (*round)(unsigned long))
{
    printf("running\n");
    fflush(stdout);
    unsigned long rounds = 0;
    for (; access(stop_file, F_OK) != 0; rounds++) {
        if (rounds == 600000) {
            fprintf(stderr, "%s: no stop file after %lu rounds\n", name, rounds);
            return 1;
        }
        if (!round(rounds))
            return 1;
        usleep(1000);
    }
    printf("rounds: %lu\n", rounds);
    return 0;
}

#endif
