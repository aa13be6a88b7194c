// The run converter of BIG5-HKSCS2004%UCS-4LE, internal to the module.
#ifndef MODULES_BIG5_HKSCS2004_UCS_4LE_RUN_H
#define MODULES_BIG5_HKSCS2004_UCS_4LE_RUN_H

#include "generic_iconv/generic_iconv.h"

extern "C" size_t big5hk_ucs4le_run(generic_iconv_state *st, const unsigned char **inbuf,
                                    size_t *inbytesleft, unsigned char **outbuf,
                                    size_t *outbytesleft, unsigned stop1, unsigned stop2);

#endif
