// The decoding direction of the bridge, BIG5-HKSCS2004 to ISO-10646/UCS4/,
// as programs use it: iconv(3) with GCONV_PATH at the build's gconv folder,
// the C library chaining its own steps after ours. Expected text comes from
// the decoding module BIG5-HKSCS2004%UCS-4BE called directly.
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "gconv_test_util.h"
#include "icv_test_support.h"

using namespace gconvtest;

namespace {

// The decoding module's own output for a Big5 text (all of it valid).
std::string decoded_by_module(const std::string &big5)
{
    const icv_module &m = *icv_test_load_module(ICV_TEST_DECODE_MODULE_FILE);
    void *cd = m.open(NULL);
    std::string out(big5.size() * 8 + 16, '\0');
    const char *ip = big5.data();
    char *op = out.data();
    size_t il = big5.size(), ol = out.size();
    EXPECT_EQ(m.iconv(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(il, 0u);
    m.close(cd);
    out.resize(out.size() - ol);
    return out;
}

// Every code of the edition, one after another, and ASCII: the bridge gives
// the module's code points, whatever the target the C library chains.
TEST(GconvDecode, EveryCodeOfTheEditionAsTheModuleDecodesIt)
{
    std::string big5;
    for (unsigned c = 1; c < 0x80; c++)
        big5 += (char)c;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab) {
        big5 += (char)(e.big5 >> 8);
        big5 += (char)e.big5;
    }
    const std::string ucs4 = decoded_by_module(big5);
    ASSERT_EQ(ucs4.size(), (127 + BIG5HK_DECODE_TAB_LEN + BIG5HK_COMPOSE_TAB_LEN) * 4);
    iconv_result got = glibc_convert("UCS-4BE", "BIG5-HKSCS2004", big5, ucs4.size() + 64);
    EXPECT_EQ(got.err, 0);
    EXPECT_EQ(got.ret, 0u);
    EXPECT_TRUE(got.out == ucs4) << "UCS-4BE differs";
    // Through the C library's own step to UTF-8, and under the aliases.
    iconv_result utf8 = glibc_convert("UTF-8", "BIG5-HKSCS2004", big5, ucs4.size() + 64);
    EXPECT_EQ(utf8.err, 0);
    iconv_result back = glibc_convert("UCS-4BE", "UTF-8", utf8.out, ucs4.size() + 64);
    EXPECT_TRUE(back.out == ucs4) << "UTF-8 differs";
    for (const char *alias : {"BIG5-HKSCS:2004", "BIG5HKSCS2004", "big5-hkscs2004"}) {
        iconv_result a = glibc_convert("UCS-4BE", alias, big5.substr(0, 401), 4096);
        EXPECT_EQ(a.err, 0) << alias;
        EXPECT_EQ(icvtest::hex(a.out), icvtest::hex(ucs4.substr(0, a.out.size()))) << alias;
    }
}

// A caller with little output room calls again and again; the C library's
// step after ours (to UTF-8 or UTF-16) may stop between the two code points
// of one of the four codes: the text still comes out whole and once,
// whatever the room.
TEST(GconvDecode, AnyOutputRoomGivesTheWholeText)
{
    // A, then 8862 (U+00CA U+0304), 一, 88A5 (U+00EA U+030C), 𨋢, each
    // repeated, so that every room size meets every cut.
    std::string big5;
    for (int i = 0; i < 12; i++)
        big5 += std::string("A\x88\x62\xA4\x40\x88\xA5\x9D\xF2", 9).substr(0, 1 + (size_t)i % 9);
    const iconv_result whole = glibc_convert("UTF-8", "BIG5-HKSCS2004", big5);
    ASSERT_EQ(whole.err, 0);
    for (const char *to : {"UTF-8", "UTF-16LE", "UCS-4BE"}) {
        const iconv_result want = glibc_convert(to, "BIG5-HKSCS2004", big5);
        // From the longest output of one code point up: the first code point
        // of a two-code-point character is written, the second kept for the
        // next call (or the flush), as the C library's BIG5-HKSCS does.
        for (size_t room = 4; room <= 13; room++) {
            SCOPED_TRACE(testing::Message() << to << " room " << room);
            iconv_t cd = iconv_open(to, "BIG5-HKSCS2004");
            ASSERT_NE(cd, (iconv_t)-1);
            std::string in = big5, out;
            char *ip = in.data();
            size_t il = in.size();
            int calls = 0;
            // The text, then the flush.
            for (bool flush : {false, true}) {
                while (calls++ < 10000) {
                    char buf[16];
                    char *op = buf;
                    size_t ol = room;
                    size_t r =
                        flush ? iconv(cd, NULL, NULL, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
                    out.append(buf, (size_t)(op - buf));
                    if (r != (size_t)-1)
                        break;
                    if (errno != E2BIG) {
                        ADD_FAILURE() << "errno " << errno;
                        break;
                    }
                }
            }
            EXPECT_EQ(il, 0u);
            EXPECT_EQ(icvtest::hex(out), icvtest::hex(want.out));
            iconv_close(cd);
        }
    }
}

// Every code of two code points into every room from 0 to 8 bytes: a call
// with the code, a call with no input, and a flush, each into the room, give
// what the C library's own BIG5-HKSCS gives: no room for the first code
// point is E2BIG with nothing done; room for it alone writes it, consumes the
// code and keeps the second for the next call.
TEST(GconvDecode, TwoCodePointsInEveryRoomAsTheCLibrary)
{
    // What each call returned, its errno, bytes consumed and written.
    auto calls = [](const char *to, const char *from, const std::string &code, size_t room) {
        std::string log;
        iconv_t cd = iconv_open(to, from);
        EXPECT_NE(cd, (iconv_t)-1) << from;
        if (cd == (iconv_t)-1)
            return log;
        std::string in = code;
        char *ip = in.data();
        size_t il = in.size();
        for (int k = 0; k < 3; ++k) {
            char buf[16];
            char *op = buf;
            size_t ol = room;
            errno = 0;
            size_t r = k < 2 ? iconv(cd, &ip, &il, &op, &ol) : iconv(cd, NULL, NULL, &op, &ol);
            log += testing::PrintToString(r == (size_t)-1 ? errno : 0) + " "
                   + std::to_string(in.size() - il) + " "
                   + icvtest::hex(std::string(buf, (size_t)(op - buf))) + "; ";
        }
        iconv_close(cd);
        return log;
    };
    for (const char *code : {"\x88\x62", "\x88\x64", "\x88\xA3", "\x88\xA5"}) {
        for (const char *to : {"UCS-4BE", "UTF-8", "UTF-16LE"}) {
            for (size_t room = 0; room <= 8; ++room) {
                SCOPED_TRACE(testing::Message()
                             << icvtest::hex(code) << " to " << to << " room " << room);
                EXPECT_EQ(calls(to, "BIG5-HKSCS2004", code, room),
                          calls(to, "BIG5-HKSCS", code, room));
            }
        }
    }
}

struct decode_case {
    const char *name;
    const char *to; // with the suffix
    std::string in;
    const char *out; // hex
    int err;
    size_t consumed;
};

// Invalid input stops in front of it, a lead byte at the end is an
// incomplete character, //IGNORE skips invalid input (one byte of a lead
// byte before a byte that cannot follow it, both bytes of an unassigned
// pair) and fails at the end as the C library's own modules do.
TEST(GconvDecode, InvalidAndIncompleteInput)
{
    const decode_case cases[] = {
        {"valid", "UTF-8", "A\xA4\x40", "41 E4 B8 80", 0, 3},
        {"0x80 is invalid", "UTF-8",
         "A\x80"
         "B",
         "41", EILSEQ, 1},
        {"lead byte before ASCII", "UTF-8",
         "A\xA4\x30"
         "B",
         "41", EILSEQ, 1},
        {"lead byte at the end", "UTF-8", "A\xA4", "41", EINVAL, 1},
        {"ignore: one byte, ASCII read again", "UTF-8//IGNORE",
         "A\xA4\x30"
         "B",
         "41 30 42", EILSEQ, 4},
        {"ignore: unassigned pair, both bytes", "UTF-8//IGNORE", "A\x88\x30\xA4\x40",
         "41 30 E4 B8 80", EILSEQ, 5},
        {"ignore: 0x80 and 0xFF", "UTF-8//IGNORE",
         "\x80"
         "A\xFF",
         "41", EILSEQ, 3},
        {"ignore: incomplete still reported", "UTF-8//IGNORE", "A\x80\xA4", "41", EINVAL, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        iconv_result r = glibc_convert(c.to, "BIG5-HKSCS2004", c.in);
        EXPECT_EQ(icvtest::hex(r.out), c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

// Input given a byte at a time: a lead byte left at the end of one call is
// passed again with the next byte, as callers of iconv(3) do.
TEST(GconvDecode, InputCutAnywhere)
{
    const std::string big5 = "A\x88\x62\xA4\x40\x9D\xF2"
                             "B\x88\xA5";
    const iconv_result want = glibc_convert("UTF-8", "BIG5-HKSCS2004", big5);
    ASSERT_EQ(want.err, 0);
    iconv_t cd = iconv_open("UTF-8", "BIG5-HKSCS2004");
    ASSERT_NE(cd, (iconv_t)-1);
    std::string out;
    size_t pos = 0, limit = 0;
    while (pos < big5.size()) {
        limit = std::max(limit, pos) + 1;
        std::string piece = big5.substr(pos, limit - pos);
        char *ip = piece.data();
        size_t il = piece.size();
        char buf[64];
        char *op = buf;
        size_t ol = sizeof buf;
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf, (size_t)(op - buf));
        pos += piece.size() - il;
        if (r == (size_t)-1) {
            ASSERT_EQ(errno, EINVAL);
        }
    }
    EXPECT_EQ(icvtest::hex(out), icvtest::hex(want.out));
    iconv_close(cd);
}

} // namespace
