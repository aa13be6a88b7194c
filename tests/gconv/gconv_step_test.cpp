// The bridge's step functions called directly, the way the C library calls
// them, for the parts of the protocol that iconv(3) does not reach: a
// partial character consumed into the state object (the mb/wc functions ask
// for that), flush calls, output into *outbufstart, the step names accepted,
// in both directions.
#include <dlfcn.h>
#include <gconv.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "icv_test_interpose.h"
#include "icv_test_support.h"

namespace {

struct Bridge {
    void *handle = dlopen(ICV_TEST_BRIDGE_FILE, RTLD_NOW | RTLD_LOCAL);
    __gconv_init_fct init = (__gconv_init_fct)dlsym(handle, "gconv_init");
    __gconv_end_fct end = (__gconv_end_fct)dlsym(handle, "gconv_end");
    __gconv_fct fct = (__gconv_fct)dlsym(handle, "gconv");
    ~Bridge() { dlclose(handle); }
};

// One step object with the data of one conversion descriptor, as the last
// step writing into buf.
struct StepFixture : ::testing::Test {
    Bridge bridge;
    char from[32] = "ISO-10646/UCS4/";
    char to[32] = "BIG5-HKSCS2004//";
    StepFixture() = default;
    StepFixture(const char *f, const char *t)
    {
        strcpy(from, f);
        strcpy(to, t);
    }
    __gconv_step step{};
    __gconv_step_data data{};
    unsigned char buf[64];
    size_t irreversible = 0;

    void SetUp() override
    {
        // The bridge opens the transliteration library when the step starts.
        icv_test_set_translit_path(ICV_TEST_TRANSLIT_FILE);
        ASSERT_NE(bridge.handle, nullptr) << dlerror();
        step.__from_name = from;
        step.__to_name = to;
        ASSERT_EQ(bridge.init(&step), __GCONV_OK);
        data.__outbuf = buf;
        data.__outbufend = buf + sizeof buf;
        data.__flags = __GCONV_IS_LAST;
        data.__statep = &data.__state;
    }
    void TearDown() override { bridge.end(&step); }

    // One conversion call over in; returns the status, and in consumed the
    // bytes taken.
    int call(const std::string &in, bool consume_incomplete, size_t *consumed)
    {
        const unsigned char *ip = (const unsigned char *)in.data();
        int st = bridge.fct(&step, &data, &ip, ip + in.size(), NULL, &irreversible, 0,
                            consume_incomplete);
        *consumed = (size_t)(ip - (const unsigned char *)in.data());
        return st;
    }
    std::string written() const
    {
        return std::string((const char *)buf, (size_t)(data.__outbuf - buf));
    }
};

TEST_F(StepFixture, InitDescribesTheStep)
{
    EXPECT_EQ(step.__min_needed_from, 4);
    EXPECT_EQ(step.__max_needed_from, 4);
    EXPECT_EQ(step.__min_needed_to, 1);
    // A transliteration of up to 11 characters of two bytes each.
    EXPECT_GE(step.__max_needed_to, 22);
    EXPECT_EQ(step.__stateful, 0);
}

TEST(Step, InitRefusesOtherConversions)
{
    Bridge bridge;
    ASSERT_NE(bridge.handle, nullptr) << dlerror();
    // Both directions between ISO-10646/UCS4/ and BIG5-HKSCS2004// are
    // offered (DecodeStep below); nothing else.
    const char *pairs[][2] = {{"BIG5-HKSCS2004//", "INTERNAL"},
                              {"BIG5-HKSCS2004//", "UTF-8//"},
                              {"INTERNAL", "BIG5-HKSCS2004//"},
                              {"ISO-10646/UCS4/", "BIG5HKSCS//"},
                              {"ISO-10646/UCS4/", "ISO-10646/UCS4/"}};
    for (auto &p : pairs) {
        __gconv_step step{};
        step.__from_name = const_cast<char *>(p[0]);
        step.__to_name = const_cast<char *>(p[1]);
        EXPECT_EQ(bridge.init(&step), __GCONV_NOCONV) << p[0] << " to " << p[1];
    }
}

TEST_F(StepFixture, PartialCharacterIsKeptInTheStateWhenAskedTo)
{
    const std::string in = icvtest::ucs4be({0x41, 0x4E00});
    size_t consumed;
    // Without consume_incomplete the tail stays in the caller's input.
    EXPECT_EQ(call(in.substr(0, 6), false, &consumed), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(written(), "A");
    // With it, the tail goes into the state, a byte at a time if need be.
    EXPECT_EQ(call(in.substr(4, 1), true, &consumed), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(call(in.substr(5, 2), true, &consumed), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(written(), "A");
    EXPECT_EQ(call(in.substr(7, 1) + icvtest::ucs4be({0x42}), true, &consumed),
              __GCONV_EMPTY_INPUT);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(icvtest::hex(written()), "41 A4 40 42");
    EXPECT_EQ(data.__statep->__count & 7, 0);
}

TEST_F(StepFixture, HeldCharacterWaitsForOutputRoom)
{
    size_t consumed;
    std::string in = icvtest::ucs4be({0x4E00});
    ASSERT_EQ(call(in.substr(0, 2), true, &consumed), __GCONV_INCOMPLETE_INPUT);
    data.__outbufend = buf + 1; // no room for A4 40
    EXPECT_EQ(call(in.substr(2), true, &consumed), __GCONV_FULL_OUTPUT);
    EXPECT_EQ(consumed, 0u);
    data.__outbufend = buf + sizeof buf;
    EXPECT_EQ(call(in.substr(2), true, &consumed), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(icvtest::hex(written()), "A4 40");
}

TEST_F(StepFixture, FlushDropsTheHeldBytes)
{
    size_t consumed;
    ASSERT_EQ(call(std::string("\0\0", 2), true, &consumed), __GCONV_INCOMPLETE_INPUT);
    for (int mode : {1, 2}) {
        EXPECT_EQ(bridge.fct(&step, &data, NULL, NULL, NULL, &irreversible, mode, 0), __GCONV_OK);
        EXPECT_EQ(data.__statep->__count, 0);
    }
    EXPECT_EQ(written(), "");
    EXPECT_EQ(call(icvtest::ucs4be({0x41}), true, &consumed), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(written(), "A");
}

TEST_F(StepFixture, OutputGoesToOutbufstartWhenGiven)
{
    // Without a flag the snowman (no counterpart) stops the call; under
    // //IGNORE it is skipped and counted.
    for (int flags : {0, (int)__GCONV_IGNORE_ERRORS}) {
        SCOPED_TRACE(flags);
        data.__flags = __GCONV_IS_LAST | flags;
        irreversible = 0;
        unsigned char other[8];
        unsigned char *op = other;
        std::string in = icvtest::ucs4be({0x4E00, 0x2603});
        const unsigned char *ip = (const unsigned char *)in.data();
        EXPECT_EQ(bridge.fct(&step, &data, &ip, ip + in.size(), &op, &irreversible, 0, 0),
                  __GCONV_ILLEGAL_INPUT);
        EXPECT_EQ(icvtest::hex(std::string((char *)other, (size_t)(op - other))), "A4 40");
        EXPECT_EQ(ip - (const unsigned char *)in.data(), flags ? 8 : 4);
        EXPECT_EQ(data.__outbuf, buf);
        EXPECT_EQ(irreversible, flags ? 1u : 0u);
    }
}

TEST_F(StepFixture, IrreversibleCountsAddUpAndCallsAreCounted)
{
    size_t consumed;
    // 们 and 这 have no counterpart and are transliterated under //TRANSLIT.
    data.__flags |= __GCONV_TRANSLIT;
    irreversible = 5; // counts of other steps are kept
    EXPECT_EQ(call(icvtest::ucs4be({0x4EEC, 0x41, 0x8FD9}), false, &consumed), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(irreversible, 7u);
    // A failing call still counts what it did before the failure.
    EXPECT_EQ(call(icvtest::ucs4be({0x4EEC, 0xD800}), false, &consumed), __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(irreversible, 8u);
    // Under //IGNORE alone a discarded character counts too.
    data.__flags = __GCONV_IS_LAST | __GCONV_IGNORE_ERRORS;
    EXPECT_EQ(call(icvtest::ucs4be({0x2603, 0x41}), false, &consumed), __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 8u);
    EXPECT_EQ(irreversible, 9u);
    EXPECT_EQ(data.__invocation_counter, 3);
}

// The decoding direction, BIG5-HKSCS2004// to ISO-10646/UCS4/.
struct DecodeStep : StepFixture {
    DecodeStep() : StepFixture("BIG5-HKSCS2004//", "ISO-10646/UCS4/") {}
};

TEST_F(DecodeStep, InitDescribesTheStep)
{
    EXPECT_EQ(step.__min_needed_from, 1);
    EXPECT_EQ(step.__max_needed_from, 2);
    EXPECT_EQ(step.__min_needed_to, 4);
    // One of the four codes of a letter and a mark: two code points.
    EXPECT_EQ(step.__max_needed_to, 8);
    EXPECT_EQ(step.__stateful, 0);
}

TEST_F(DecodeStep, LeadByteIsKeptInTheStateWhenAskedTo)
{
    size_t consumed;
    EXPECT_EQ(call("A\xA4", false, &consumed), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(call("\xA4", true, &consumed), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(consumed, 1u);
    // The held lead byte and its trail byte: U+4E00.
    EXPECT_EQ(call("\x40"
                   "B",
                   false, &consumed),
              __GCONV_EMPTY_INPUT);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(icvtest::hex(written()), "00 00 00 41 00 00 4E 00 00 00 00 42");
    // A held lead byte before a byte that cannot follow it: invalid input,
    // which stays held (it came with an earlier call) ...
    EXPECT_EQ(call("\x88", true, &consumed), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(call("0", false, &consumed), __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 0u);
    // ... and under //IGNORE is skipped alone, the next byte read again.
    data.__flags |= __GCONV_IGNORE_ERRORS;
    const size_t before = irreversible;
    EXPECT_EQ(call("0", false, &consumed), __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(irreversible, before + 1);
    EXPECT_EQ(icvtest::hex(written()).substr(36), "00 00 00 30");
}

// A code of two code points in a room of one: the first is written and the
// character consumed, the second waits in the state for the next call, a
// flush with output, or is dropped by one without.
TEST_F(DecodeStep, TheSecondCodePointWaitsInTheState)
{
    size_t consumed;
    data.__outbufend = buf + 7;
    EXPECT_EQ(call("\x88\x62", false, &consumed), __GCONV_FULL_OUTPUT);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(icvtest::hex(written()), "00 00 00 CA");
    // No room for it: it stays.
    EXPECT_EQ(call("A", false, &consumed), __GCONV_FULL_OUTPUT);
    EXPECT_EQ(consumed, 0u);
    data.__outbufend = buf + sizeof buf;
    EXPECT_EQ(call("A", false, &consumed), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(icvtest::hex(written()), "00 00 00 CA 00 00 03 04 00 00 00 41");
    // Held again, then written by the flush.
    data.__outbufend = data.__outbuf + 4;
    EXPECT_EQ(call("\x88\xA5", false, &consumed), __GCONV_FULL_OUTPUT);
    data.__outbufend = buf + sizeof buf;
    EXPECT_EQ(bridge.fct(&step, &data, NULL, NULL, NULL, &irreversible, 1, 0), __GCONV_OK);
    EXPECT_EQ(icvtest::hex(written()).substr(36), "00 00 00 EA 00 00 03 0C");
    // Held again, then dropped by a reset without output.
    data.__outbufend = data.__outbuf + 4;
    EXPECT_EQ(call("\x88\x64", false, &consumed), __GCONV_FULL_OUTPUT);
    data.__outbufend = buf + sizeof buf;
    EXPECT_EQ(bridge.fct(&step, &data, NULL, NULL, NULL, &irreversible, 2, 0), __GCONV_OK);
    EXPECT_EQ(bridge.fct(&step, &data, NULL, NULL, NULL, &irreversible, 1, 0), __GCONV_OK);
    EXPECT_EQ(icvtest::hex(written()).substr(60), "00 00 00 CA");
}

} // namespace
