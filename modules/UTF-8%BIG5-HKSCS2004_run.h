// The run converter of UTF-8 to BIG5-HKSCS2004, internal to the module: what
// the binding registers (generic_iconv/run_converter.h gives the contract).
#ifndef MODULES_UTF_8_BIG5_HKSCS2004_RUN_H
#define MODULES_UTF_8_BIG5_HKSCS2004_RUN_H

#include "generic_iconv/run_converter.h"

#ifdef __cplusplus
extern "C" {
#endif

size_t utf8_big5hk_run(struct generic_iconv_state *st, const unsigned char **inbuf,
                       size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft,
                       unsigned stop1, unsigned stop2);

#ifdef __cplusplus
}
#endif

#endif
