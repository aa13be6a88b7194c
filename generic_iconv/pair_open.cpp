// The one open of every module: a conversion descriptor built from the
// pair's record (icv_pair.h).
#include <errno.h>
#include <stdlib.h>

#include "generic_iconv/icv_pair.h"

extern "C" void *icv_pair_open(const icv_pair *pair)
{
    generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof(generic_iconv_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = pair->from;
    st->to_enc = pair->to;
    st->compose_tab = pair->compose_tab;
    st->compose_tab_len = pair->compose_tab_len;
    st->compose_mode = pair->compose_mode;
    st->legacy_tab = pair->legacy_tab;
    st->legacy_tab_len = pair->legacy_tab_len;
    st->legacy_mode = pair->legacy_mode;
#ifndef ICV_NO_RUN_CONVERTER
    // A test build without run converters (ICV_NO_RUN_CONVERTER) leaves the
    // field NULL: the engine's loop then converts every character itself.
    if (pair->run_converter != NULL) {
        st->run_converter = pair->run_converter();
        st->run_stops_at_sequences = pair->run_stops_at_sequences;
    }
#endif
    if (_generic_iconv_open(st) == 1)
        return st;
    _icv_close(st); // releases what initialisation obtained; errno kept
    return (void *)-1;
}
