// Fuzz target: one-shot conversion of UCS-4BE%BIG5-HKSCS2004 with
// _icv_iconvstr (iconvstr_harness.h).
#include "fuzz/iconvstr_harness.h"
#include "fuzz/ucs4be_big5hk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return icvfuzz::iconvstr::fuzz_one(icvfuzz::ucs4be_big5hk(), data, size);
}
