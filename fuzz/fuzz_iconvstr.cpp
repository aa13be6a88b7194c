// Fuzz target: one-shot conversion with _icv_iconvstr, random flag words,
// input lengths (also ones that cut a character) and output room. Every
// result is compared with a plain one-shot converter written from the
// documented behaviour: NUL ends the text unless IGNORE_NULL, refused values
// and an incomplete tail become "?" with REPLACE_INVALID and fail otherwise,
// every other flag bit is dropped, and output stops when the room is full.
//
// Layout of the fuzz input: four bytes of flags, one mode byte, two bytes
// that shorten the input length, two bytes of output room, then the text.
#include "fuzz/icv_fuzz.h"

using namespace icvfuzz;

namespace {

struct Expect {
    std::string out;
    size_t result; // (size_t)-1 on failure
    int err;
    size_t inleft;
};

Expect model_iconvstr(const uint8_t *in, size_t len, size_t room, int flags)
{
    Expect x{{}, 0, 0, len};
    size_t pos = 0, count = 0;
    int err = 0;
    while (pos < len && x.out.size() < room) {
        if (len - pos < 4) {
            if (!(flags & REPLACE_INVALID)) {
                err = EINVAL;
                break;
            }
            x.out.push_back('?');
            pos = len;
            break;
        }
        uint32_t v = be32(in + pos);
        if (v == 0xFEFF) {
            pos += 4;
            continue;
        }
        if (ucs4_invalid(v)) {
            if (!(flags & REPLACE_INVALID)) {
                err = EILSEQ;
                break;
            }
            x.out.push_back('?');
            pos += 4;
            continue;
        }
        if (v == 0) {
            if (!(flags & IGNORE_NULL))
                break; // the text ends in front of the NUL
            pos += 4;
            continue;
        }
        uint32_t code = big5_of(v);
        std::string c;
        if (code == 0)
            c = "?";
        else
            put_big5(c, code);
        if (x.out.size() + c.size() > room) {
            err = E2BIG;
            break;
        }
        x.out += c;
        if (code == 0)
            count += 4;
        pos += 4;
    }
    if (!err && pos < len && x.out.size() == room)
        err = E2BIG;
    x.inleft = len - pos;
    x.err = err;
    x.result = err ? (size_t)-1 : count;
    return x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes b{data, size};
    int flags = (int)b.u32();
    uint8_t mode = b.u8();
    unsigned trim = (unsigned)b.u8() << 8 | b.u8();
    unsigned room_word = (unsigned)b.u8() << 8 | b.u8();
    const std::vector<uint8_t> text = make_text(b.p, b.n, mode & 2);
    size_t len = text.size() - trim % (text.size() + 1);
    size_t room = room_word % (len / 2 + 17);

    uint8_t *in = static_cast<uint8_t *>(std::malloc(len ? len : 1));
    uint8_t *out = static_cast<uint8_t *>(std::malloc(room ? room : 1));
    ICV_CHECK(in && out);
    if (len)
        std::memcpy(in, text.data(), len);
    if (!room)
        out[0] = 0xCD;

    size_t inlen = len, outlen = room;
    if (mode & 1) {
        // No input array: a flush of a private descriptor, nothing to do.
        size_t r = _icv_iconvstr(nullptr, &inlen, reinterpret_cast<char *>(out), &outlen, flags);
        ICV_CHECK(r == 0 && inlen == len && outlen == room);
    } else {
        errno = 0;
        size_t r = _icv_iconvstr(reinterpret_cast<const char *>(in), &inlen,
                                 reinterpret_cast<char *>(out), &outlen, flags);
        int e = errno;
        ICV_CHECK(inlen <= len && outlen <= room);
        if (!room)
            ICV_CHECK(out[0] == 0xCD);
        const Expect x = model_iconvstr(in, len, room, flags);
        ICV_CHECK(r == x.result);
        if (r == (size_t)-1)
            ICV_CHECK(e == x.err);
        ICV_CHECK(inlen == x.inleft);
        ICV_CHECK(room - outlen == x.out.size());
        ICV_CHECK(std::memcmp(out, x.out.data(), x.out.size()) == 0);
    }
    std::free(in);
    std::free(out);
    return 0;
}
