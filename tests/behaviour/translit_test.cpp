// Transliteration of non-identical characters through a stand-in library
// whose answers each test chooses, loaded in place of the fixed path.
#include <dlfcn.h>
#include <errno.h>

#include <vector>

#include "behaviour_util.h"
#include "icv_test_interpose.h"

namespace behaviour {
namespace {

// The error return that convert() results are compared with, as in iconv(3).
const size_t FAIL = (size_t)-1;

// These three signatures have to match the library's exports by hand: dlsym returns an untyped
// pointer, so a mismatch would compile and only go wrong when called.
typedef void (*answer_fn)(int, const unsigned *, size_t, size_t, int);
typedef int (*calls_fn)(void);
typedef size_t (*asked_fn)(unsigned *, size_t);

// The stand-in library, kept loaded for the whole run so that the answer set
// here is the one the module's handle sees.
struct stub_library {
    void *handle = nullptr;
    answer_fn answer = nullptr;
    calls_fn calls = nullptr;
    asked_fn asked = nullptr;

    static stub_library &get()
    {
        // One instance serves the whole process and nothing here closes its handle. A failed
        // dlopen leaves the handle null, so the next call tries again.
        static stub_library lib;
        if (lib.handle == nullptr) {
            // Loading the same file twice yields one shared copy, so an answer set through this
            // handle reaches whoever else opens that path.
            lib.handle = dlopen(ICV_TEST_TRANSLIT_SCRIPTED, RTLD_NOW);
            if (lib.handle != nullptr) {
                lib.answer = (answer_fn)dlsym(lib.handle, "stub_translit_answer");
                lib.calls = (calls_fn)dlsym(lib.handle, "stub_translit_calls");
                lib.asked = (asked_fn)dlsym(lib.handle, "stub_translit_asked");
            }
        }
        return lib;
    }
};

// Points the module at the scripted library for each test and takes the path away afterwards. The
// tests set an answer first, then convert, then read back what the library was asked.
class Transliteration : public ::testing::Test {
  protected:
    void SetUp() override
    {
        lib = &stub_library::get();
        ASSERT_NE(lib->handle, nullptr) << dlerror();
        // dlsym gives null for a missing symbol; stopping here keeps the tests from calling
        // through it.
        ASSERT_TRUE(lib->answer && lib->calls && lib->asked);
        icv_test_set_translit_path(ICV_TEST_TRANSLIT_SCRIPTED);
    }
    // googletest runs this even when an assertion in SetUp failed, so the path does not leak into
    // later tests.
    void TearDown() override { icv_test_set_translit_path(nullptr); }

    // Sets the answer: result, values written, reported byte count.
    void answer(int result, const std::vector<unsigned> &values, size_t bytes, bool sets = true)
    {
        // The byte count travels separately from the values, so that a test can report a count
        // that disagrees with what was written, or none at all.
        lib->answer(result, values.data(), values.size(), bytes, sets ? 1 : 0);
    }
    void answer(int result, const std::vector<unsigned> &values)
    {
        // The honest count: two 4-byte values report 8.
        answer(result, values, values.size() * sizeof(unsigned));
    }

    stub_library *lib = nullptr;
};

TEST_F(Transliteration, SuccessWritesTheConvertedSequence)
{
    answer(1, {0x4E00, 0x41});
    descriptor d(NON_ID_TRANSLITERATE);
    call_result r = d.convert(T("x") + U({0x0E01}) + T("y"), 64);
    EXPECT_EQ(icvtest::hex(r.out), icvtest::hex("x" + B("A4 40 41") + "y"));
    // Only the replaced character counts: its mapped neighbours x and y add nothing to the 4.
    EXPECT_EQ(r.ret, 4u);
    // Asked with the character's code point and its length in bytes.
    unsigned asked[4] = {0};
    EXPECT_EQ(lib->asked(asked, 4), 4u);
    EXPECT_EQ(asked[0], 0x0E01u);
    EXPECT_EQ(lib->calls(), 1);
}

// Each answer for U+0E01 and what takes the character's place.
TEST_F(Transliteration, AnswersAndWhatTheyWrite)
{
    const std::vector<unsigned> eleven_ascii = {'A', 'B', 'C', 'D', 'E', 'F',
                                                'G', 'H', 'I', 'J', 'K'};
    // Parentheses matter: braces would make a vector of the two values 11 and 0x4E00.
    const std::vector<unsigned> eleven_han(11, 0x4E00);
    std::string eleven_han_bytes;
    for (int i = 0; i < 11; i++)
        eleven_han_bytes += B("A4 40");
    const struct {
        const char *what;
        int result;
        std::vector<unsigned> values;
        // Eleven 4-byte values make 44, the largest count accepted below; 48 is refused.
        size_t bytes;
        bool sets_count;
        std::string out;
    } cases[] = {
        {"a code point the target lacks, last", 1, {0x4E00, 0x0E02}, 8, true, "?"},
        {"a code point the target lacks, first", 1, {0x0E02, 0x41}, 8, true, "?"},
        {"success of length 0", 1, {}, 0, true, ""},
        {"result 0", 0, {0x41}, 4, true, "?"},
        {"any nonzero result is success", -1, {0x41}, 4, true, "A"},
        {"11 ASCII values", 1, eleven_ascii, 44, true, "ABCDEFGHIJK"},
        {"11 two-byte values", 1, eleven_han, 44, true, eleven_han_bytes},
        // Out-of-contract counts: no transliteration.
        {"count 48", 1, eleven_ascii, 48, true, "?"},
        {"count 6", 1, {0x41, 0x42}, 6, true, "?"},
        {"count 2", 1, {0x41}, 2, true, "?"},
        {"count huge", 1, {0x41}, (size_t)-4, true, "?"},
        {"count not set", 1, {0x41}, 0, false, "?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answer(c.result, c.values, c.bytes, c.sets_count);
        descriptor d(NON_ID_TRANSLITERATE);
        call_result r = d.convert(U({0x0E01}), 64);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        // The return value is the same for a transliteration, an empty one and "?", so only the
        // output tells them apart.
        EXPECT_EQ(r.ret, 4u);
        EXPECT_EQ(r.in_consumed, 4u);
        // Expecting 1 on every pass relies on answer() restarting the library's call count.
        EXPECT_EQ(lib->calls(), 1);
    }
}

TEST_F(Transliteration, DoesNotFitWritesNothing)
{
    answer(1, {0x4E00, 0x41});
    descriptor d(NON_ID_TRANSLITERATE);
    // The answer needs three bytes, A4 40 41. Two would hold the first value, yet no part of the
    // sequence may be written and the input stays unconsumed.
    call_result r = d.convert(U({0x0E01}), 2);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.in_consumed, 0u);
    // The same descriptor must still work after E2BIG, now with exactly enough room.
    r = d.convert(U({0x0E01}), 3);
    EXPECT_EQ(icvtest::hex(r.out), "A4 40 41");
}

// The library is asked only for non-identical characters, only with the
// flag, and only when neither discard nor hex replacement decides first.
TEST_F(Transliteration, AskedOnlyWhenItDecides)
{
    const struct {
        const char *what;
        unsigned flags;
        std::string in;
        std::string out;
    } cases[] = {
        {"flag not set", 0, U({0x0E01}), "?"},
        {"discard first", NON_ID_DISCARD | NON_ID_TRANSLITERATE, U({0x0E01}), ""},
        {"hex first", NON_ID_REPLACE_HEX | NON_ID_TRANSLITERATE, U({0x0E01}),
         "NI--00NI--00NI--0ENI--01"},
        {"mapped characters", NON_ID_TRANSLITERATE, U({0x41, 0x4E00}), B("41 A4 40")},
        {"illegal input", NON_ID_TRANSLITERATE | REPLACE_INVALID, U({0xD800}), "?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The answer is "B", which no expected output contains, so a wrongly used answer would
        // show in the bytes as well as in the call count.
        answer(1, {0x42});
        descriptor d((int)c.flags);
        call_result r = d.convert(c.in, 64);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        EXPECT_EQ(lib->calls(), 0);
    }
}

TEST_F(Transliteration, EnabledByControlRequest)
{
    answer(1, {0x42});
    descriptor d(0);
    EXPECT_EQ(d.convert(U({0x0E01}), 8).out, "?");
    // The descriptor is already open and has converted once; the request has to take effect
    // without reopening it, and be reversible.
    ASSERT_EQ(d.ctl(SET_TRANSLITERATE, 1), 0);
    EXPECT_EQ(d.convert(U({0x0E01}), 8).out, "B");
    ASSERT_EQ(d.ctl(SET_TRANSLITERATE, 0), 0);
    EXPECT_EQ(d.convert(U({0x0E01}), 8).out, "?");
}

// A library without "transliterate", or none at all: "?".
TEST_F(Transliteration, MissingLibraryOrEntryGivesReplacement)
{
    const char *const paths[] = {ICV_TEST_TRANSLIT_NO_ENTRY, nullptr};
    for (const char *path : paths) {
        SCOPED_TRACE(path ? path : "no library");
        // Replaces the path that SetUp chose, before the descriptor is opened.
        icv_test_set_translit_path(path);
        descriptor d(NON_ID_TRANSLITERATE);
        // A missing library must not make opening fail; it shows only as "?" during conversion.
        ASSERT_TRUE(d.ok());
        call_result r = d.convert(T("A") + U({0x0E01}), 8);
        EXPECT_EQ(r.out, "A?");
        EXPECT_EQ(r.ret, 4u);
    }
}

} // namespace
} // namespace behaviour
