// The run converter of BIG5-HKSCS2004%UCS-4BE (big5hk_decode_run.h).
#include "modules/BIG5-HKSCS2004%UCS-4BE_run.h"

#include "modules/big5hk_decode_ucs4.h"

namespace {
constexpr const char *MODULE = "BIG5-HKSCS2004%UCS-4BE";
} // namespace

// The signature must stay that of generic_run_fn: the binding passes this function to icv_only_run
// as a template argument, and every open then stores it in the record.
extern "C" size_t big5hk_ucs4be_run(generic_iconv_state *st, const unsigned char **inbuf,
                                    size_t *inbytesleft, unsigned char **outbuf,
                                    size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    return big5hk_run::ucs4_run<true>(MODULE, st, inbuf, inbytesleft, outbuf, outbytesleft, stop1,
                                      stop2);
}

#ifdef ICV_TEST_RUN_PATHS
namespace {
// Takes the same template argument and module name as big5hk_ucs4be_run, so keep them in step.
const icv_run::path *chosen_path() { return big5hk_run::ucs4_path<true>(MODULE); }
} // namespace
ICV_RUN_PATH_TEST_ENTRIES((big5hk_run::paths<big5hk_run::ucs4_writer<true>>::list), chosen_path)
#endif
