// icvconv run as a process: exit statuses, messages, streaming, options and
// the output file.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libicv/icv.h"
#include "tests/icvconv/icvconv_process.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

using namespace icvconv_process;

TEST(Icvconv, ExitStatusesAndMessages)
{
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::optional<std::string> out; // exact standard output
        std::string err;                // part of standard error; "" = none at all
    } cases[] = {
        {{"-f", "UCS-4BE", "-t", TO}, ucs4({0x5605, 'A'}), 0, KE + "A", ""},
        {{"-f", "UTF-32BE", "-t", "big5-hkscs:2004"}, ucs4({0x282E2}), 0, LIFT, ""},
        // Output up to the offending character stays written.
        {{"-f", "UCS-4BE", "-t", TO},
         ucs4({'a', 0x5605, 0xD800, 'b'}),
         1,
         "a" + KE,
         "icvconv: (standard input): illegal input sequence at byte offset 8\n"},
        {{"-f", "UCS-4BE", "-t", TO},
         ucs4({'a'}) + std::string("\0\0", 2),
         1,
         "a",
         "icvconv: (standard input): incomplete character at end of input at byte offset 4\n"},
        // Offsets count the bytes of the file, not of the decoded text.
        {{"-f", "UTF-8", "-t", TO},
         "\xE5\x98\x85"
         "a\xFF"
         "b",
         1,
         KE + "a",
         "illegal input sequence at byte offset 4\n"},
        // A common spelling is the module's codeset.
        {{"-f", "utf8", "-t", TO},
         "\xF0\xA8\x8B\xA2\xE5\x98\x85\xEF\xBF\xBFx",
         1,
         LIFT + KE,
         "character U+FFFF at byte offset 7 has no counterpart in BIG5-HKSCS2004\n"},
        {{"-f", "UTF-8", "-t", "big5hkscs"}, "a\xE5\x98\x85", 0, "a" + KE, ""},
        {{"-f", "UTF-8", "-t", TO},
         "a\xE5\x98\x85\xE5\x98",
         1,
         "a" + KE,
         "incomplete character at end of input at byte offset 4\n"},
        // A lone surrogate is invalid UTF-16; U+FFFF, a noncharacter, is a
        // character without a counterpart, as in UTF-8.
        {{"-f", "UTF-16", "-t", TO},
         std::string("\xFF\xFE\x05\x56\x60\xD8\xE2\xDE\x00\xDC", 10),
         1,
         KE + LIFT,
         "illegal input sequence at byte offset 8\n"},
        {{"-f", "UTF-16", "-t", TO},
         std::string("\xFF\xFE\x05\x56\x60\xD8\xE2\xDE\xFF\xFF", 10),
         1,
         KE + LIFT,
         "character U+FFFF at byte offset 8 has no counterpart in BIG5-HKSCS2004\n"},
        // Without a mark, little-endian, as the C library reads it.
        {{"-f", "UTF-16", "-t", TO}, std::string("\x05\x56\x61\x00", 4), 0, KE + "a", ""},
        {{"-f", "UTF-16", "-t", TO}, std::string("\xFE\xFF\x56\x05\x00\x61", 6), 0, KE + "a", ""},
        {{"-f", "UTF-16BE", "-t", TO},
         std::string("\x00\x61\xD8\x00\x00\x62", 6),
         1,
         "a",
         "illegal input sequence at byte offset 2\n"},
        {{"-f", "UTF-16LE", "-t", TO},
         std::string("\x61\x00\x05", 3),
         1,
         "a",
         "incomplete character at end of input at byte offset 2\n"},
        {{"-s", "-f", "UTF-8", "-t", TO}, "a\xFF", 1, "a", ""},
        // The message names the modules for what was asked, and whether
        // the C library knows the names.
        {{"-f", "UTF-8", "-t", "NOPE"},
         "a",
         1,
         "",
         "cannot convert from UTF-8 to NOPE: no module UTF-8%NOPE.so in "},
        {{"-f", "UTF-8", "-t", "NOPE"},
         "a",
         1,
         "",
         "; nor UCS-4BE%NOPE.so for the input decoded by the C library; the C library's iconv"
         " does not know NOPE either\n"},
        {{"-f", "NOPE", "-t", TO}, "a", 1, "", "the C library's iconv does not know NOPE either\n"},
        {{"-f", "ISO-8859-1", "-t", "NOPE2"}, "a", 1, "", "does not know NOPE2 either\n"},
        {{"-f", "../UCS-4BE", "-t", TO}, "a", 1, "", "invalid codeset name"},
        {{"-f", "UCS-4BE", "-t", TO, "/nonexistent/in"},
         "",
         1,
         "",
         "/nonexistent/in: No such file"},
        {{"-t", TO}, "", 64, "", "both -f FROM and -t TO are needed"},
        {{"-f", "UTF-8", "-t", TO, "--bogus"}, "", 64, "", "unknown option '--bogus'"},
        {{"-f", "UTF-8", "-t", TO, "--buffer-size=0"}, "", 64, "", "invalid buffer size"},
        {{"-f"}, "", 64, "", "needs an argument"},
        {{"--help"}, "", 0, std::nullopt, ""},
        {{"--version"}, "", 0, "icvconv (libicv) 1.0.0\n", ""},
    };
    for (const Case &c : cases) {
        std::string what;
        for (const auto &a : c.args)
            what += a + " ";
        what += "< " + printable(c.input);
        Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        if (c.out) {
            EXPECT_EQ(printable(r.out), printable(*c.out)) << what;
        }
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << what;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\nstderr: " << r.err;
    }
}

TEST(Icvconv, BehaviourOptions)
{
    // a, € (no counterpart), an invalid byte, 嘅
    const std::string utf8 = "a\xE2\x82\xAC\xFF\xE5\x98\x85";
    // a, a surrogate (invalid), €, an incomplete character: whatever the
    // options, the cut character at the end fails the run, after what came
    // before it.
    const std::string ucs = ucs4({'a', 0xD800, 0x20AC}) + std::string("\0\x4E", 2);
    struct Case {
        std::vector<std::string> opts;
        bool from_utf8;
        std::string out;
    } cases[] = {
        {{"-c"}, true, "a" + KE},
        {{"--discard-invalid", "--replace-unmapped"}, true, "a?" + KE},
        {{"--replace-invalid", "--replace-unmapped"}, true, "a??" + KE},
        {{"--hex-invalid", "--replace-unmapped"}, true, "a?IL--FF" + KE},
        {{"--discard-invalid", "--discard-unmapped"}, true, "a" + KE},
        // The escapes name the bytes of the file: € is E2 82 AC in UTF-8.
        {{"--discard-invalid", "--hex-unmapped"}, true, "aNI--E2NI--82NI--AC" + KE},
        {{"-c"}, false, "a"},
        {{"--discard-invalid", "--replace-unmapped"}, false, "a?"},
        {{"--replace-invalid", "--replace-unmapped"}, false, "a??"},
        {{"--hex-invalid", "--replace-unmapped"}, false, "aIL--00IL--00IL--D8IL--00?"},
        {{"--discard-invalid", "--hex-unmapped"}, false, "aNI--00NI--00NI--20NI--AC"},
        {{"--hex-invalid", "--discard-unmapped"}, false, "aIL--00IL--00IL--D8IL--00"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-f", c.from_utf8 ? "UTF-8" : "UCS-4BE", "-t", TO};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        Result r = run(args, c.from_utf8 ? utf8 : ucs);
        EXPECT_EQ(r.status, c.from_utf8 ? 0 : 1) << c.opts[0] << ": " << r.err;
        EXPECT_EQ(printable(r.out), printable(c.out))
            << c.opts[0] << " from " << (c.from_utf8 ? "UTF-8" : "UCS-4BE");
        if (!c.from_utf8) {
            EXPECT_NE(r.err.find("incomplete character at end of input at byte offset 12"),
                      std::string::npos)
                << r.err;
        }
    }
    Result r = run({"-f", "UTF-8", "-t", TO, "--restore-hex"}, "xNI--41IL--42y");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "xABy");
    r = run({"-f", "UTF-8", "-t", TO}, "xNI--41y");
    EXPECT_EQ(r.out, "xNI--41y");
}

#ifdef FW_PRELOAD_TRANSLIT
TEST(Icvconv, TransliterateUsesTheTransliterationLibrary)
{
    // 这 (simplified) has no counterpart; transliterated it is 這.
    const std::string zhe = "\xE8\xBF\x99";
    struct {
        std::vector<std::string> opts;
        std::string out;
    } cases[] = {
        {{"--transliterate"}, "\xB3\x6F"},
        {{"-t", TO + "//TRANSLIT"}, "\xB3\x6F"},
        {{"--replace-unmapped"}, "?"},
    };
    for (const auto &c : cases) {
        Invocation rr;
        rr.args = {"-f", "UTF-8", "-t", TO};
        rr.args.insert(rr.args.end(), c.opts.begin(), c.opts.end());
        rr.input = zhe;
        rr.env = {{"LD_PRELOAD", FW_PRELOAD_TRANSLIT}, {"ICVTEST_TRANSLIT_PATH", FW_TRANSLIT_FILE}};
        Result r = run(rr);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(printable(r.out), printable(c.out));
    }
}
#endif

// A character split across two reads, at every byte position of the read
// buffer, converts as if read at once; so does the offset of an error.
TEST(Icvconv, CharactersSplitAcrossReadsAreCarriedOver)
{
    // a 嘅 𨋢 é € b
    const std::string utf8 = "a\xE5\x98\x85\xF0\xA8\x8B\xA2\xC3\xA9\xE2\x82\xAC"
                             "b";
    const std::string utf16 = std::string("\xFF\xFE"
                                          "a\0\x05\x56\x60\xD8\xE2\xDE\xE9\0\xAC\x20"
                                          "b\0",
                                          16);
    const std::string ucs = ucs4({'a', 0x5605, 0x282E2, 0xE9, 0x20AC, 'b'});
    const std::string expect = "a" + KE + LIFT + "\x88\x6D?b";
    struct Case {
        const char *from;
        std::string input;
        int status;
        std::string out, err;
        bool replace = true; // --replace-unmapped: € becomes "?"
    } cases[] = {
        // By default € stops the conversion, wherever the reads end.
        {"UTF-8", utf8, 1, "a" + KE + LIFT + "\x88\x6D",
         "character U+20AC at byte offset 10 has no counterpart in BIG5-HKSCS2004", false},
        {"UTF-16", utf16, 1, "a" + KE + LIFT + "\x88\x6D", "byte offset 12 has no counterpart",
         false},
        {"UCS-4BE", ucs, 1, "a" + KE + LIFT + "\x88\x6D",
         "character U+20AC at byte offset 16 has no counterpart", false},
        {"UTF-8", utf8, 0, expect, ""},
        {"UTF-16", utf16, 0, expect, ""},
        {"UCS-4BE", ucs, 0, expect, ""},
        {"UTF-8", utf8 + "\xE5\x98", 1, expect,
         "incomplete character at end of input at byte offset 14"},
        {"UTF-8",
         utf8
             + "\xE5\x98"
               "a",
         1, expect, "illegal input sequence at byte offset 14"},
        {"UCS-4BE", ucs + ucs4({0xD800}), 1, expect, "illegal input sequence at byte offset 24"},
        {"UCS-4BE", ucs + std::string("\0\0\x56", 3), 1, expect,
         "incomplete character at end of input at byte offset 24"},
    };
    for (const Case &c : cases)
        for (size_t size = 1; size <= c.input.size() + 1; ++size) {
            std::vector<std::string> args = {"-f", c.from, "-t", TO,
                                             "--buffer-size=" + std::to_string(size)};
            if (c.replace)
                args.push_back("--replace-unmapped");
            Result r = run(args, c.input);
            EXPECT_EQ(r.status, c.status) << c.from << " size " << size << ": " << r.err;
            EXPECT_EQ(printable(r.out), printable(c.out)) << c.from << " size " << size;
            if (c.err.empty())
                EXPECT_EQ(r.err, "");
            else
                EXPECT_NE(r.err.find(c.err), std::string::npos)
                    << c.from << " size " << size << ": " << r.err;
        }
}

TEST(Icvconv, VerboseCountsCharactersWithoutCounterpart)
{
    TempDir dir;
    // Enough hex-escaped characters to fill the output buffer many times.
    const size_t n = 100000;
    std::string euros;
    for (size_t i = 0; i < n; ++i)
        euros += "\xE2\x82\xAC";
    write_file(dir.path() / "a.txt", euros);
    write_file(dir.path() / "b.txt", "x\xE2\x82\xAC"
                                     "y\xE2\x82\xAC");
    Result r = run({"-f", "UTF-8", "-t", TO, "--hex-unmapped", "--verbose",
                    (dir.path() / "a.txt").string(), (dir.path() / "b.txt").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Escapes of the three bytes of € in UTF-8.
    EXPECT_EQ(r.out.size(), (n + 2) * 18 + 2);
    EXPECT_NE(r.err.find("a.txt: 100000 characters had no counterpart in BIG5-HKSCS2004"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("b.txt: 2 characters had no counterpart"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in all: 100002 characters had no counterpart"), std::string::npos)
        << r.err;
}

TEST(Icvconv, FilesConvertInOrderAndErrorsNameTheirFile)
{
    TempDir dir;
    fs::path a = dir.path() / "a.txt", b = dir.path() / "b.txt";
    write_file(a, "a\xE5\x98\x85");
    write_file(b, "bc\xC3");
    Result r = run({"-f", "UTF-8", "-t", TO, a.string(), "-", b.string()}, "std");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a" + KE + "stdbc");
    EXPECT_NE(r.err.find(b.string() + ": incomplete character at end of input at byte offset 2"),
              std::string::npos)
        << r.err;
}

TEST(Icvconv, OutputFileIsReplacedOnlyOnSuccess)
{
    TempDir dir;
    fs::path in_ok = dir.path() / "ok.txt", in_bad = dir.path() / "bad.txt",
             out = dir.path() / "out.big5";
    write_file(in_ok, "a\xE5\x98\x85");
    write_file(in_bad, "a\xE5\x98\x85\xFF"
                       "b");
    write_file(out, "old");
    std::vector<std::string> inputs_and_out = {"bad.txt", "ok.txt", "out.big5"};

    Result r = run({"-f", "UTF-8", "-t", TO, "-o", out.string(), in_bad.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("illegal input sequence at byte offset 4"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out), "old");
    EXPECT_EQ(dir.entries(), inputs_and_out) << "a temporary file was left behind";

    r = run({"-f", "UTF-8", "-t", TO, "-c", "-o", out.string(), in_bad.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), "a" + KE + "b");

    chmod(out.c_str(), 0640);
    r = run({"-f", "UTF-8", "-t", TO, "-o", out.string(), in_ok.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(out), "a" + KE);
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(dir.entries(), inputs_and_out);

    // A new file gets the permissions that the umask allows.
    fs::path fresh = dir.path() / "fresh.big5";
    mode_t mask = umask(0);
    umask(mask);
    r = run({"-f", "UTF-8", "-t", TO, "-o", fresh.string(), in_ok.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions() & fs::perms::mask), 0666 & ~mask);

    // The output may replace the input.
    fs::path self = dir.path() / "self";
    write_file(self, ucs4({0x5605, 'z'}));
    r = run({"-f", "UCS-4BE", "-t", TO, "-o", self.string(), self.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(self), KE + "z");

    r = run({"-f", "UTF-8", "-t", TO, "-o", (dir.path() / "no" / "such").string(), in_ok.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create output file"), std::string::npos) << r.err;
}

TEST(Icvconv, InterruptedConversionLeavesNoTemporaryFile)
{
    TempDir dir;
    fs::path out = dir.path() / "out.big5";
    Invocation rr;
    rr.args = {"-f", "UTF-8", "-t", TO, "-o", out.string()};
    // Standard input stays open and empty until the tool has been stopped,
    // which happens once its temporary output file exists.
    rr.while_running = [&dir](pid_t pid) {
        for (int i = 0; i < 3000 && dir.entries().empty(); ++i)
            usleep(10000);
        kill(pid, SIGTERM);
    };
    Result r = run(rr);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(Icvconv, MemoryStaysConstantWhateverTheInputSize)
{
    // The same text repeated: 60 000 characters of mixed widths a block.
    std::string block;
    for (int i = 0; i < 10000; ++i)
        block += "\xE5\x98\x85\xF0\xA8\x8B\xA2"
                 "ab\xE2\x82\xAC\n";
    auto measure = [&block](size_t blocks) {
        Invocation rr;
        rr.args = {"-f", "UTF-8", "-t", TO, "--replace-unmapped"};
        rr.discard_stdout = true;
        size_t left = blocks;
        rr.more_input = [&block, left](std::string &chunk) mutable {
            if (left == 0)
                return false;
            --left;
            chunk = block;
            return true;
        };
        Result r = run(rr);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.maxrss_kb;
    };
    long small = measure(40);  // 5 MB
    long large = measure(800); // 104 MB
    EXPECT_GT(small, 0);
    EXPECT_LT(large - small, 2048)
        << "peak memory grew from " << small << " KiB to " << large << " KiB with the input size";
}

TEST(Icvconv, ProgressLineOnlyOnATerminal)
{
    TempDir dir;
    fs::path in = dir.path() / "in.txt";
    write_file(in, std::string(100000, 'a'));
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    Invocation rr;
    rr.args = {"-f", "UTF-8", "-t", TO, "--progress", "--buffer-size=4096", in.string()};
    rr.discard_stdout = true;
    rr.stderr_fd = slave;
    Result r = run(rr);
    close(slave);
    std::string tty;
    char buf[4096];
    ssize_t n;
    fcntl(master, F_SETFL, O_NONBLOCK);
    while ((n = read(master, buf, sizeof buf)) > 0)
        tty.append(buf, static_cast<size_t>(n));
    close(master);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(tty.find("in.txt: 97.7 of 97.7 KiB (100%)"), std::string::npos) << printable(tty);

    // Not a terminal: nothing.
    Result piped = run({"-f", "UTF-8", "-t", TO, "--progress", in.string()});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST(Icvconv, ListsTheOfferedConversions)
{
    Result r = run({"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("UCS-4BE -> BIG5-HKSCS2004\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("any codeset of the C library's iconv -> BIG5-HKSCS2004\t(decoded by"
                         " icvconv)\n"),
              std::string::npos)
        << r.out;
    // -l converts nothing: a file operand beside it is a usage error.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-l", "notes.txt"}, {"notes.txt", "--list"}, {"-l", "-"}}) {
        Result extra = run(args);
        EXPECT_EQ(extra.status, 64) << args[0];
        EXPECT_EQ(extra.out, "");
        EXPECT_NE(extra.err.find("-l takes no file operands"), std::string::npos) << extra.err;
    }

    Invocation rr;
    rr.args = {"-l"};
    rr.env = {{"ICV_MODULE_PATH", FW_FAKE_DIR}};
    r = run(rr);
    EXPECT_EQ(r.out.find("UCS-4BE -> BIG5-HKSCS2004"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WRONGVER -> TEST"), std::string::npos) << r.out;
}

// In a set-user-ID program the module path of the environment is not used.
TEST(Icvconv, ModulePathIgnoredWhenSetUserId)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a set-user-ID copy";
#ifdef FW_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes do not run set-user-ID";
#endif
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    fs::path mods = dir.path() / "mods";
    fs::create_directory(mods);
    write_file(mods / "ENVPAIR%TEST.so", "");
    fs::path tool = dir.path() / "icvconv";
    // The copy with an absolute run path: a set-user-ID program's loader
    // ignores the $ORIGIN of the installed run path.
    fs::copy_file(FW_ICVCONV_ABS, tool);
    struct {
        bool setuid;
        bool listed;
    } cases[] = {{false, true}, {true, false}};
    for (const auto &c : cases) {
        if (c.setuid) {
            ASSERT_EQ(chown(tool.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(tool.c_str(), 04755), 0);
        }
        Invocation rr;
        rr.program = tool.string();
        rr.args = {"-l"};
        rr.env = {{"ICV_MODULE_PATH", mods.string()}};
        Result r = run(rr);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("ENVPAIR -> TEST") != std::string::npos, c.listed)
            << (c.setuid ? "set-user-ID: " : "plain: ") << r.out;
    }
}

} // namespace

namespace {

// Characters without a counterpart: by default the conversion stops at the
// first, naming its code point and byte offset; options and the suffixes of
// iconv(1) choose otherwise. Escapes name the bytes the character has in the
// input file, whatever decodes it.
TEST(Icvconv, CharacterWithoutCounterpartStopsUnlessAnOptionSaysOtherwise)
{
    const std::string utf8 = "a\xE2\x82\xAC"
                             "b"; // a € b
    const std::string utf16le = std::string("\xFF\xFE"
                                            "a\0\xAC\x20"
                                            "b\0",
                                            8);
    const std::string ucs = ucs4({'a', 0x20AC, 'b'});
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out, err;
    } cases[] = {
        {{"-f", "UTF-8"},
         utf8,
         1,
         "a",
         "(standard input): character U+20AC at byte offset 1 has no counterpart in "
         "BIG5-HKSCS2004\n"},
        {{"-f", "UCS-4BE"}, ucs, 1, "a", "character U+20AC at byte offset 4 has no counterpart"},
        {{"-f", "UTF-16"}, utf16le, 1, "a", "character U+20AC at byte offset 4 has no counterpart"},
        // Values above U+10FFFF are invalid UCS-4, as the C library's
        // decoding has them, through the designed module too (which by
        // itself counts them as characters without a counterpart).
        {{"-f", "UCS-4BE", "--designed-module"},
         ucs4({'a', 0x110000}),
         1,
         "a",
         "illegal input sequence at byte offset 4"},
        {{"-f", "UCS-4BE"},
         ucs4({'a', 0x110000}),
         1,
         "a",
         "illegal input sequence at byte offset 4"},
        // The first of an unmapped and an invalid character is reported.
        {{"-f", "UTF-8"}, "a\xE2\x82\xAC\xFF", 1, "a", "character U+20AC at byte offset 1"},
        {{"-f", "UTF-8"}, "a\xFF\xE2\x82\xAC", 1, "a", "illegal input sequence at byte offset 1"},
        // -s silences messages about invalid input only.
        {{"-f", "UTF-8", "-s"}, utf8, 1, "a", "character U+20AC at byte offset 1"},
        {{"-f", "UTF-8", "-s"}, "a\xFF", 1, "a", ""},
        {{"-f", "UTF-8", "--replace-unmapped"}, utf8, 0, "a?b", ""},
        {{"-f", "UTF-8", "--discard-unmapped"}, utf8, 0, "ab", ""},
        {{"-f", "UTF-8", "-c"}, utf8, 0, "ab", ""},
        {{"-f", "UTF-8", "--hex-unmapped"}, utf8, 0, "aNI--E2NI--82NI--ACb", ""},
        {{"-f", "UTF-16", "--hex-unmapped"}, utf16le, 0, "aNI--ACNI--20b", ""},
        {{"-f", "UTF-16LE", "--hex-unmapped"}, utf16le.substr(2), 0, "aNI--ACNI--20b", ""},
        {{"-f", "UCS-4BE", "--hex-unmapped"}, ucs, 0, "aNI--00NI--00NI--20NI--ACb", ""},
        // Escapes that --restore-hex turns back give the file's bytes.
        {{"-f", "UTF-16LE", "--restore-hex"}, std::string("N\0I\0-\0-\0A\0B\0", 12), 0, "\xAB", ""},
        {{"-f", "UTF-8", "-t", TO + "//IGNORE"}, utf8 + "\xFF", 0, "ab", ""},
        {{"-f", "UTF-8", "-t", "big5hkscs2004//Ignore//"}, "\xF0\x9F\x98\x80!\xFF", 0, "!", ""},
        {{"-f", "UTF-8", "-t", TO + "//"}, utf8, 1, "a", "U+20AC"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-t") == args.end()) {
            args.push_back("-t");
            args.push_back(TO);
        }
        std::string what;
        for (const auto &a : args)
            what += a + " ";
        Result r = run(args, c.input);
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_EQ(printable(r.out), printable(c.out)) << what;
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << what;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\nstderr: " << r.err;
    }
}

// Found in each piece of the input, wherever the reads end: a long text
// whose only character without a counterpart comes late.
TEST(Icvconv, CharacterWithoutCounterpartFoundInALongText)
{
    std::string text;
    for (int i = 0; i < 50000; ++i)
        text += "\xE5\x98\x85"
                "ab";
    const size_t at = text.size();
    text += "\xE2\x82\xAC"
            "z";
    for (const char *from : {"UTF-8", "UCS-4BE"}) {
        std::string in = text;
        size_t offset = at;
        if (std::string(from) == "UCS-4BE") {
            std::vector<unsigned> cps;
            for (int i = 0; i < 50000; ++i)
                cps.insert(cps.end(), {0x5605, 'a', 'b'});
            in.clear();
            for (unsigned c : cps)
                in += ucs4({c});
            offset = in.size();
            in += ucs4({0x20AC, 'z'});
        }
        for (const char *size : {"--buffer-size=65536", "--buffer-size=7"}) {
            Result r = run({"-f", from, "-t", TO, size}, in);
            EXPECT_EQ(r.status, 1) << from;
            EXPECT_EQ(r.out.size(), 50000u * 4) << from << " " << size;
            EXPECT_NE(r.err.find("U+20AC at byte offset " + std::to_string(offset)),
                      std::string::npos)
                << from << " " << size << ": " << r.err;
        }
    }
}

// UTF-16 read by the module itself, its byte order from the mark: the
// same output and the same place named at every buffer size, whether a
// read ends inside a surrogate pair, inside the mark or just after it.
TEST(Icvconv, UTF16PiecesGiveOneResultWhateverTheReads)
{
    auto utf16 = [](const std::vector<unsigned> &units, bool be) {
        std::string s;
        for (unsigned u : units)
            s += be ? std::string{char(u >> 8), char(u & 0xFF)}
                    : std::string{char(u & 0xFF), char(u >> 8)};
        return s;
    };
    std::vector<unsigned> body;
    for (int i = 0; i < 1200; ++i)
        body.insert(body.end(), {0x5605, 0xD860, 0xDEE2, 'a'});
    std::string expect;
    for (int i = 0; i < 1200; ++i)
        expect += KE + LIFT + "a";
    struct Mark {
        const char *name;
        std::vector<unsigned> units;
        bool be;
    } marks[] = {{"FE FF", {0xFEFF}, true}, {"FF FE", {0xFEFF}, false}, {"none", {}, false}};
    for (const Mark &m : marks) {
        std::vector<unsigned> text = m.units;
        text.insert(text.end(), body.begin(), body.end());
        const size_t at = text.size() * 2;
        text.insert(text.end(), {0x20AC, 'z'});
        const std::string in = utf16(text, m.be);
        for (int size : {1, 2, 3, 5, 7, 8, 65536}) {
            const std::string bs = "--buffer-size=" + std::to_string(size);
            Result r = run({"-f", "UTF-16", "-t", TO, bs}, in);
            EXPECT_EQ(r.status, 1) << m.name << " " << bs;
            EXPECT_TRUE(r.out == expect) << m.name << " " << bs; // long: not printed
            EXPECT_EQ(r.err, "icvconv: (standard input): character U+20AC at byte offset "
                                 + std::to_string(at) + " has no counterpart in " + TO + "\n")
                << m.name << " " << bs;
            r = run({"-f", "UTF-16", "-t", TO, bs, "--hex-unmapped"}, in);
            EXPECT_EQ(r.status, 0) << m.name << " " << bs << ": " << r.err;
            EXPECT_TRUE(r.out == expect + (m.be ? "NI--20NI--AC" : "NI--ACNI--20") + "z")
                << m.name << " " << bs;
        }
    }
}

TEST(Icvconv, VerboseSaysWhatBecameOfTheCharacters)
{
    const std::string in = "a\xE2\x82\xAC\xFF"
                           "b";
    struct Case {
        std::vector<std::string> opts;
        std::string says;
    } cases[] = {
        {{"-c"},
         "1 character had no counterpart in BIG5-HKSCS2004 (left out); invalid input, if "
         "any, is not counted"},
        {{"--discard-invalid", "--replace-unmapped"},
         "1 character had no counterpart in "
         "BIG5-HKSCS2004 (written as \"?\")"},
        {{"--discard-invalid", "--transliterate"},
         "(transliterated, or \"?\" where no transliteration fits)"},
        {{"--discard-invalid", "--hex-unmapped"}, "(written as hex escapes)"},
    };
    for (const Case &c : cases)
        for (const char *from : {"UTF-8", "UTF-16"}) {
            std::vector<std::string> args = {"-f", from, "-t", TO, "--verbose"};
            args.insert(args.end(), c.opts.begin(), c.opts.end());
            std::string input = in;
            if (std::string(from) == "UTF-16")
                input = std::string("a\0\xAC\x20\x00\xD8"
                                    "b\0",
                                    8); // no mark: little-endian
            Result r = run(args, input);
            EXPECT_EQ(r.status, 0) << c.opts[0] << " " << from << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos)
                << c.opts[0] << " " << from << ": " << r.err;
        }
}

#ifdef FW_PRELOAD_TRANSLIT
TEST(Icvconv, TransliterateWarnsOnceWithoutTheLibrary)
{
    Invocation rr;
    rr.args = {"-f", "UTF-8", "-t", TO, "--transliterate"};
    rr.input = "\xE8\xBF\x99\xE8\xBF\x99";
    // Without the preload the modules look at the fixed path only.
    bool installed = access(ICV_TRANSLIT_LIB_PATH, R_OK) == 0;
    Result r = run(rr);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t warn = r.err.find("no transliteration library at " ICV_TRANSLIT_LIB_PATH);
    if (installed) {
        EXPECT_EQ(warn, std::string::npos) << r.err;
    } else {
        EXPECT_NE(warn, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no transliteration", warn + 1), std::string::npos) << "twice";
        EXPECT_EQ(r.out, "??");
    }
    // No warning where nothing needs transliterating: a text the target
    // has every character of, or a target that the C library writes.
    if (!installed) {
        struct Quiet {
            std::vector<std::string> args;
            std::string input;
        } quiet[] = {
            {{"-f", "UTF-8", "-t", TO, "--transliterate"}, "a\xE5\x98\x85"},
            {{"-f", "UTF-8", "-t", TO + "//TRANSLIT"}, "abc"},
            {{"-f", TO, "-t", "UTF-8//TRANSLIT"}, "a" + KE},
            {{"-f", TO, "-t", "UTF-16LE//TRANSLIT"}, "a" + KE},
        };
        for (const Quiet &q : quiet) {
            Result rq = run(q.args, q.input);
            EXPECT_EQ(rq.status, 0) << q.args[3] << ": " << rq.err;
            EXPECT_EQ(rq.err, "") << q.args[3];
        }
    }
    rr.env = {{"LD_PRELOAD", FW_PRELOAD_TRANSLIT}, {"ICVTEST_TRANSLIT_PATH", FW_TRANSLIT_FILE}};
    r = run(rr);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(printable(r.out), printable("\xB3\x6F\xB3\x6F"));
}
#endif

struct FileState {
    std::string content;
    struct stat st;
};

FileState file_state(const fs::path &p)
{
    FileState s;
    s.content = read_file(p);
    EXPECT_EQ(lstat(p.c_str(), &s.st), 0) << p;
    return s;
}

// -o onto what is not a plain file of our own: written through, refused, or
// written in place, as iconv(1) users expect.
TEST(Icvconv, OutputOntoLinksDevicesAndProtectedFiles)
{
    TempDir dir;
    const fs::path in = dir.path() / "in.txt", bad = dir.path() / "bad.txt";
    write_file(in, "a\xE5\x98\x85");
    write_file(bad, "a\xE2\x82\xAC");
    const std::string want = "a" + KE;
    auto convert_to = [&](const fs::path &out, const fs::path &input = fs::path()) {
        return run(
            {"-f", "UTF-8", "-t", TO, "-o", out.string(), (input.empty() ? in : input).string()});
    };

    // A symbolic link: its target receives the output, the link stays.
    fs::path target = dir.path() / "target", link = dir.path() / "link";
    write_file(target, "old");
    fs::create_symlink(target, link);
    Result r = convert_to(link);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), want);

    // A device stays a device.
    r = convert_to("/dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    // A FIFO: the reader gets the output as it comes.
    fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    pid_t reader = fork();
    if (reader == 0) {
        int fd = open(fifo.c_str(), O_RDONLY);
        std::string s;
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        int ok = s == want ? 0 : 1;
        _exit(ok);
    }
    r = convert_to(fifo);
    int status;
    waitpid(reader, &status, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the FIFO's reader got no output";
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A hard-linked file keeps its links; it is written only on success.
    fs::path one = dir.path() / "one", two = dir.path() / "two";
    write_file(one, "old");
    fs::create_hard_link(one, two);
    r = convert_to(one, bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(two), "old");
    r = convert_to(one);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(two), want);
    EXPECT_EQ(fs::hard_link_count(one), 2u);

    // /dev/stdout (here a pipe, reached through /proc/self/fd/1) is
    // written through, not replaced.
    r = run({"-f", "UTF-8", "-t", TO, "-o", "/dev/stdout", in.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);

    // "-" is standard output.
    r = run({"-f", "UTF-8", "-t", TO, "-o", "-", in.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_FALSE(fs::exists(fs::current_path() / "-"));
    r = run({"-f", "UTF-8", "-t", TO, "-o", "", in.string()});
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("the output file name is empty"), std::string::npos) << r.err;

    // The permission cases as a user that is not root: root may write
    // anything. As root, the tool runs as nobody through setpriv.
    std::vector<std::string> prefix;
    std::string program = FW_ICVCONV;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "root without setpriv: the permission cases need another user";
        program = "/usr/bin/setpriv";
        prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", FW_ICVCONV};
        chmod(dir.path().c_str(), 0777);
        chmod(in.c_str(), 0644);
        chmod(bad.c_str(), 0644);
    }
    auto convert_as_user = [&](const fs::path &out, const fs::path &input = fs::path()) {
        Invocation rr;
        rr.program = program;
        rr.args = prefix;
        for (const std::string &a :
             {std::string("-f"), std::string("UTF-8"), std::string("-t"), TO, std::string("-o"),
              out.string(), (input.empty() ? in : input).string()})
            rr.args.push_back(a);
        return run(rr);
    };
    auto own = [](const fs::path &p) {
        if (geteuid() == 0) {
            EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
        }
    };

    // A read-only file is refused and kept.
    fs::path ro = dir.path() / "ro";
    write_file(ro, "old");
    own(ro);
    chmod(ro.c_str(), 0444);
    r = convert_as_user(ro);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(ro.string() + ": Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(ro), "old");

    // A writable file in a folder that takes no new file: written in place,
    // keeping its mode; only on success.
    fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    own(locked);
    fs::path inside = locked / "out";
    write_file(inside, "old");
    own(inside);
    chmod(inside.c_str(), 0640);
    chmod(locked.c_str(), 0555);
    r = convert_as_user(inside, bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(inside), "old");
    r = convert_as_user(inside);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(inside), want);
    EXPECT_EQ(file_state(inside).st.st_mode & 0777, 0640u);
    chmod(locked.c_str(), 0755);

    // A file of another owner that we may write keeps its owner.
    if (geteuid() == 0) {
        fs::path theirs = dir.path() / "theirs";
        write_file(theirs, "old");
        ASSERT_EQ(chown(theirs.c_str(), 0, 0), 0);
        chmod(theirs.c_str(), 0666);
        r = convert_as_user(theirs);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(theirs), want);
        EXPECT_EQ(file_state(theirs).st.st_uid, 0u);
        // Root replaces it atomically and gives the new file the old owner.
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        r = convert_to(theirs, in);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file_state(theirs).st.st_uid, 65534u);
        EXPECT_EQ(file_state(theirs).st.st_gid, 65534u);
    }
}

TEST(Icvconv, WriteErrorsNameTheOutput)
{
    Result r = run({"-f", "UTF-8", "-t", TO, "-o", "/dev/full"}, "abc");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("icvconv: /dev/full: write error: No space left on device"),
              std::string::npos)
        << r.err;
}

// Inputs that cannot be read are reported and skipped; the others convert
// and the exit status tells.
TEST(Icvconv, UnreadableInputsAreReportedAndTheOthersConverted)
{
    TempDir dir;
    fs::path a = dir.path() / "a", b = dir.path() / "b", sub = dir.path() / "sub",
             out = dir.path() / "out";
    write_file(a, "a");
    write_file(b, "b");
    fs::create_directory(sub);
    std::vector<std::string> args = {"-f",         "UTF-8",    "-t",
                                     TO,           a.string(), (dir.path() / "missing").string(),
                                     sub.string(), b.string()};
    Result r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ab");
    EXPECT_NE(r.err.find("missing: No such file or directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sub: Is a directory"), std::string::npos) << r.err;
    args.insert(args.begin(), {"-o", out.string()});
    r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out), "ab");
}

// Signals that were ignored when the tool started (nohup, a shell that
// ignores SIGINT for a background job) stay ignored.
TEST(Icvconv, SignalsIgnoredAtStartStayIgnored)
{
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        TempDir dir;
        fs::path out = dir.path() / "out.big5";
        Invocation rr;
        rr.args = {"-f", "UTF-8", "-t", TO, "-o", out.string()};
        rr.input = "a\xE5\x98\x85";
        rr.while_running = [&dir, sig](pid_t pid) {
            for (int i = 0; i < 3000 && dir.entries().empty(); ++i)
                usleep(10000);
            kill(pid, sig);
        };
        struct sigaction ign, old;
        memset(&ign, 0, sizeof ign);
        ign.sa_handler = SIG_IGN;
        sigaction(sig, &ign, &old);
        Result r = run(rr);
        sigaction(sig, &old, nullptr);
        EXPECT_EQ(r.status, 0) << "signal " << sig << ": " << r.err;
        EXPECT_EQ(read_file(out), "a" + KE) << "signal " << sig;
    }
}

TEST(Icvconv, MessagesAreTidy)
{
    // A long or escape-laden codeset name is shown cut and escaped.
    std::string long_name(100000, 'A');
    Result r = run({"-f", "UTF-8", "-t", long_name}, "a");
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.err.size(), 600u) << r.err.size();
    EXPECT_NE(r.err.find("AAA..."), std::string::npos) << r.err;
    r = run({"-f", "UTF-8", "-t", "X\x1B[2J"}, "a");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << printable(r.err);
    EXPECT_NE(r.err.find("X\\x1B[2J"), std::string::npos) << printable(r.err);

    // The closest provided codeset as a hint.
    r = run({"-f", "UTF-8", "-t", "BIG5-HKSCS"}, "a");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("did you mean BIG5-HKSCS2004?"), std::string::npos) << r.err;
    r = run({"-f", "UTF-8", "-t", "NOPE"}, "a");
    EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;

    // An empty module path.
    Invocation rr;
    rr.args = {"-f", "UTF-8", "-t", TO};
    rr.env = {{"ICV_MODULE_PATH", ":"}};
    r = run(rr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ICV_MODULE_PATH lists none"), std::string::npos) << r.err;

    // Every option is in the help.
    r = run({"--help"});
    for (const char *opt : {"--buffer-size", "--replace-unmapped", "--discard-unmapped",
                            "--hex-unmapped", "--transliterate", "--restore-hex", "//TRANSLIT"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

// An interrupted progress line is ended; a small file is counted in bytes.
TEST(Icvconv, ProgressLineEndsOnInterruptionAndFitsItsUnit)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    TempDir dir;
    fs::path small = dir.path() / "small.txt";
    write_file(small, "abc");
    Invocation rr;
    rr.args = {"-f", "UTF-8", "-t", TO, "--progress", small.string(), "-"};
    rr.discard_stdout = true;
    rr.stderr_fd = slave;
    // Standard input trickles in, so that its line is shown, and the tool is
    // stopped in the middle of it.
    pid_t tool = -1;
    rr.while_running = [&tool](pid_t pid) { tool = pid; };
    int calls = 0;
    rr.more_input = [&](std::string &chunk) {
        usleep(300000);
        if (++calls == 4) {
            kill(tool, SIGTERM);
            return false;
        }
        chunk = "x";
        return true;
    };
    Result r = run(rr);
    close(slave);
    std::string seen;
    char buf[4096];
    ssize_t n;
    fcntl(master, F_SETFL, O_NONBLOCK);
    while ((n = read(master, buf, sizeof buf)) > 0)
        seen.append(buf, static_cast<size_t>(n));
    close(master);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(seen.find("small.txt: 3 of 3 bytes (100%)"), std::string::npos) << printable(seen);
    size_t line = seen.rfind("(standard input): ");
    ASSERT_NE(line, std::string::npos) << printable(seen);
    EXPECT_NE(seen.find('\n', line), std::string::npos)
        << "the interrupted line is not ended: " << printable(seen);
}

} // namespace

namespace {

// Both directions, through a module of the pair where one exists, else
// with the C library around a module: decoding Big5-HKSCS into UTF-16 or
// ISO-8859-1 goes through BIG5-HKSCS2004%UCS-4BE and the C library's
// encoder.
TEST(Icvconv, ConvertsInBothDirections)
{
    // a, Ê̄ (one Big5 code, two code points), b, 嘅
    const std::string big5 = "a\x88\x62"
                             "b"
                             + KE;
    const std::string utf8 = "a\xC3\x8A\xCC\x84"
                             "b\xE5\x98\x85";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out, err;
    } cases[] = {
        {{"-f", "BIG5-HKSCS2004", "-t", "UTF-8"}, big5, 0, utf8, ""},
        {{"-f", "big5-hkscs:2004", "-t", "UCS-4BE"},
         big5,
         0,
         ucs4({'a', 0xCA, 0x304, 'b', 0x5605}),
         ""},
        {{"-f", "BIG5-HKSCS2004", "-t", "UTF-16LE"},
         big5,
         0,
         std::string("a\0\xCA\0\x04\x03"
                     "b\0\x05\x56",
                     10),
         ""},
        // A character the C library's target lacks: where it was in the file.
        {{"-f", "BIG5-HKSCS2004", "-t", "ISO-8859-1"},
         big5,
         1,
         "a\xCA",
         "character U+0304 at byte offset 1 has no counterpart in ISO-8859-1"},
        {{"-f", "BIG5-HKSCS2004", "-t", "ISO-8859-1"},
         "xy" + KE,
         1,
         "xy",
         "character U+5605 at byte offset 2 has no counterpart in ISO-8859-1"},
        {{"-f", "BIG5-HKSCS2004", "-t", "ISO-8859-1", "--replace-unmapped"},
         big5,
         0,
         "a\xCA?b?",
         ""},
        {{"-f", "BIG5-HKSCS2004", "-t", "ISO-8859-1", "-c"},
         big5,
         0,
         "a\xCA"
         "b",
         ""},
        {{"-f", "BIG5-HKSCS2004", "-t", "ISO-8859-1", "--hex-unmapped"},
         big5,
         64,
         "",
         "--hex-unmapped needs a module that writes ISO-8859-1"},
        // Invalid Big5: a lead byte before a byte that cannot follow it.
        {{"-f", "BIG5-HKSCS2004", "-t", "UTF-8"},
         "ab\x9D!",
         1,
         "ab",
         "illegal input sequence at byte offset 2"},
        {{"-f", "BIG5-HKSCS2004", "-t", "UTF-8"},
         "ab\x9D",
         1,
         "ab",
         "incomplete character at end of input at byte offset 2"},
        // UTF-8 straight into UTF-8%BIG5-HKSCS2004, which writes the pair
        // as its one code.
        {{"-f", "UTF-8", "-t", TO}, utf8, 0, big5, ""},
    };
    for (const Case &c : cases) {
        std::string what;
        for (const auto &a : c.args)
            what += a + " ";
        for (const char *size : {"--buffer-size=65536", "--buffer-size=1"}) {
            std::vector<std::string> args = c.args;
            args.push_back(size);
            Result r = run(args, c.input);
            EXPECT_EQ(r.status, c.status) << what << size << ": " << r.err;
            EXPECT_EQ(printable(r.out), printable(c.out)) << what << size;
            if (c.err.empty())
                EXPECT_EQ(r.err, "") << what;
            else
                EXPECT_NE(r.err.find(c.err), std::string::npos) << what << size << ": " << r.err;
        }
    }
    // The list names every pair of the module directory.
    Result l = run({"-l"});
    for (const char *pair : {"BIG5-HKSCS2004 -> UCS-4BE\n", "BIG5-HKSCS2004 -> UTF-8\n",
                             "UCS-4BE -> BIG5-HKSCS2004\n", "UTF-8 -> BIG5-HKSCS2004\n"})
        EXPECT_NE(l.out.find(pair), std::string::npos) << pair << l.out;
}

} // namespace

namespace {

// icvconv run as the unprivileged user nobody (the tool's own user when the
// tests do not run as root), for the cases that need a folder or a file it
// may not write; nullopt where root has no setpriv.
std::optional<Invocation> as_user(std::vector<std::string> args,
                                  std::map<std::string, std::string> env = {})
{
    Invocation rr;
    rr.env = std::move(env);
    if (geteuid() != 0) {
        rr.args = std::move(args);
        return rr;
    }
    if (access("/usr/bin/setpriv", X_OK) != 0)
        return std::nullopt;
    rr.program = "/usr/bin/setpriv";
    rr.args = {"--reuid=65534", "--regid=65534", "--clear-groups", FW_ICVCONV};
    rr.args.insert(rr.args.end(), args.begin(), args.end());
    return rr;
}

// Gives p to the user as_user runs as.
void give(const fs::path &p)
{
    if (geteuid() == 0) {
        EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0) << p;
    }
}

// A file -o must keep (hard-linked, or of an owner the rename would change)
// in a folder that takes no new file, with TMPDIR unusable: no temporary
// file can be made anywhere. A failed run leaves the file as it was, -o
// onto its own input converts it, and where the copy cannot be made at all
// the run stops before the file is touched, saying why.
TEST(Icvconv, OutputFileIsNeverLostWhereNoTemporaryFileCanBeMade)
{
    if (!as_user({}))
        GTEST_SKIP() << "root without setpriv: these cases need a user that root is not";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const fs::path bad = dir.path() / "bad", locked = dir.path() / "locked";
    write_file(bad, "a\xE2\x82\xAC");
    give(bad);
    fs::create_directory(locked);
    give(locked);
    struct Case {
        const char *what;
        bool hard_link;     // else of another owner (root's, mode 666)
        bool tmpdir_usable; // TMPDIR a folder the user may write
        bool own_input;     // -o onto its own input, else onto the bad input
        int status;
        std::string content; // of the file afterwards
        const char *err;
    } cases[] = {
        {"hard-linked, failed run", true, true, false, 1, "old", "has no counterpart"},
        {"hard-linked, own input", true, true, true, 0, "ab", ""},
        {"hard-linked, failed run, no temporary folder", true, false, false, 1, "old",
         "not written: it has to keep its links or owner"},
        {"hard-linked, own input, no temporary folder", true, false, true, 1, "ab",
         "none can be made"},
        {"another owner, failed run, no temporary folder", false, false, false, 1, "old",
         "/nonexistent: No such file or directory"},
        {"another owner, own input", false, true, true, 0, "ab", ""},
    };
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    give(tmp);
    for (const Case &c : cases) {
        const fs::path f = locked / "f", other = dir.path() / "other";
        chmod(locked.c_str(), 0755);
        fs::remove(f);
        fs::remove(other);
        write_file(f, c.own_input ? "ab" : "old");
        if (c.hard_link) {
            give(f);
            fs::create_hard_link(f, other);
        } else if (geteuid() == 0) {
            chmod(f.c_str(), 0666);
        }
        chmod(locked.c_str(), 0555);
        std::optional<Invocation> rr =
            as_user({"-f", "UTF-8", "-t", TO, "-o", f.string(), (c.own_input ? f : bad).string()},
                    {{"TMPDIR", c.tmpdir_usable ? tmp.string() : "/nonexistent"}});
        Result r = run(*rr);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(f), c.content) << c.what;
        if (*c.err == '\0')
            EXPECT_EQ(r.err, "") << c.what;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(fs::hard_link_count(f), c.hard_link ? 2u : 1u) << c.what;
    }
    chmod(locked.c_str(), 0755);
}

// Names as the file system takes them: through a dangling symbolic link the
// file it names is created (the link stays), and an output name of the
// longest length a folder entry may have works, whatever the temporary
// file's name.
TEST(Icvconv, OutputThroughDanglingLinksAndLongNames)
{
    TempDir dir;
    const fs::path in = dir.path() / "in";
    write_file(in, "a\xE5\x98\x85");
    const std::string want = "a" + KE;
    struct Case {
        const char *what;
        std::string link_to; // "" for no link: -o names the file itself
        std::string created; // the file that receives the output
    } cases[] = {
        {"relative link", "sub/../target", "target"},
        {"absolute link", (dir.path() / "abs").string(), "abs"},
        {"link to a link", "link-relative-2", "target2"},
        {"244 characters", "", std::string(244, 'n')},
        {"255 characters", "", std::string(255, 'm')},
    };
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("target2", dir.path() / "link-relative-2");
    for (const Case &c : cases) {
        fs::path out = dir.path() / c.created;
        if (!c.link_to.empty()) {
            out = dir.path() / ("link-" + c.created);
            fs::create_symlink(c.link_to, out);
        }
        Result r = run({"-f", "UTF-8", "-t", TO, "-o", out.string(), in.string()});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(read_file(dir.path() / c.created), want) << c.what;
        if (!c.link_to.empty()) {
            EXPECT_TRUE(fs::is_symlink(out)) << c.what;
        }
    }
    // A folder that does not exist behind the link is reported.
    fs::create_symlink("none/x", dir.path() / "broken");
    Result r = run({"-f", "UTF-8", "-t", TO, "-o", (dir.path() / "broken").string(), in.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create output file: No such file or directory"), std::string::npos)
        << r.err;
}

// The copy of a file that keeps its links goes through a temporary file in
// TMPDIR when its own folder takes none: a full TMPDIR is named as such,
// and the file is left as it was. A private mount namespace holds the full
// file system.
TEST(Icvconv, FullTemporaryFolderIsNamedAndTheFileKept)
{
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0
        || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root with unshare and setpriv (a private tmpfs, and a user that"
                        " may not write the output's folder)";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const fs::path locked = dir.path() / "locked", full = dir.path() / "full",
                   in = dir.path() / "in";
    fs::create_directory(locked);
    fs::create_directory(full);
    write_file(in, "a\xE5\x98\x85");
    const fs::path f = locked / "pl3";
    write_file(f, "old");
    fs::create_hard_link(f, dir.path() / "other");
    give(locked);
    give(f);
    chmod(locked.c_str(), 0555);
    Invocation rr;
    rr.program = "/usr/bin/unshare";
    rr.args = {"-m",
               "sh",
               "-c",
               "mount -t tmpfs -o size=16k tmpfs \"$1\" && chmod 1777 \"$1\" &&"
               " { head -c 1048576 /dev/zero > \"$1/fill\" 2>/dev/null; true; } && shift &&"
               " exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"",
               "sh",
               full.string(),
               FW_ICVCONV,
               "-f",
               "UTF-8",
               "-t",
               TO,
               "-o",
               f.string(),
               in.string()};
    rr.env = {{"TMPDIR", full.string()}};
    Result r = run(rr);
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(full.string() + " (the temporary copy of " + f.string()
                         + "): write error: No space left on device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(f), "old");
}

// Started with a standard descriptor closed, the tool opens no file in its
// place: reading a closed standard input or writing a closed standard
// output fails, and nothing is written.
TEST(Icvconv, ClosedStandardDescriptorsFail)
{
    TempDir dir;
    const fs::path out = dir.path() / "out";
    struct Case {
        int closed_fd;
        std::vector<std::string> args;
        const char *err; // "" where standard error is the closed one
    } cases[] = {
        {0,
         {"-f", "UTF-8", "-t", TO, "-o", out.string()},
         "(standard input): read error: Bad file descriptor"},
        {0,
         {"-f", "UTF-8", "-t", TO, "-o", out.string(), "-"},
         "(standard input): read error: Bad file descriptor"},
        {1, {"-f", "UTF-8", "-t", TO}, "(standard output): write error: Bad file descriptor"},
    };
    for (const Case &c : cases) {
        Invocation rr;
        rr.program = "/bin/sh";
        rr.args = {"-c", std::string("exec \"$0\" \"$@\" ") + std::to_string(c.closed_fd) + "<&-",
                   FW_ICVCONV};
        rr.args.insert(rr.args.end(), c.args.begin(), c.args.end());
        rr.input = "abc";
        Result r = run(rr);
        EXPECT_EQ(r.status, 1) << c.err << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << c.err;
    }
}

// Where a run stops, what converted before is written, a letter held for a
// mark that may follow included, as the C library's iconv(1) writes it; a
// text cut inside a character fails with its offset whatever the input's
// codeset and the options (-c too, as iconv -c).
TEST(Icvconv, WhatConvertedBeforeAStopIsWrittenAndACutTextFails)
{
    const std::string a_e_hat = "a\xC3\x8A"; // a Ê
    const std::string e_hat = "\x88\x66";    // Ê alone in Big5-HKSCS
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;
        std::string out;
        const char *err;
    } cases[] = {
        {"held letter, then no counterpart",
         {"-f", "UTF-8"},
         a_e_hat + "\xE2\x82\xAC",
         "a" + e_hat,
         "character U+20AC at byte offset 3 has no counterpart"},
        {"held letter, then invalid",
         {"-f", "UTF-8"},
         a_e_hat + "\xFF",
         "a" + e_hat,
         "illegal input sequence at byte offset 3"},
        {"held letter, then a cut character",
         {"-f", "UTF-8"},
         a_e_hat + "\xE2\x82",
         "a" + e_hat,
         "incomplete character at end of input at byte offset 3"},
        {"held letter, then an escape",
         {"-f", "UTF-8", "--hex-unmapped"},
         a_e_hat + "\xE2\x82\xAC",
         "a" + e_hat + "NI--E2NI--82NI--AC",
         ""},
        {"held letter from UTF-16, then no counterpart",
         {"-f", "UTF-16BE"},
         std::string("\0a\0\xCA\x20\xAC", 6),
         "a" + e_hat,
         "at byte offset 4 has no counterpart"},
        {"cut UTF-16",
         {"-f", "UTF-16BE"},
         std::string("\0a\0", 3),
         "a",
         "incomplete character at end of input at byte offset 2"},
        {"cut UTF-16, -c",
         {"-f", "UTF-16BE", "-c"},
         std::string("\0a\0", 3),
         "a",
         "incomplete character at end of input at byte offset 2"},
        {"cut UTF-16, --replace-invalid",
         {"-f", "UTF-16LE", "--replace-invalid"},
         std::string("a\0b", 3),
         "a",
         "incomplete character at end of input at byte offset 2"},
        {"cut UTF-16, --hex-invalid",
         {"-f", "UTF-16", "--hex-invalid"},
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         "a",
         "incomplete character at end of input at byte offset 4"},
        {"cut UTF-8, -c",
         {"-f", "UTF-8", "-c"},
         "ab\xE5\x98",
         "ab",
         "incomplete character at end of input at byte offset 2"},
        {"cut UCS-4BE, --replace-invalid",
         {"-f", "UCS-4BE", "--replace-invalid"},
         ucs4({'a'}) + std::string("\0\0", 2),
         "a",
         "incomplete character at end of input at byte offset 4"},
        {"cut Big5, -c",
         {"-f", TO, "-t", "UTF-8", "-c"},
         "ab\x88",
         "ab",
         "incomplete character at end of input at byte offset 2"},
        {"cut Big5 into the C library's UTF-16LE, -c",
         {"-f", TO, "-t", "UTF-16LE", "-c"},
         "a\x88",
         std::string("a\0", 2),
         "incomplete character at end of input at byte offset 1"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "-t") == args.end()) {
            args.push_back("-t");
            args.push_back(TO);
        }
        for (const char *size : {"--buffer-size=65536", "--buffer-size=1"}) {
            args.push_back(size);
            Result r = run(args, c.input);
            args.pop_back();
            EXPECT_EQ(r.status, *c.err ? 1 : 0) << c.what << " " << size << ": " << r.err;
            EXPECT_EQ(printable(r.out), printable(c.out)) << c.what << " " << size;
            if (*c.err) {
                EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
            }
        }
    }
}

// Options whose output only a module can write are refused at the start
// where the C library writes the target.
TEST(Icvconv, ModuleOnlyOptionsAreRefusedWhereTheCLibraryWrites)
{
    for (const char *opt : {"--hex-unmapped", "--restore-hex"}) {
        Result r = run({"-f", TO, "-t", "GB18030", opt}, "aIL--41");
        EXPECT_EQ(r.status, 64) << opt << ": " << r.err;
        EXPECT_EQ(r.out, "") << opt;
        EXPECT_NE(r.err.find(std::string(opt) + " needs a module that writes GB18030"),
                  std::string::npos)
            << r.err;
    }
}

// The modules this build made are found by its own tool without
// ICV_MODULE_PATH (the 32-bit build's library folder is not the 64-bit
// one's); a module of another architecture in the path is passed over for
// the next folder's, named under --verbose, and left out of -l, which says
// so when it finds no module at all.
TEST(Icvconv, FindsItsOwnModulesAndPassesOverOtherArchitectures)
{
    Invocation own;
    own.args = {"-l"};
    own.env = {{"ICV_MODULE_PATH", ""}};
    Result r = run(own);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("UTF-8 -> BIG5-HKSCS2004\n"), std::string::npos) << r.out;
    own.args = {"-f", "UTF-8", "-t", TO};
    own.input = "a\xE5\x98\x85";
    r = run(own);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a" + KE);

    // Copies of a module with the header of another class, and of another
    // machine, as the other build's modules have.
    TempDir dir;
    const std::string module = "UTF-8%BIG5-HKSCS2004.so";
    const std::string bytes = read_file(fs::path(FW_MODULE_DIR) / module);
    struct Other {
        const char *what;
        size_t at;
        char value;
    } others[] = {{"class", 4, bytes[4] == 1 ? char(2) : char(1)}, {"machine", 18, char(0xB7)}};
    for (const Other &o : others) {
        const fs::path d = dir.path() / o.what;
        fs::create_directory(d);
        std::string b = bytes;
        b[o.at] = o.value;
        write_file(d / module, b);
        const std::string skipped = (d / module).string();
        Invocation rr;
        rr.args = {"-f", "UTF-8", "-t", TO, "--verbose"};
        rr.input = "a\xE5\x98\x85";
        rr.env = {{"ICV_MODULE_PATH", d.string() + ":" + FW_MODULE_DIR}};
        r = run(rr);
        EXPECT_EQ(r.status, 0) << o.what << ": " << r.err;
        EXPECT_EQ(r.out, "a" + KE) << o.what;
        EXPECT_NE(r.err.find("skipped, of another architecture: " + skipped), std::string::npos)
            << r.err;
        rr.args = {"-l", "--verbose"};
        r = run(rr);
        EXPECT_EQ(r.status, 0) << o.what << ": " << r.err;
        EXPECT_EQ(r.out.find(skipped), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(FW_MODULE_DIR) + "/" + module), std::string::npos)
            << r.out;
        rr.env = {{"ICV_MODULE_PATH", d.string()}};
        r = run(rr);
        EXPECT_EQ(r.status, 1) << o.what;
        EXPECT_EQ(r.out, "") << o.what;
        EXPECT_NE(r.err.find("no module in " + d.string()), std::string::npos) << r.err;
    }
    Invocation empty;
    empty.args = {"-l"};
    empty.env = {{"ICV_MODULE_PATH", dir.path().string()}};
    r = run(empty);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("icvconv: no module in " + dir.path().string()), std::string::npos)
        << r.err;
}

// text converted by the C library from one codeset into another.
std::string c_library(const std::string &text, const char *from, const char *to)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    std::string out(text.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(text.data());
    size_t left = text.size();
    char *o = out.data();
    size_t oleft = out.size();
    EXPECT_NE(iconv(cd, &in, &left, &o, &oleft), static_cast<size_t>(-1)) << from << " to " << to;
    iconv(cd, nullptr, nullptr, &o, &oleft);
    iconv_close(cd);
    out.resize(out.size() - oleft);
    return out;
}

// The same text gives the same bytes whatever codeset it comes in: the
// whole 2004 edition (every code decoding gives, one a line), the
// letter-and-mark sequences among them, from every Unicode codeset the C
// library knows, give the bytes of UTF-8%BIG5-HKSCS2004. UCS-4BE too,
// unless --designed-module asks for the designed module and its table.
TEST(Icvconv, EveryInputCodesetGivesTheWholeEdition)
{
    std::string big5;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail <= 0x7E || trail >= 0xA1) {
                big5 += static_cast<char>(lead);
                big5 += static_cast<char>(trail);
                big5 += '\n';
            }
    Result r = run({"-f", TO, "-t", "UTF-8", "--discard-invalid"}, big5);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string utf8 = r.out + "a\xC3\x8A\xCC\x84\xC3\xAA\xCC\x8C\n"; // Ê̄ ê̌ once more
    r = run({"-f", "UTF-8", "-t", TO}, utf8);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string want = r.out;
    ASSERT_NE(want.find("\n\x87\x40\n"), std::string::npos) << "no 8740 (U+43F0) in the edition";
    ASSERT_NE(want.find("a\x88\x62\x88\xA5\n"), std::string::npos);
    for (const char *from : {"UTF-16", "UTF-16LE", "UTF-16BE", "UCS-4BE", "UCS-4LE", "UTF-32",
                             "UTF-32LE", "UTF-32BE", "UTF-7", "GB18030"}) {
        std::string input = c_library(utf8, "UTF-8", from);
        for (const char *size : {"--buffer-size=65536", "--buffer-size=7"}) {
            Result rf = run({"-f", from, "-t", TO, size}, input);
            EXPECT_EQ(rf.status, 0) << from << " " << size << ": " << rf.err;
            EXPECT_TRUE(rf.out == want) << from << " " << size << ": the bytes differ from UTF-8's";
        }
    }
    // Small texts in codesets that cover little, and where they stop.
    struct Case {
        const char *from;
        std::vector<std::string> opts;
        std::string utf8; // the text, written in the codeset by the C library
        int status;
        std::string out, err;
    } cases[] = {
        {"ISO-8859-1", {}, "a\xC3\xA9\xC3\x80", 0, "a\x88\x6D\x88\x59", ""},
        {"CP1252", {}, "\xC3\x8A!", 0, "\x88\x66!", ""},
        {"UTF-16",
         {},
         "a\xE2\x82\xAC"
         "b",
         1,
         "a",
         "character U+20AC at byte offset 4 has no counterpart"},
        {"UCS-4LE",
         {},
         "ab\xE2\x82\xAC",
         1,
         "ab",
         "character U+20AC at byte offset 8 has no counterpart"},
        {"ISO-8859-15", {"--hex-unmapped"}, "a\xE2\x82\xAC", 0, "aNI--A4", ""},
        // The designed module: its own table only.
        {"UCS-4BE", {"--designed-module"}, "a\xE5\x98\x85", 0, "a" + KE, ""},
        {"UCS-4BE",
         {"--designed-module"},
         "a\xE4\x8F\xB0",
         1,
         "a",
         "character U+43F0 at byte offset 4 has no counterpart"},
        {"UCS-4BE", {}, "a\xE4\x8F\xB0", 0, "a\x87\x40", ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-f", c.from, "-t", TO};
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        Result rc = run(args, c_library(c.utf8, "UTF-8", c.from));
        EXPECT_EQ(rc.status, c.status) << c.from << ": " << rc.err;
        EXPECT_EQ(printable(rc.out), printable(c.out)) << c.from;
        if (c.err.empty()) {
            EXPECT_EQ(rc.err, "") << c.from;
        } else {
            EXPECT_NE(rc.err.find(c.err), std::string::npos) << c.from << ": " << rc.err;
        }
    }
    r = run({"-f", "UTF-8", "-t", TO, "--designed-module"}, "a");
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("--designed-module is for -f UCS-4BE -t BIG5-HKSCS2004"),
              std::string::npos)
        << r.err;
}

// --transliterate composes a letter and its combining marks where the
// edition has the composed letter, so that text in either normal form gives
// the same bytes, whatever the input's codeset and wherever the reads end;
// without it, a mark the edition lacks stops the run as before.
TEST(Icvconv, TransliterateComposesDecomposedText)
{
    struct Case {
        const char *decomposed, *composed, *what;
    } cases[] = {
        {"e\xCC\x81", "\xC3\xA9", "e U+0301"},
        {"E\xCC\x84", "\xC4\x92", "E U+0304"},
        {"\xC3\x8A\xCC\x81", "\xE1\xBA\xBE", "\xC3\x8A U+0301"},
        {"a\xCC\x80", "\xC3\xA0", "a U+0300"},
        {"e\xCC\x82\xCC\x81", "\xE1\xBA\xBF", "e U+0302 U+0301"},
        // Composed into Ê, which then takes its mark as the edition's own
        // sequence (8862).
        {"E\xCC\x82\xCC\x84", "\xC3\x8A\xCC\x84", "E U+0302 U+0304"},
        {"\xE3\x81\x8B\xE3\x82\x99", "\xE3\x81\x8C", "ka U+3099"},
    };
    for (const Case &c : cases) {
        Result want = run({"-f", "UTF-8", "-t", TO}, std::string("x") + c.composed + "y");
        ASSERT_EQ(want.status, 0) << c.what << ": " << want.err;
        for (const char *from : {"UTF-8", "UTF-16LE", "UCS-4BE"}) {
            std::string input = c_library(std::string("x") + c.decomposed + "y", "UTF-8", from);
            for (const char *size : {"--buffer-size=65536", "--buffer-size=1"}) {
                Result r = run({"-f", from, "-t", TO, "--transliterate", size}, input);
                EXPECT_EQ(r.status, 0) << c.what << " " << from << " " << size << ": " << r.err;
                EXPECT_EQ(printable(r.out), printable(want.out))
                    << c.what << " " << from << " " << size;
            }
        }
        // The 2008 edition has the same letters.
        Result r2008 = run({"-f", "UTF-8", "-t", "BIG5-HKSCS2008", "--transliterate"},
                           std::string("x") + c.decomposed + "y");
        EXPECT_EQ(r2008.status, 0) << c.what << ": " << r2008.err;
        EXPECT_EQ(printable(r2008.out), printable(want.out)) << c.what << " into 2008";
        Result strict = run({"-f", "UTF-8", "-t", TO}, std::string("x") + c.decomposed + "y");
        if (std::string(c.what) != "E U+0302 U+0304") {
            EXPECT_EQ(strict.status, 1) << c.what;
        }
    }
    // A mark with nothing to compose with is transliterated as before, and
    // a letter at the very end is written.
    Result r = run({"-f", "UTF-8", "-t", TO, "--transliterate"}, "\xCC\x81q\xCC\x81"
                                                                 "e");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.back(), 'e') << printable(r.out);
}

} // namespace
