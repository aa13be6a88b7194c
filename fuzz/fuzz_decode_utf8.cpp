// Fuzz target of BIG5-HKSCS2004%UTF-8: the first byte chooses the harness, a
// stream conversion (stream_harness.h) or a one-shot conversion
// (iconvstr_harness.h); the rest is that harness's input. The codeset pair
// is in big5hk_decode.h.
#include "fuzz/big5hk_decode.h"
#include "fuzz/iconvstr_harness.h"
#include "fuzz/stream_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const icvfuzz::FuzzPair &pair = icvfuzz::big5hk_utf8();
    if (data[0] & 1)
        return icvfuzz::iconvstr::fuzz_one(pair, data + 1, size - 1);
    return icvfuzz::stream::fuzz_one(pair, data + 1, size - 1);
}
