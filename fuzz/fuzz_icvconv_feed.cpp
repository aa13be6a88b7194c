// Fuzz target: icvconv's feeding of the module (icvconv/icvconv_feed.cpp
// and the converter around it), in-process on the built modules. A random
// text in a random input codeset, with a random option, is converted once
// in one read of the whole text and once with a random --buffer-size and
// reads of random sizes below it (a slow pipe): the output, the messages
// and the exit status must be the same.
//
// Input: byte 0 the input codeset, byte 1 the option, byte 2 the target,
// byte 3 the buffer size (0: the default 64 KiB, else 1 to 255), bytes 4 to
// 11 the seed of the read sizes; the rest is the text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/support/icvconv_inprocess.h"

#ifndef ICV_FUZZ_MODULE_DIR
#error "ICV_FUZZ_MODULE_DIR must name the built module folder"
#endif

namespace {

const char *const inputs[] = {"UTF-8",          "UTF-16LE",      "UTF-16BE", "UTF-16",
                              "UCS-4LE",        "UCS-4BE",       "GB18030",  "BIG5-HKSCS2004",
                              "BIG5-HKSCS2008", "BIG5-HKSCS2001"};
// Targets of Unicode input, and of Big5-HKSCS input.
const char *const to_big5[] = {"BIG5-HKSCS2004", "BIG5-HKSCS2008", "BIG5-HKSCS2001"};
const char *const from_big5[] = {"UTF-8",          "UTF-16",         "UCS-4LE",
                                 "BIG5-HKSCS2008", "BIG5-HKSCS2004", "BIG5-HKSCS2001"};
// The options that decide what becomes of invalid input and of characters
// without a counterpart (--transliterate is left out: its warning is said
// once a process).
const char *const options[] = {"",
                               "-c",
                               "--discard-invalid",
                               "--replace-invalid",
                               "--hex-invalid",
                               "--replace-unmapped",
                               "--discard-unmapped",
                               "--hex-unmapped",
                               "--restore-hex"};

struct Rng {
    uint64_t s;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

size_t random_read(void *ctx, size_t asked, size_t)
{
    Rng &r = *static_cast<Rng *>(ctx);
    // Mostly short reads, now and then the whole buffer.
    uint64_t v = r.next();
    return (v & 3) == 0 ? asked : 1 + static_cast<size_t>((v >> 8) % asked);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("ICV_MODULE_PATH", ICV_FUZZ_MODULE_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    setenv("ICV_MODULE_PATH", ICV_FUZZ_MODULE_DIR, 1);
    const char *from = inputs[data[0] % (sizeof inputs / sizeof *inputs)];
    const char *option = options[data[1] % (sizeof options / sizeof *options)];
    bool big5_in = strncmp(from, "BIG5", 4) == 0;
    const char *to = big5_in ? from_big5[data[2] % (sizeof from_big5 / sizeof *from_big5)]
                             : to_big5[data[2] % (sizeof to_big5 / sizeof *to_big5)];
    if (strcmp(from, to) == 0)
        to = "UTF-8";
    size_t bufsize = data[3] == 0 ? 65536 : data[3];
    Rng rng{0};
    memcpy(&rng.s, data + 4, 8);
    rng.s |= 1;
    const std::string text(reinterpret_cast<const char *>(data) + 12, size - 12);

    std::vector<std::string> args;
    if (*option != '\0')
        args.push_back(option);
    args.insert(args.end(), {"-f", from, "-t", to});
    std::vector<std::string> whole = args, pieces = args;
    whole.push_back("--buffer-size=" + std::to_string(text.size() > 0 ? text.size() : 1));
    pieces.push_back("--buffer-size=" + std::to_string(bufsize));

    icvconv_test::RunResult one = icvconv_test::run_icvconv(whole, text);
    icvconv_test::RunResult many = icvconv_test::run_icvconv(pieces, text, random_read, &rng);
    ICV_CHECK(one.status == 0 || one.status == 1 || one.status == icvconv::EXIT_USAGE);
    ICV_CHECK(many.status == one.status);
    ICV_CHECK(many.err == one.err);
    ICV_CHECK(many.out == one.out);
    // A run that failed said why; one that succeeded said nothing.
    ICV_CHECK((one.status == 0) == one.err.empty());
    return 0;
}
