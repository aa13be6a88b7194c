// Every built module object as a framework sees it: exactly the module's
// interface and its data exported, no dependency but the C library, and
// the ELF class of the build's architecture.
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "encodings/catalogue.h"
#include "icv_test_pairs.h"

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

class Exports : public icvtest::PairTest {};

// The interface: the entry points, the engine's functions, _lib_version.
const char *const kFunctions[] = {"_icv_open",           "_icv_open_attr",       "_icv_iconv",
                                  "_icv_close",          "_icv_iconvctl",        "_icv_iconvstr",
                                  "_generic_iconv_open", "_generic_iconv_close", "_generic_iconv"};

// What each pair exports besides: its encodings' descriptors and tables.
// A pair not listed here exports data objects only, each a descriptor
// (..._desc) or a table (..._tab).
const std::map<std::string, std::set<std::string>> kData = {
    {"UCS-4BE%BIG5-HKSCS2004",
     {"ucs4be_desc", "big5hk_desc", "unicode_big5hk_tab", "big5hk_unicode_tab"}},
    {"BIG5-HKSCS2004%UCS-4BE",
     {"big5hk_read_desc", "ucs4be_desc", "big5hk_decode_tab", "big5hk_compose_tab"}},
    {"BIG5-HKSCS2004%UTF-8",
     {"big5hk_read_desc", "utf8_desc", "big5hk_decode_tab", "big5hk_compose_tab"}},
    {"UTF-8%BIG5-HKSCS2004",
     {"utf8_desc", "big5hk_edition_writer_desc", "big5hk_edition_tab", "big5hk_compose_tab"}},
};

bool ends_with(const std::string &s, const char *end)
{
    const size_t n = strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

TEST_P(Exports, DefinedDynamicSymbolsAreExactlyTheInterfaceAndItsData)
{
    std::string out;
    ASSERT_TRUE(run(std::string(ICV_NM) + " -D --defined-only " + quoted(pair().file), &out))
        << out;
    std::map<std::string, char> kinds;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <kind> <name>"
        std::istringstream f(line);
        std::string addr, kind, name;
        if (f >> addr >> kind >> name)
            kinds[name] = kind[0];
    }
    std::set<std::string> data;
    for (const auto &[name, kind] : kinds)
        if (std::find(std::begin(kFunctions), std::end(kFunctions), name) == std::end(kFunctions))
            data.insert(name);
    // Functions are text, the rest data.
    for (const char *fn : kFunctions)
        EXPECT_EQ(kinds[fn], 'T') << fn;
    for (const std::string &obj : data)
        EXPECT_NE(std::string("RDBG").find(kinds[obj]), std::string::npos)
            << obj << " " << kinds[obj];
    EXPECT_TRUE(data.erase("_lib_version")) << out;
    auto listed = kData.find(pair().name);
    if (listed != kData.end()) {
        EXPECT_EQ(data, listed->second) << out;
    } else {
        for (const std::string &obj : data)
            EXPECT_TRUE(ends_with(obj, "_desc") || ends_with(obj, "_tab")) << obj;
    }
}

// The descriptors the codeset catalogue names for a pair's two codesets are
// the ones its module reads and writes with (the designed module writes
// with its own, big5hk_desc).
TEST_P(Exports, DescriptorsAreTheCataloguesOfItsCodesets)
{
    const icv_codeset *from = icv_codeset_named(pair().from.c_str());
    const icv_codeset *to = icv_codeset_named(pair().to.c_str());
    ASSERT_NE(from, nullptr) << pair().from;
    ASSERT_NE(to, nullptr) << pair().to;
    size_t size = 0;
    EXPECT_NE(icvtest::exported_data(mod(), from->read_desc, &size), nullptr) << from->read_desc;
    const char *writes = pair().designed() ? "big5hk_desc" : to->write_desc;
    EXPECT_NE(icvtest::exported_data(mod(), writes, &size), nullptr) << writes;
}

TEST_P(Exports, LibVersionIsOne) { EXPECT_EQ(*mod().lib_version, 1); }

TEST_P(Exports, NeedsOnlyTheCLibrary)
{
    if (ICV_MODULE_SANITIZED)
        GTEST_SKIP() << "sanitizer builds link their runtimes";
    std::string out;
    ASSERT_TRUE(run(std::string(ICV_READELF) + " -d " + quoted(pair().file), &out)) << out;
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

TEST_P(Exports, ElfClassMatchesTheBuild)
{
    const std::string object = elf_header(pair().file.c_str());
    ASSERT_EQ(object.substr(0, 4), "\x7F"
                                   "ELF");
    EXPECT_EQ(object[4], ICV_MODULE_ELF_CLASS) << "1: 32-bit, 2: 64-bit";
    // e_type (bytes 16-17, little-endian): a shared object.
    EXPECT_EQ((unsigned char)object[16] | (unsigned char)object[17] << 8, 3);
    // Class, byte order and machine are those of this test program, which
    // the same build made for the same architecture.
    const std::string self = elf_header("/proc/self/exe");
    ASSERT_EQ(self.substr(0, 4), "\x7F"
                                 "ELF");
    EXPECT_EQ(object.substr(4, 2), self.substr(4, 2));
    EXPECT_EQ(object.substr(18, 2), self.substr(18, 2)) << "e_machine";
}

ICV_INSTANTIATE_PAIR_TESTS(Exports);

} // namespace
