// The binding of BIG5-HKSCS2004 to UCS-4BE: the whole 2004 edition decoded
// to big-endian UCS-4. The four codes of a letter and a combining mark come
// out as two code points each, through the engine's composition support in
// expansion mode.
#include <errno.h>
#include <stdlib.h>

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_read.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/BIG5-HKSCS2004%UCS-4BE_run.h"

extern "C" void *_icv_open(const char *unused)
{
    (void)unused; // the framework's argument is not read
    generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof(generic_iconv_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = &big5hk_read_desc;
    st->to_enc = &ucs4be_desc;
    st->compose_tab = big5hk_compose_tab;
    st->compose_tab_len = BIG5HK_COMPOSE_TAB_LEN;
    st->compose_mode = 1; // expansion: composite codes become their two code points
    st->run_converter = big5hk_ucs4be_run;
    if (_generic_iconv_open(st) == 1)
        return st;
    _icv_close(st); // releases what initialisation obtained; errno kept
    return (void *)-1;
}
