// libicv against the built module and against broken module files.
#include "icv_test_interpose.h"
#include "libicv/icv.h"
#include "loader_test_util.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Drives libicv's open, convert, control, list and close calls against the built module, against
// module files that must be refused, and against prepared directory layouts. The fixture points
// ICV_MODULE_PATH at the built modules, and a test that needs another search path overwrites it
// before its first open. Results are judged by return value, errno and the text of icv_strerror().
// The modules loaded in the process are state that the tests share: several of them require the
// module to be unloaded, so a descriptor left open in one test can fail another.
const icv_t BAD = reinterpret_cast<icv_t>(-1);

using loadertest::convert;
using loadertest::Converted;
using loadertest::ucs4;

// RTLD_NOLOAD returns a handle only for a file that is already loaded, so asking does not load it.
// A handle obtained this way counts as a reference and must be closed again, or the probe itself
// would keep the module loaded and spoil later checks.
bool module_loaded(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

class Loader : public ::testing::Test {
  protected:
    void SetUp() override { setenv("ICV_MODULE_PATH", FW_MODULE_DIR, 1); }
    void TearDown() override
    {
        unsetenv("ICV_MODULE_PATH");
        // Runs only when a test called tmpdir(). remove_all deletes symbolic links without
        // following them, so links to the built module go and the module file stays.
        if (!tmp_.empty())
            fs::remove_all(tmp_);
    }
    // A fresh directory for module layouts of a test.
    fs::path tmpdir()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char t[] = "/tmp/icv-loader-XXXXXX";
        EXPECT_NE(mkdtemp(t), nullptr);
        // One path is remembered for cleanup, so a test calls tmpdir() once and builds all its
        // layouts below that directory.
        tmp_ = t;
        return tmp_;
    }
    fs::path tmp_;
};

TEST_F(Loader, ConvertsThroughTheModule)
{
    // The target codeset comes first and the source second, the reverse of their order in a
    // module's file name.
    icv_t cd = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    ASSERT_NE(cd, BAD) << icv_strerror();
    // 嘅, A, € (no counterpart), 𨋢
    Converted c = convert(cd, ucs4({0x5605, 'A', 0x20AC, 0x282E2}));
    // The literal is split because "\xEF" followed directly by A would be read as one longer hex
    // escape.
    EXPECT_EQ(c.out, "\x9D\xEF"
                     "A?\x9D\xF2");
    // The result counts input bytes of characters without a counterpart: the one replaced by "?"
    // took four bytes of UCS-4BE.
    EXPECT_EQ(c.ret, 4u);

    // Invalid input stops with EILSEQ at the offending character.
    std::string in = ucs4({'a', 0xD800, 'b'});
    char *ip = in.data();
    size_t il = in.size();
    char out[16];
    char *op = out;
    size_t ol = sizeof out;
    EXPECT_EQ(icv_iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(errno, EILSEQ);
    // Of twelve input bytes only the four of 'a' are consumed, leaving the surrogate and 'b', 8
    // bytes.
    EXPECT_EQ(il, 8u);
    EXPECT_EQ(icv_close(cd), 0);
}

TEST_F(Loader, AliasesInAnyCaseNameTheModule)
{
    struct {
        const char *name, *canonical;
    } cases[] = {
        {"UCS-4BE", "UCS-4BE"},
        {"ucs4be", "UCS-4BE"},
        {"UTF-32BE", "UCS-4BE"},
        {"utf32be", "UCS-4BE"},
        {"BIG5-HKSCS:2004", "BIG5-HKSCS2004"},
        {"big5hkscs2004", "BIG5-HKSCS2004"},
        {"Big5-HKSCS-2004", "BIG5-HKSCS2004"},
        {"BIG5HKSCS:2004", "BIG5-HKSCS2004"},
        {"big5-hkscs:2001", "BIG5-HKSCS2001"},
        {"BIG5HKSCS2001", "BIG5-HKSCS2001"},
        {"Big5-HKSCS_2001", "BIG5-HKSCS2001"},
        // Canonical names match in any case too, and the names libicv alone
        // takes; the C library's own edition is not ours.
        {"utf-8", "UTF-8"},
        {"Utf-16le", "UTF-16LE"},
        {"ucs-4le", "UCS-4LE"},
        {"utf32le", "UCS-4LE"},
        {"big5hkscs", "BIG5-HKSCS2004"},
        {"big5hkscs-2008", "BIG5-HKSCS2008"},
        {"BIG5-HKSCS", "BIG5-HKSCS"},
        // Names outside the alias table stay as they are.
        {"Some_Other.Name:1", "Some_Other.Name:1"},
    };
    for (const auto &c : cases) {
        // One byte more than the longest name, for the terminating NUL.
        char buf[ICV_NAME_MAX + 1];
        ASSERT_EQ(icv_canonical_name(c.name, buf, sizeof buf), 0) << c.name;
        EXPECT_STREQ(buf, c.canonical);
    }
    // "UCS-4BE" has seven characters and needs eight bytes with its NUL, so seven is the largest
    // size that must still fail.
    char small[7];
    EXPECT_EQ(icv_canonical_name("UTF-32BE", small, sizeof small), -1);
    EXPECT_EQ(errno, ERANGE);

    // Each of the nine spellings has to open and convert, which shows that icv_open resolves
    // aliases itself and does not rely on the caller to canonicalize first.
    for (const char *to : {"big5-hkscs:2004", "BIG5HKSCS2004", "Big5-Hkscs-2004"})
        for (const char *from : {"utf-32be", "UCS4BE", "ucs-4be"}) {
            icv_t cd = icv_open(to, from);
            ASSERT_NE(cd, BAD) << from << " -> " << to << ": " << icv_strerror();
            EXPECT_EQ(convert(cd, ucs4({0x5605})).out, "\x9D\xEF");
            icv_close(cd);
        }
}

TEST_F(Loader, FlagsAndControlRequestsReachTheModule)
{
    icv_t cd = icv_open_flags("BIG5-HKSCS2004", "UCS-4BE", ICV_NON_ID_REPLACE_HEX);
    ASSERT_NE(cd, BAD) << icv_strerror();
    int flags = 0;
    EXPECT_EQ(icv_ctl(cd, ICV_GET_FLAGS, &flags), 0);
    EXPECT_EQ(flags & ICV_NON_ID_REPLACE_HEX, ICV_NON_ID_REPLACE_HEX);
    // Each input byte of the unmapped character becomes its own "NI--" escape: 00 00 20 AC gives
    // four of them, while 'x' passes unchanged.
    EXPECT_EQ(convert(cd, ucs4({'x', 0x20AC})).out, "xNI--00NI--00NI--20NI--AC");

    int discard = ICV_NON_ID_DISCARD;
    EXPECT_EQ(icv_ctl(cd, ICV_SET_FLAGS, &discard), 0);
    // Setting flags replaces the earlier ones on an open descriptor: the hex escapes are gone and
    // the character is dropped.
    EXPECT_EQ(convert(cd, ucs4({'x', 0x20AC})).out, "x");

    // The private-use code points of Unicode 3.0-era text: U+E000 is FA40
    // with the setting, without a counterpart (here dropped) without it.
    int on = 1, got = 0;
    EXPECT_EQ(icv_ctl(cd, ICV_SET_LEGACY_PUA, &on), 0);
    EXPECT_EQ(icv_ctl(cd, ICV_GET_LEGACY_PUA, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(convert(cd, ucs4({'x', 0xE000})).out, "x\xFA\x40");
    int off = 0;
    EXPECT_EQ(icv_ctl(cd, ICV_SET_LEGACY_PUA, &off), 0);
    EXPECT_EQ(convert(cd, ucs4({'x', 0xE000})).out, "x");

    int arg = 0;
    errno = 0;
    EXPECT_EQ(icv_ctl(cd, 99, &arg), -1);
    EXPECT_EQ(errno, ENOTSUP);
    icv_close(cd);
}

#ifdef FW_TRANSLIT_FILE
TEST_F(Loader, TransliterationFlagThroughTheLoader)
{
    icv_test_set_translit_path(FW_TRANSLIT_FILE);
    icv_t cd = icv_open_flags("BIG5-HKSCS2004", "UCS-4BE", ICV_NON_ID_TRANSLITERATE);
    ASSERT_NE(cd, BAD) << icv_strerror();
    // 这 (simplified, no counterpart) becomes 這.
    EXPECT_EQ(convert(cd, ucs4({0x8FD9})).out, "\xB3\x6F");
    icv_close(cd);
    // Takes the table path back, so that later tests do not run with this file.
    icv_test_set_translit_path(nullptr);
}
#endif

TEST_F(Loader, OneShotStringConversion)
{
    // Sixteen bytes of four characters: a double-byte one, 'A', NUL and 'B'.
    std::string in = ucs4({0x5605, 'A'}) + std::string(4, '\0') + ucs4({'B'});
    char out[16];
    // Without IGNORE_NULL the conversion ends at the NUL character; with it
    // the conversion goes on to the end.
    size_t inlen = in.size(), outlen = sizeof out;
    EXPECT_EQ(icv_str("BIG5-HKSCS:2004", "UTF-32BE", in.data(), &inlen, out, &outlen, 0), 0u);
    EXPECT_EQ(std::string(out, sizeof out - outlen), "\x9D\xEF"
                                                     "A");
    // Both lengths are updated to what remains. Two characters were consumed, and the NUL itself
    // stays unread together with 'B': 16 - 8 = 8.
    EXPECT_EQ(inlen, 8u);
    inlen = in.size();
    outlen = sizeof out;
    EXPECT_EQ(
        icv_str("BIG5-HKSCS:2004", "UTF-32BE", in.data(), &inlen, out, &outlen, ICV_IGNORE_NULL),
        0u);
    std::string all(out, sizeof out - outlen);
    // Only the start and the last byte are compared, so the test does not fix what is written for
    // the NUL in between.
    EXPECT_EQ(all.substr(0, 3), "\x9D\xEF"
                                "A");
    EXPECT_EQ(all.back(), 'B');
    EXPECT_EQ(inlen, 0u);

    inlen = in.size();
    outlen = sizeof out;
    EXPECT_EQ(icv_str("NONE", "UCS-4BE", in.data(), &inlen, out, &outlen, 0),
              static_cast<size_t>(-1));
    EXPECT_EQ(errno, EINVAL);
    // The one-shot calls hand out no descriptor to close, so none of them may leave the module
    // loaded.
    EXPECT_FALSE(module_loaded(FW_MODULE_FILE));
}

TEST_F(Loader, ClosedOrFailedDescriptorsAreRefused)
{
    char *p = nullptr;
    size_t n = 0;
    for (icv_t cd : {BAD, static_cast<icv_t>(nullptr)}) {
        // errno is cleared before each call, or the EBADF of the previous one would satisfy the
        // next check.
        errno = 0;
        EXPECT_EQ(icv_iconv(cd, &p, &n, &p, &n), static_cast<size_t>(-1));
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icv_close(cd), -1);
        EXPECT_EQ(errno, EBADF);
        int arg;
        errno = 0;
        EXPECT_EQ(icv_ctl(cd, ICV_GET_FLAGS, &arg), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(Loader, ModuleIsSharedAndUnloadedWithTheLastDescriptor)
{
    ASSERT_FALSE(module_loaded(FW_MODULE_FILE));
    icv_t a = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    // The alias spellings lead to the same module file as the canonical names above.
    icv_t b = icv_open("BIG5HKSCS2004", "UTF-32BE");
    ASSERT_NE(a, BAD);
    ASSERT_NE(b, BAD);

    // Traces only the third open, made while two descriptors already hold the module.
    icv_trace_begin();
    icv_t c = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    icv_trace_end();
    size_t module_opens = 0;
    for (size_t i = 0; i < icv_trace_count(); ++i) {
        const icv_trace_event *ev = icv_trace_at(i);
        // Module files are named from%to.so, so the percent sign separates their loads from those
        // of other libraries.
        if (ev->kind == ICV_TRACE_DLOPEN && std::string(ev->name).find("%") != std::string::npos)
            ++module_opens;
    }
    EXPECT_EQ(module_opens, 0u) << "an open module file is loaded again";

    EXPECT_EQ(icv_close(a), 0);
    EXPECT_EQ(icv_close(c), 0);
    EXPECT_TRUE(module_loaded(FW_MODULE_FILE));
    // The remaining descriptor still works after the others closed.
    EXPECT_EQ(convert(b, ucs4({0x5605})).out, "\x9D\xEF");
    EXPECT_EQ(icv_close(b), 0);
    EXPECT_FALSE(module_loaded(FW_MODULE_FILE));
}

TEST_F(Loader, UnknownPairIsEinval)
{
    errno = 0;
    EXPECT_EQ(icv_open("BIG5-HKSCS2004", "UCS-2LE"), BAD);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(std::string(icv_strerror()).find("UCS-2LE%BIG5-HKSCS2004.so"), std::string::npos)
        << icv_strerror();
}

TEST_F(Loader, BrokenModulesAreRefusedCleanly)
{
    setenv("ICV_MODULE_PATH", FW_FAKE_DIR, 1);
    struct {
        const char *from;
        int err;
        const char *message;
        // True where dlopen itself succeeds and the refusal comes afterwards, so the loader has to
        // unload the file again. In the other cases nothing was loaded that could be left behind.
        bool loadable;
    } cases[] = {
        {"WRONGVER", ELIBBAD, "_lib_version is 2", true},
        {"NOVER", ELIBBAD, "no _lib_version", true},
        {"NOSYM", ELIBBAD, "missing entry point _icv_iconvstr", true},
        {"UNRESOLVED", ELIBBAD, "icv_fake_symbol_nobody_defines", false},
        {"NOTSO", ELIBBAD, "cannot load module", false},
        // A directory of that name is no module file.
        {"DIR", EINVAL, "no module DIR%TEST.so", false},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(icv_open("TEST", c.from), BAD) << c.from;
        EXPECT_EQ(errno, c.err) << c.from;
        EXPECT_NE(std::string(icv_strerror()).find(c.message), std::string::npos)
            << c.from << ": " << icv_strerror();
        if (c.loadable) {
            std::string path = std::string(FW_FAKE_DIR) + "/" + c.from + "%TEST.so";
            EXPECT_FALSE(module_loaded(path.c_str())) << "refused module left loaded: " << path;
        }
        size_t in = 0, out = 0;
        // With zero lengths there is nothing to convert, so the failure can only come from opening
        // the pair.
        EXPECT_EQ(icv_str("TEST", c.from, "", &in, nullptr, &out, 0), static_cast<size_t>(-1));
        EXPECT_EQ(errno, c.err) << c.from;
    }
}

TEST_F(Loader, NamesThatCouldLeaveTheModuleDirectoryAreRefused)
{
    // A layout where each bad name, if it were used as a path, would reach a
    // real module file outside the module directory (or under it, through a
    // subdirectory).
    fs::path root = tmpdir();
    fs::path mods = root / "mods";
    fs::create_directories(mods / "sub");
    // Target of the source name "../UCS-4BE": mods/../UCS-4BE%BIG5-HKSCS2004.so is this link.
    fs::create_symlink(FW_MODULE_FILE, root / "UCS-4BE%BIG5-HKSCS2004.so");
    fs::create_symlink(FW_MODULE_FILE, root / "BIG5-HKSCS2004.so");
    // Makes "../" in the target name work as a path: in mods/UCS-4BE%../BIG5-HKSCS2004.so the
    // first component is this link to root, where BIG5-HKSCS2004.so lies.
    fs::create_symlink(root, mods / "UCS-4BE%..");
    fs::create_symlink(FW_MODULE_FILE, mods / "sub" / "UCS-4BE%BIG5-HKSCS2004.so");
    setenv("ICV_MODULE_PATH", mods.c_str(), 1);

    // These strings must outlive the table below, which keeps pointers into them.
    std::string longest(ICV_NAME_MAX, 'A');
    std::string too_long = longest + "A";
    std::string absolute = (root / "UCS-4BE").string();
    struct {
        const char *to, *from;
    } cases[] = {
        {"BIG5-HKSCS2004", "../UCS-4BE"},
        {"../BIG5-HKSCS2004", "UCS-4BE"},
        {"BIG5-HKSCS2004", "sub/UCS-4BE"},
        {"BIG5-HKSCS2004", absolute.c_str()},
        {"BIG5-HKSCS2004", ".."},
        {"BIG5-HKSCS2004", "UCS..4BE"},
        {"BIG5-HKSCS2004", ""},
        {"", "UCS-4BE"},
        {"BIG5-HKSCS2004", nullptr},
        {"BIG5-HKSCS2004", "UCS-4BE%X"},
        {"BIG5 HKSCS2004", "UCS-4BE"},
        {"BIG5-HKSCS2004\n", "UCS-4BE"},
        {"BIG5-HKSCS2004", "UCS-4BE\xC3\xA9"},
        {too_long.c_str(), "UCS-4BE"},
    };
    for (const auto &c : cases) {
        errno = 0;
        icv_t cd = icv_open(c.to, c.from);
        EXPECT_EQ(cd, BAD) << (c.from ? c.from : "(null)") << " -> " << c.to;
        // Closes a wrongly opened descriptor, so that one bad name does not also fail the module
        // check after the loop.
        if (cd != BAD)
            icv_close(cd);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(std::string(icv_strerror()).find("invalid codeset name"), std::string::npos)
            << icv_strerror();
    }
    EXPECT_FALSE(module_loaded(FW_MODULE_FILE));

    // The longest name allowed is an ordinary name.
    char buf[ICV_NAME_MAX + 1];
    EXPECT_EQ(icv_canonical_name(longest.c_str(), buf, sizeof buf), 0);
}

TEST_F(Loader, ModulePathIsSearchedInOrder)
{
    fs::path root = tmpdir();
    fs::create_directories(root / "empty");
    fs::create_directories(root / "shadow");
    // Empty and missing entries are skipped.
    std::string path = std::string(":/nonexistent-icv-dir::") + (root / "empty").string() + ":"
                       + FW_MODULE_DIR + ":";
    setenv("ICV_MODULE_PATH", path.c_str(), 1);
    icv_t cd = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    EXPECT_NE(cd, BAD) << icv_strerror();
    if (cd != BAD)
        icv_close(cd);

    // The first file found serves the pair, even when it is refused.
    {
        // One byte of text is no loadable library, yet the file carries the right name and stands
        // first in the path. The open must fail with ELIBBAD instead of going on to the good
        // module in the next directory.
        FILE *f = fopen((root / "shadow" / "UCS-4BE%BIG5-HKSCS2004.so").c_str(), "w");
        fputs("x", f);
        fclose(f);
    }
    path = (root / "shadow").string() + ":" + FW_MODULE_DIR;
    setenv("ICV_MODULE_PATH", path.c_str(), 1);
    errno = 0;
    EXPECT_EQ(icv_open("BIG5-HKSCS2004", "UCS-4BE"), BAD);
    EXPECT_EQ(errno, ELIBBAD);
    EXPECT_NE(std::string(icv_strerror()).find((root / "shadow").string()), std::string::npos);

    // Listing reports each pair once, from the first directory that has it,
    // and skips what cannot be a module file.
    std::map<std::string, std::string> pairs;
    // Captures nothing so that it can be passed as a plain function pointer; the map travels
    // through ctx. Returning 0 continues the listing.
    auto collect = [](const char *from, const char *to, const char *file, void *ctx) {
        auto &m = *static_cast<std::map<std::string, std::string> *>(ctx);
        EXPECT_EQ(m.count(std::string(from) + ">" + to), 0u) << "listed twice: " << file;
        m[std::string(from) + ">" + to] = file;
        return 0;
    };
    path = (root / "shadow").string() + ":" + FW_MODULE_DIR + ":" + FW_FAKE_DIR;
    setenv("ICV_MODULE_PATH", path.c_str(), 1);
    EXPECT_EQ(icv_list(collect, &pairs), 0);
    // The unusable file is listed all the same and hides the good one behind it.
    EXPECT_EQ(pairs["UCS-4BE>BIG5-HKSCS2004"],
              (root / "shadow" / "UCS-4BE%BIG5-HKSCS2004.so").string());
    EXPECT_EQ(pairs.count("WRONGVER>TEST"), 1u);
    EXPECT_EQ(pairs.count("DIR>TEST"), 0u);
    int calls = 0;
    // A nonzero return ends the listing at once and becomes the result of icv_list.
    auto stop = [](const char *, const char *, const char *, void *ctx) {
        ++*static_cast<int *>(ctx);
        return 7;
    };
    EXPECT_EQ(icv_list(stop, &calls), 7);
    EXPECT_EQ(calls, 1);
}

TEST_F(Loader, ConcurrentOpensShareOneModuleSafely)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads make 800 opens and closes in all. The last close in one thread can coincide
    // with an open in another, so unloading and reloading are exercised as well as sharing.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&failures] {
            for (int i = 0; i < 100; ++i) {
                icv_t cd = icv_open("BIG5-HKSCS2004", "UCS-4BE");
                if (cd == BAD) {
                    ++failures;
                    continue;
                }
                std::string in = ucs4({0x5605, 'A'});
                char out[8];
                char *ip = in.data(), *op = out;
                size_t il = in.size(), ol = sizeof out;
                if (icv_iconv(cd, &ip, &il, &op, &ol) != 0
                    || std::string(out, sizeof out - ol)
                           != "\x9D\xEF"
                              "A")
                    ++failures;
                icv_close(cd);
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // After the joins every descriptor is closed, so a module still loaded would mean a lost
    // reference.
    EXPECT_FALSE(module_loaded(FW_MODULE_FILE));
}

// Memory running out at any allocation of a thread's first calls (the
// error text included, which a thread_local object would register a
// destructor for at the thread's first use) fails the call with -1, never
// ends the process. Each thread runs in a child process, so that an abort
// shows as its status.
TEST_F(Loader, FirstCallsOfAThreadSurviveMemoryRunningOut)
{
    if (!icv_test_allocs_interposed())
        GTEST_SKIP() << "allocations are not interposed in this build (sanitizers)";
    // The calls, from a new thread: the error text first, then a failed and
    // a good open. Returns the allocations they made, or -1 on a wrong
    // result.
    auto calls = [](long fail_at) {
        long made = -1;
        std::thread t([fail_at, &made] {
            // Armed inside the new thread, after std::thread has made its own allocations.
            icv_test_fail_alloc_at(fail_at);
            const char *before = icv_strerror();
            icv_t bad = icv_open("NOSUCH", "UTF-8");
            // Saved at once, before the following calls can change errno.
            int e = errno;
            const char *why = icv_strerror();
            icv_t good = icv_open("BIG5-HKSCS2004", "UCS-4BE");
            int e2 = errno;
            made = icv_test_alloc_calls();
            // Turns the failures off before the checks and the close.
            icv_test_fail_alloc_at(-1);
            // The unknown pair must fail, either as unknown or for lack of memory. The good open
            // may succeed or fail, but a failure has to set errno.
            bool ok = before != nullptr && bad == BAD && (e == EINVAL || e == ENOMEM)
                      && why != nullptr && (good != BAD || e2 != 0);
            if (good != BAD)
                icv_close(good);
            if (!ok)
                made = -1;
        });
        t.join();
        return made;
    };
    auto in_child = [&calls](long fail_at) {
        // The child leaves through _exit, which skips the exit handlers and stream flushing
        // inherited from the test process. Status 0 means correct results and 3 a wrong one; an
        // abort shows as a signal.
        pid_t pid = fork();
        if (pid == 0)
            _exit(calls(fail_at) >= 0 ? 0 : 3);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    };
    // A run without failures must pass first, or the counts below would mean nothing.
    ASSERT_EQ(in_child(-1), 0);
    pid_t pid = fork();
    if (pid == 0) {
        long n = calls(-1);
        // An exit status carries eight bits, so the count is capped at 250 and 255 stands for a
        // wrong result.
        _exit(n < 0 ? 255 : n > 250 ? 250 : static_cast<int>(n));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const long total = WEXITSTATUS(status);
    ASSERT_GT(total, 0);
    for (long n = 0; n <= total; ++n) {
        int st = in_child(n);
        EXPECT_TRUE(WIFEXITED(st))
            << "allocation " << n << " of " << total << ": signal " << WTERMSIG(st);
        // The exit status is meaningful only for a child that exited, and the signal number above
        // only for one that did not.
        if (WIFEXITED(st)) {
            EXPECT_EQ(WEXITSTATUS(st), 0) << "allocation " << n;
        }
    }
}

} // namespace
