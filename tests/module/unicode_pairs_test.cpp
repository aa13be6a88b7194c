// The pairs of one encoding with each Unicode encoding agree: every scalar
// value (and the four letter-and-mark sequences) converts from UCS-4LE, ...
// to the bytes UTF-8%BIG5-HKSCS2004 gives for it, and every code of the
// edition converts to UCS-4LE, ... as BIG5-HKSCS2004%UCS-4BE decodes it;
// the same for BIG5-HKSCS2008.
// The test encodes the Unicode side itself, independently of the modules.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/icv_module.h"

namespace {

using cps = std::vector<uint32_t>;

// A module of the build's module folder, by its pair's name.
struct module {
    icv_module_open_t *open;
    icv_module_iconv_t *iconv;
    icv_module_close_t *close;
};

const module &load(const std::string &pair)
{
    static std::vector<std::pair<std::string, module>> loaded;
    for (const auto &m : loaded)
        if (m.first == pair)
            return m.second;
    const std::string file = std::string(ICV_MODULE_DIR) + "/" + pair + ".so";
    void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == NULL) {
        ADD_FAILURE() << "cannot load " << file << ": " << dlerror();
        abort();
    }
    module m = {(icv_module_open_t *)dlsym(h, "_icv_open"),
                (icv_module_iconv_t *)dlsym(h, "_icv_iconv"),
                (icv_module_close_t *)dlsym(h, "_icv_close")};
    if (m.open == NULL || m.iconv == NULL || m.close == NULL)
        abort();
    loaded.push_back({pair, m});
    return loaded.back().second;
}

// The whole text in one call with room for all of it, then a flush; the
// output, and whether the call stopped (it must not here).
std::string convert(const std::string &pair, const std::string &in)
{
    const module &m = load(pair);
    void *cd = m.open(NULL);
    EXPECT_NE(cd, (void *)-1) << pair;
    std::string out(in.size() * 4 + 16, '\0');
    const char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    EXPECT_NE(m.iconv(cd, &ip, &il, &op, &ol), (size_t)-1) << pair << " errno " << errno;
    EXPECT_EQ(il, 0u) << pair;
    EXPECT_NE(m.iconv(cd, NULL, NULL, &op, &ol), (size_t)-1) << pair;
    m.close(cd);
    out.resize(out.size() - ol);
    return out;
}

// The Unicode encodings, written by the test.
std::string ucs4(const cps &text, bool le)
{
    std::string s;
    for (uint32_t c : text)
        for (int i = 0; i < 4; i++)
            s += (char)(c >> (8 * (le ? i : 3 - i)));
    return s;
}
std::string utf8(const cps &text)
{
    std::string s;
    for (uint32_t c : text) {
        if (c < 0x80) {
            s += (char)c;
            continue;
        }
        const int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        s += (char)((0xF00u >> n) | (c >> (6 * (n - 1))));
        for (int i = n - 2; i >= 0; i--)
            s += (char)(0x80 | ((c >> (6 * i)) & 0x3F));
    }
    return s;
}

struct unicode_encoding {
    const char *name;
    std::string (*encode)(const cps &);
};
const unicode_encoding ENCODINGS[] = {
    {"UCS-4LE", [](const cps &t) { return ucs4(t, true); }},
};

// Every scalar value but NUL, then the four sequences and a letter that
// may begin one at the end of the text. UCS-4 refuses U+FFFE and U+FFFF as
// illegal input where UTF-8 reads them as characters without a counterpart:
// those two are left out.
cps every_scalar_value()
{
    cps t;
    for (uint32_t c = 1; c <= 0x10FFFF; c++)
        if ((c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF)
            t.push_back(c);
    for (uint32_t s : {0xCA0304u, 0xCA030Cu, 0xEA0304u, 0xEA030Cu}) {
        t.push_back(s >> 16);
        t.push_back(s & 0xFFFF);
    }
    t.push_back(0xCA);
    return t;
}

// Each edition, and whether its UCS-4BE encoder is one of these pairs (for
// BIG5-HKSCS2004 it is the designed module, which covers less).
const struct {
    const char *name;
    bool ucs4be_encoder;
} EDITIONS[] = {{"BIG5-HKSCS2004", false}, {"BIG5-HKSCS2008", true}};
const unicode_encoding UCS4BE = {"UCS-4BE", [](const cps &t) { return ucs4(t, false); }};
const unicode_encoding UTF8 = {"UTF-8", utf8};

TEST(Pairs, EveryScalarValueEncodesAsFromUtf8)
{
    const cps text = every_scalar_value();
    for (const auto &ed : EDITIONS) {
        const std::string expected = convert(std::string("UTF-8%") + ed.name, utf8(text));
        std::vector<unicode_encoding> encodings(std::begin(ENCODINGS), std::end(ENCODINGS));
        if (ed.ucs4be_encoder)
            encodings.push_back(UCS4BE);
        for (const unicode_encoding &e : encodings) {
            const std::string got = convert(std::string(e.name) + "%" + ed.name, e.encode(text));
            EXPECT_TRUE(got == expected) << e.name << " to " << ed.name << ": " << got.size()
                                         << " bytes, " << expected.size() << " from UTF-8";
        }
    }
}

TEST(Pairs, EveryCodeDecodesAsToUcs4be)
{
    for (const auto &ed : EDITIONS) {
        // ASCII and every well-formed two-byte code the edition assigns
        // (those that decode to something).
        const std::string ucs4be_pair = std::string(ed.name) + "%UCS-4BE";
        std::string big5;
        for (unsigned c = 1; c < 0x80; c++)
            big5 += (char)c;
        for (unsigned lead = 0x81; lead <= 0xFE; lead++)
            for (unsigned trail = 0x40; trail <= 0xFE; trail++) {
                if (trail > 0x7E && trail < 0xA1)
                    continue;
                const std::string code = {(char)lead, (char)trail};
                const module &m = load(ucs4be_pair);
                void *cd = m.open(NULL);
                char out[8];
                const char *ip = code.data();
                size_t il = 2, ol = sizeof out;
                char *op = out;
                if (m.iconv(cd, &ip, &il, &op, &ol) != (size_t)-1)
                    big5 += code;
                m.close(cd);
            }
        const std::string be = convert(ucs4be_pair, big5);
        ASSERT_EQ(be.size() % 4, 0u);
        cps text;
        for (size_t i = 0; i < be.size(); i += 4)
            text.push_back((uint32_t)(unsigned char)be[i] << 24
                           | (uint32_t)(unsigned char)be[i + 1] << 16
                           | (uint32_t)(unsigned char)be[i + 2] << 8 | (unsigned char)be[i + 3]);
        ASSERT_GT(text.size(), 18000u);
        std::vector<unicode_encoding> encodings(std::begin(ENCODINGS), std::end(ENCODINGS));
        encodings.push_back(UTF8);
        for (const unicode_encoding &e : encodings) {
            const std::string got = convert(std::string(ed.name) + "%" + e.name, big5);
            EXPECT_TRUE(got == e.encode(text))
                << ed.name << " to " << e.name << ": " << got.size() << " bytes";
        }
    }
}

} // namespace
