// The binding of the codeset pair UTF-8 to BIG5-HKSCS2004, the whole 2004
// edition. The four Big5 codes that stand for a letter and a combining mark
// (8862, 8864, 88A3, 88A5) are reached through the engine's composition
// reader: the table of the four sequences is bound in reading mode, so
// U+00CA U+0304 reads as one composite source code, which the target maps
// to its code. The private-use code points the designed table has for them
// convert too.
#include <errno.h>
#include <stdlib.h>

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/UTF-8%BIG5-HKSCS2004_run.h"

extern "C" void *_icv_open(const char *unused)
{
    (void)unused; // the framework's argument is not read
    generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof(generic_iconv_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = &utf8_desc;
    st->to_enc = &big5hk_edition_writer_desc;
    st->compose_tab = big5hk_compose_tab;
    st->compose_tab_len = BIG5HK_COMPOSE_TAB_LEN;
    st->compose_mode = 0; // reading mode
    // The engine runs it while no letter of a sequence is held; it stops in
    // front of every letter that may begin one.
    st->run_converter = utf8_big5hk_run;
    st->run_stops_at_sequences = 1;
    if (_generic_iconv_open(st) == 1)
        return st;
    _icv_close(st); // releases what initialisation obtained; errno kept
    return (void *)-1;
}
