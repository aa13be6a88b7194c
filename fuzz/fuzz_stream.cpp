// Fuzz target: stream conversion of UCS-4BE%BIG5-HKSCS2004 (stream_harness.h).
#include "fuzz/stream_harness.h"
#include "fuzz/ucs4be_big5hk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return icvfuzz::stream::fuzz_one(icvfuzz::ucs4be_big5hk(), data, size);
}
