// The run converters of UCS-4BE to BIG5-HKSCS2004, internal to the module:
// what the binding registers (generic_iconv/run_converter.h gives the
// contract), chosen among the paths this build has by what the CPU offers.
#ifndef MODULES_UCS_4BE_BIG5_HKSCS2004_RUN_H
#define MODULES_UCS_4BE_BIG5_HKSCS2004_RUN_H

#include "generic_iconv/icv_module.h"
#include "generic_iconv/run_converter.h"

#ifdef __cplusplus
extern "C" {
#endif

// The best path for this CPU, chosen at the first call and kept. In a test
// build of the module (ICV_TEST_RUN_PATHS) the environment variable
// ICV_TEST_RUN_PATH, when set, names the path instead ("avx512", "avx2",
// "sse2", "scalar"); a name the build or the CPU lacks aborts the process.
generic_run_fn ucs4be_big5hk_run_converter(void);

#ifdef ICV_TEST_RUN_PATHS
// Test builds only, exported there: the name of the path the binding
// registers, and whether this CPU can run a path of the build: "" when it
// can, what it lacks when it cannot ("AVX2"), NULL for a name the build has
// no path of.
ICV_EXPORT const char *_icv_test_run_path(void);
ICV_EXPORT const char *_icv_test_run_path_lacks(const char *name);
#endif

#ifdef __cplusplus
}
#endif

#endif
