// The one-shot harness: _icv_iconvstr with random flag words, input lengths
// (also ones that cut a character) and output room. Every result (value,
// errno, input left, bytes written) is compared with the reference
// converter's one-shot conversion (icvref::iconvstr). A fuzz target calls
// iconvstr::fuzz_one with the FuzzPair of its module.
//
// Layout of the fuzz input: four bytes of flags, one mode byte, two bytes
// that shorten the input length, two bytes of output room, then the text.
#ifndef FUZZ_ICONVSTR_HARNESS_H
#define FUZZ_ICONVSTR_HARNESS_H

#include "fuzz/icv_fuzz.h"

namespace icvfuzz {
namespace iconvstr {

inline int fuzz_one(const FuzzPair &pair, const uint8_t *data, size_t size)
{
    Bytes b{data, size};
    int flags = (int)b.u32();
    uint8_t mode = b.u8();
    unsigned trim = (unsigned)b.u8() << 8 | b.u8();
    unsigned room_word = (unsigned)b.u8() << 8 | b.u8();
    const std::vector<uint8_t> text = pair.make_text(b.p, b.n, mode & 2);
    size_t len = text.size() - trim % (text.size() + 1);
    size_t room = room_word % (len / 2 + 17);

    // Exact-size copies, so that AddressSanitizer sees any access outside
    // them; a canary byte stands in for a zero-size output array.
    uint8_t *in = static_cast<uint8_t *>(std::malloc(len ? len : 1));
    uint8_t *out = static_cast<uint8_t *>(std::malloc(room ? room : 1));
    std::vector<char> want(room + 1);
    ICV_CHECK(in && out);
    if (len)
        std::memcpy(in, text.data(), len);
    if (!room)
        out[0] = 0xCD;

    // mode bit 0: no input array, a flush of a private descriptor.
    const char *ip = (mode & 1) ? nullptr : reinterpret_cast<const char *>(in);
    constexpr int kSentinel = 12345;
    size_t inlen = len, outlen = room;
    errno = kSentinel;
    size_t r = _icv_iconvstr(ip, &inlen, reinterpret_cast<char *>(out), &outlen, flags);
    int e = errno;
    size_t want_inlen = len, want_outlen = room;
    int want_err = kSentinel;
    size_t want_r = icvref::iconvstr(pair.reference, ip, &want_inlen, want.data(), &want_outlen,
                                     flags, &want_err);

    ICV_CHECK(inlen <= len && outlen <= room);
    if (!room)
        ICV_CHECK(out[0] == 0xCD);
    ICV_CHECK(r == want_r);
    ICV_CHECK(e == want_err);
    ICV_CHECK(inlen == want_inlen);
    ICV_CHECK(outlen == want_outlen);
    ICV_CHECK(std::memcmp(out, want.data(), room - outlen) == 0);
    if (mode & 1)
        ICV_CHECK(r == 0 && inlen == len && outlen == room);
    std::free(in);
    std::free(out);
    return 0;
}

} // namespace iconvstr
} // namespace icvfuzz

#endif
