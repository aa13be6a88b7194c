// The binding of this module's codeset pair: UCS-4BE to BIG5-HKSCS2004. Every
// open of a descriptor (_icv_open_attr and _icv_iconvstr open through
// _icv_open) binds the two encodings and registers the pair's run converter.
#include <errno.h>
#include <stdlib.h>

#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/generic_iconv.h"
#ifndef ICV_NO_RUN_CONVERTER
#include "modules/UCS-4BE%BIG5-HKSCS2004_run.h"
#endif

extern "C" void *_icv_open(const char *unused)
{
    (void)unused; // the framework's argument is not read
    generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof(generic_iconv_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = &ucs4be_desc;
    st->to_enc = &big5hk_desc;
#ifndef ICV_NO_RUN_CONVERTER
    // A test build without the run unit (ICV_NO_RUN_CONVERTER) leaves it
    // NULL: the engine's loop then converts every character itself.
    st->run_converter = ucs4be_big5hk_run_converter();
#endif
    if (_generic_iconv_open(st) == 1)
        return st;
    _icv_close(st); // releases what initialisation obtained; errno kept
    return (void *)-1;
}
