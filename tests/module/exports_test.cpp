// The built module object as a framework sees it: exactly the module's
// interface exported, no dependency but the C library, and the ELF class of
// the build's architecture.
#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "icv_test_support.h"

namespace {

// Output of a command, and whether it ran and exited 0.
bool run(const std::string &cmd, std::string *out)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (p == NULL)
        return false;
    char buf[4096];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    return pclose(p) == 0;
}

std::string quoted(const std::string &s) { return "'" + s + "'"; }

TEST(Exports, DefinedDynamicSymbolsAreExactlyTheInterface)
{
    std::string out;
    ASSERT_TRUE(
        run(std::string(ICV_NM) + " -D --defined-only " + quoted(icv_test_module_file()), &out))
        << out;
    std::set<std::string> names;
    std::map<std::string, char> kinds;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <kind> <name>"
        std::istringstream f(line);
        std::string addr, kind, name;
        if (!(f >> addr >> kind >> name))
            continue;
        names.insert(name);
        kinds[name] = kind[0];
    }
    const std::set<std::string> want = {
        "_icv_open",          "_icv_open_attr",      "_icv_iconv",
        "_icv_close",         "_icv_iconvctl",       "_icv_iconvstr",
        "_lib_version",       "_generic_iconv_open", "_generic_iconv_close",
        "_generic_iconv",     "ucs4be_desc",         "big5hk_desc",
        "unicode_big5hk_tab", "big5hk_unicode_tab"};
    EXPECT_EQ(names, want) << out;
    // Functions are text, the rest data.
    for (const char *fn :
         {"_icv_open", "_icv_open_attr", "_icv_iconv", "_icv_close", "_icv_iconvctl",
          "_icv_iconvstr", "_generic_iconv_open", "_generic_iconv_close", "_generic_iconv"})
        EXPECT_EQ(kinds[fn], 'T') << fn;
    for (const char *obj :
         {"_lib_version", "ucs4be_desc", "big5hk_desc", "unicode_big5hk_tab", "big5hk_unicode_tab"})
        EXPECT_NE(std::string("RDBG").find(kinds[obj]), std::string::npos)
            << obj << " " << kinds[obj];
}

TEST(Exports, LibVersionIsOne) { EXPECT_EQ(*icv_test_module()->lib_version, 1); }

TEST(Exports, NeedsOnlyTheCLibrary)
{
    if (ICV_MODULE_SANITIZED)
        GTEST_SKIP() << "sanitizer builds link their runtimes";
    std::string out;
    ASSERT_TRUE(run(std::string(ICV_READELF) + " -d " + quoted(icv_test_module_file()), &out))
        << out;
    std::set<std::string> needed;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(NEEDED)") == std::string::npos)
            continue;
        size_t a = line.find('['), b = line.find(']');
        ASSERT_NE(a, std::string::npos) << line;
        needed.insert(line.substr(a + 1, b - a - 1));
    }
    EXPECT_EQ(needed, std::set<std::string>{"libc.so.6"}) << out;
}

// The first 20 bytes of an ELF file: identification, type and machine.
std::string elf_header(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    std::string h(20, '\0');
    f.read(h.data(), (std::streamsize)h.size());
    return f.good() ? h : std::string();
}

TEST(Exports, ElfClassMatchesTheBuild)
{
    const std::string mod = elf_header(icv_test_module_file());
    ASSERT_EQ(mod.substr(0, 4), "\x7F"
                                "ELF");
    EXPECT_EQ(mod[4], ICV_MODULE_ELF_CLASS) << "1: 32-bit, 2: 64-bit";
    // e_type (bytes 16-17, little-endian): a shared object.
    EXPECT_EQ((unsigned char)mod[16] | (unsigned char)mod[17] << 8, 3);
    // Class, byte order and machine are those of this test program, which
    // the same build made for the same architecture.
    const std::string self = elf_header("/proc/self/exe");
    ASSERT_EQ(self.substr(0, 4), "\x7F"
                                 "ELF");
    EXPECT_EQ(mod.substr(4, 2), self.substr(4, 2));
    EXPECT_EQ(mod.substr(18, 2), self.substr(18, 2)) << "e_machine";
}

} // namespace
