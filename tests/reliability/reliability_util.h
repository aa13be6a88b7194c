// Helpers shared by the reliability tests: deterministic mixed texts and a
// caller that feeds a descriptor in small pieces.
#ifndef TESTS_RELIABILITY_UTIL_H
#define TESTS_RELIABILITY_UTIL_H

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

namespace reltest {

// Small deterministic generator (64-bit LCG), the same on every platform.
struct Lcg {
    uint64_t s;
    explicit Lcg(uint64_t seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(s >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// UCS-4BE text of n characters: mostly table characters and ASCII, with
// characters the table lacks, Thai letters the translit_thai library
// transliterates, byte-order marks and refused values mixed in.
inline std::string mixed_text(uint64_t seed, size_t n)
{
    auto tab = static_cast<const ucs4_big5hk_entry *>(icv_test_module_symbol("unicode_big5hk_tab"));
    Lcg g(seed);
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < n; ++i) {
        uint32_t k = g.below(100);
        uint32_t c;
        if (k < 45)
            c = tab[g.below(UNICODE_BIG5HK_TAB_LEN)].ucs4;
        else if (k < 75)
            c = 0x20 + g.below(0x5F);
        else if (k < 85)
            c = 0x0E01 + g.below(0x5B);
        else if (k < 90)
            c = 0x0300 + g.below(0x70); // combining marks: none in the table
        else if (k < 93)
            c = 0x200B;
        else if (k < 96)
            c = 0xFEFF;
        else if (k < 98)
            c = 0xD800 + g.below(0x800);
        else
            c = 0x30000 + g.below(0x1000);
        cps.push_back(c);
    }
    return icvtest::ucs4be(cps);
}

// What one caller got from a text: the output and a record of results.
struct Outcome {
    std::string out;
    std::string log; // per call: result or errno
    bool operator==(const Outcome &o) const { return out == o.out && log == o.log; }
};

// Feeds text to cd in pieces of 1 to 29 bytes with 1 to 40 bytes of output
// room, as the generator seeded with seed decides, skipping refused
// characters and carrying incomplete ones; every 7th call changes a flag
// through _icv_iconvctl. Ends with a flush.
inline Outcome feed_in_pieces(void *cd, const std::string &text, uint64_t seed)
{
    const icv_module *m = icv_test_module();
    Lcg g(seed);
    Outcome o;
    size_t pos = 0, limit = 0;
    unsigned calls = 0;
    while (pos < text.size()) {
        limit = std::min(text.size(), std::max(limit, pos) + 1 + g.below(29));
        size_t room = 1 + g.below(40);
        size_t avail = limit - pos;
        std::unique_ptr<char[]> in(new char[avail]), out(new char[room]);
        std::memcpy(in.get(), text.data() + pos, avail);
        const char *ip = in.get();
        char *op = out.get();
        size_t il = avail, ol = room;
        size_t r = m->iconv(cd, &ip, &il, &op, &ol);
        int e = errno;
        o.out.append(out.get(), (size_t)(op - out.get()));
        pos += (size_t)(ip - in.get());
        o.log += r == (size_t)-1 ? "e" + std::to_string(e) + " " : std::to_string(r) + " ";
        if (r == (size_t)-1 && e == EILSEQ)
            pos += 4;
        if (r == (size_t)-1 && e == EINVAL && limit == text.size())
            break;
        if (++calls % 7 == 0) {
            int a = (int)(calls / 7 % 2);
            switch (calls / 7 % 3) {
            case 0:
                m->iconvctl(cd, SET_TRANSLITERATE, &a);
                break;
            case 1:
                m->iconvctl(cd, SET_DISCARD, &a);
                break;
            default: {
                int f = 0;
                m->iconvctl(cd, GET_FLAGS, &f);
                f ^= (int)NON_ID_REPLACE_HEX;
                m->iconvctl(cd, SET_FLAGS, &f);
            }
            }
        }
    }
    char tail[64];
    char *op = tail;
    size_t ol = sizeof tail;
    o.log += std::to_string(m->iconv(cd, nullptr, nullptr, &op, &ol));
    o.out.append(tail, (size_t)(op - tail));
    return o;
}

} // namespace reltest

#endif
