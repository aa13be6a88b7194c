// The run converters of UCS-4BE to BIG5-HKSCS2004, internal to the module:
// what the binding registers (generic_iconv/run_converter.h gives the
// contract), chosen among the paths this build has by what the CPU offers.
#ifndef MODULES_UCS_4BE_BIG5_HKSCS2004_RUN_H
#define MODULES_UCS_4BE_BIG5_HKSCS2004_RUN_H

#include "generic_iconv/run_converter.h"

#ifdef __cplusplus
extern "C" {
#endif

// The best path for this CPU, chosen at the first call and kept. In a test
// build of the module (ICV_TEST_RUN_PATHS) the environment variable
// ICV_TEST_RUN_PATH, when set, names the path instead ("avx512", "avx2",
// "sse2", "scalar"); a name the build or the CPU lacks aborts the process
// (modules/run_paths.h).
generic_run_fn ucs4be_big5hk_run_converter(void);

#ifdef __cplusplus
}
#endif

#endif
