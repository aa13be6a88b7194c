// icvconv's -o run as a user meets it: names of the program's own
// descriptors, a bind-mounted file, a file with extended attributes.
#include <errno.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/icvconv/icvconv_process.h"

namespace {

using namespace icvconv_process;

// Runs a shell script with $T as icvconv and $D as a fresh folder.
Result sh(const TempDir &dir, const std::string &script)
{
    Invocation r;
    r.program = "/bin/sh";
    r.args = {"-c", script};
    r.env = {{"T", FW_ICVCONV}, {"D", dir.path().string()}};
    return run(r);
}

// -o naming one of the program's descriptors writes through it: what the
// shell wrote into the file before and after the run stays.
TEST(IcvconvOutput, NamesOfOwnDescriptorsAreWrittenThrough)
{
    const char *const scripts[] = {
        "{ echo before; $T -f UTF-8 -t BIG5-HKSCS2004 -o /dev/stdout $D/in; echo after; } > $D/out",
        "{ echo before; $T -f UTF-8 -t BIG5-HKSCS2004 -o /dev/stdout $D/in; echo after; } >> "
        "$D/out",
        "{ echo before >&2; $T -f UTF-8 -t BIG5-HKSCS2004 -o /dev/stderr $D/in; echo after >&2; } "
        "2> $D/out",
        "{ echo before >&3; $T -f UTF-8 -t BIG5-HKSCS2004 -o /proc/self/fd/3 $D/in; echo after "
        ">&3; "
        "} 3> $D/out",
        "{ echo before >&4; $T -f UTF-8 -t BIG5-HKSCS2004 -o /dev/fd/4 $D/in; echo after >&4; } "
        "4> $D/out",
    };
    for (const char *script : scripts) {
        TempDir dir;
        write_file(dir.path() / "in", "\xE5\x98\x85\n"); // 嘅
        Result r = sh(dir, script);
        SCOPED_TRACE(script);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(printable(read_file(dir.path() / "out")),
                  printable("before\n" + KE + "\nafter\n"));
    }
    // A descriptor that is not open is an error, with nothing written.
    TempDir dir;
    write_file(dir.path() / "in", "A");
    Result r = sh(dir, "$T -f UTF-8 -t BIG5-HKSCS2004 -o /dev/fd/9 $D/in");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Bad file descriptor"), std::string::npos) << r.err;
}

// A bind-mounted file cannot be renamed over: it is written in place. In a
// private mount namespace (root).
TEST(IcvconvOutput, BindMountedFileIsWrittenInPlace)
{
    TempDir dir;
    write_file(dir.path() / "in", "\xE5\x98\x85");
    write_file(dir.path() / "src", "old content, longer than the new\n");
    write_file(dir.path() / "target", "");
    Result probe = sh(dir, "unshare -m true");
    if (probe.status != 0)
        GTEST_SKIP() << "no private mount namespace here: " << probe.err;
    Result r = sh(dir, "unshare -m sh -c 'mount --bind \"$D/src\" \"$D/target\" && "
                       "\"$T\" -f UTF-8 -t BIG5-HKSCS2004 -o \"$D/target\" \"$D/in\"'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // What went into the mounted file is in the file that was mounted.
    EXPECT_EQ(printable(read_file(dir.path() / "src")), printable(KE));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in", "src", "target"}));
}

// Extended attributes (where ACLs and security labels live) stay on the
// output file.
TEST(IcvconvOutput, ExtendedAttributesAreKept)
{
    TempDir dir;
    write_file(dir.path() / "in", "\xE5\x98\x85");
    write_file(dir.path() / "out", "old");
    const std::string out = (dir.path() / "out").string();
    if (setxattr(out.c_str(), "user.icvconv", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << strerror(errno);
    Result r = run({"-f", "UTF-8", "-t", TO, "-o", out, (dir.path() / "in").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), KE);
    char value[16];
    ssize_t n = getxattr(out.c_str(), "user.icvconv", value, sizeof value);
    ASSERT_EQ(n, 4) << strerror(errno);
    EXPECT_EQ(std::string(value, 4), "kept");
}

} // namespace
