// Allocation faults and leaks. Every allocation that opening a descriptor
// makes is made to fail in turn, with the transliteration library absent,
// present, and present without its function: each failure must give the
// failure value with ENOMEM and leave nothing allocated or loaded. Then
// 100,000 open/convert/close cycles per library state must leave no memory,
// no library reference and no loaded object behind.
#include <gtest/gtest.h>

#include <link.h>
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "icv_test_interpose.h"
#include "reliability_util.h"

using namespace icvtest;

// LeakSanitizer's check on demand, present in sanitizer builds only.
extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

struct LibCase {
    const char *name;
    const char *path; // what the fixed path loads; NULL: nothing there
    const char *want; // cycle output of U+0041 U+4E00 U+0E01 U+200B U+D800 U+20021
};

void PrintTo(const LibCase &c, std::ostream *os) { *os << c.name; }

const LibCase kLibs[] = {
    {"absent", nullptr, "41 A4 40 3F 3F 9C 71"},
    // translit_thai turns U+0E01 into "tx" and leaves U+200B out.
    {"present", ICV_TEST_TRANSLIT_THAI, "41 A4 40 74 78 9C 71"},
    {"without_function", ICV_TEST_TRANSLIT_NO_ENTRY, "41 A4 40 3F 3F 9C 71"},
};

// What the trace of one operation left behind: blocks allocated and not
// freed, handles opened and not closed.
struct Residue {
    size_t blocks = 0, handles = 0, opens = 0;
};

Residue residue_of_trace()
{
    std::map<const void *, int> blocks, handles;
    Residue r;
    for (size_t i = 0; i < icv_trace_count(); ++i) {
        const icv_trace_event *e = icv_trace_at(i);
        switch (e->kind) {
        case ICV_TRACE_CALLOC:
        case ICV_TRACE_MALLOC:
            if (e->ptr)
                blocks[e->ptr]++;
            break;
        case ICV_TRACE_FREE:
            // Frees of blocks from before the trace (the C library releasing
            // an earlier dlerror message, say) are not the operation's.
            if (blocks.count(e->ptr))
                blocks[e->ptr]--;
            break;
        case ICV_TRACE_DLOPEN:
            if (e->ptr)
                handles[e->ptr]++, r.opens++;
            break;
        case ICV_TRACE_DLCLOSE:
            handles[e->ptr]--;
            break;
        }
    }
    for (auto &b : blocks)
        r.blocks += b.second != 0;
    for (auto &h : handles)
        r.handles += h.second != 0;
    return r;
}

bool mapped(const char *path)
{
    if (!path)
        return false;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

size_t loaded_objects()
{
    size_t n = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *, size_t, void *p) {
            ++*static_cast<size_t *>(p);
            return 0;
        },
        &n);
    return n;
}

// The ways of opening a descriptor; iconvstr opens and closes a private one.
enum class Opener { open, open_attr, iconvstr };

class OpenFaults : public ::testing::TestWithParam<LibCase> {
  protected:
    void SetUp() override
    {
        if (!icv_test_allocs_interposed())
            GTEST_SKIP() << "allocations are not interposed in sanitizer builds";
        icv_test_set_translit_path(GetParam().path);
    }
    void TearDown() override
    {
        icv_test_fail_alloc_at(-1);
        icv_test_set_translit_path(nullptr);
    }

    // Runs one open with the n-th allocation failing; returns whether the
    // open succeeded, and checks the failure and what it left.
    bool open_failing_at(Opener how, long n)
    {
        const icv_module *m = icv_test_module();
        const std::string in = ucs4be({0x41, 0x4E00});
        char out[16];
        size_t inlen = in.size(), outlen = sizeof out;
        icv_trace_begin();
        icv_test_fail_alloc_at(n);
        errno = 0;
        void *cd = nullptr;
        size_t r = 0;
        switch (how) {
        case Opener::open:
            cd = m->open(nullptr);
            break;
        case Opener::open_attr:
            cd = m->open_attr(NON_ID_TRANSLITERATE, nullptr);
            break;
        case Opener::iconvstr:
            r = m->iconvstr(in.data(), &inlen, out, &outlen, 0);
            break;
        }
        int err = errno;
        icv_test_fail_alloc_at(-1);
        bool ok = how == Opener::iconvstr ? r != (size_t)-1 : cd != (void *)-1;
        if (ok && how != Opener::iconvstr)
            m->close(cd);
        icv_trace_end();
        const Residue res = residue_of_trace();
        if (!ok) {
            EXPECT_EQ(err, ENOMEM) << "allocation " << n;
            if (how == Opener::iconvstr) {
                EXPECT_TRUE(inlen == in.size() && outlen == sizeof out) << n;
            }
        }
        EXPECT_EQ(res.blocks, 0u) << "allocation " << n << ": blocks left";
        EXPECT_EQ(res.handles, 0u) << "allocation " << n << ": handles left";
        EXPECT_EQ(icv_test_translit_refs(), 0) << "allocation " << n;
        EXPECT_FALSE(mapped(GetParam().path)) << "allocation " << n;
        ++faults_;
        return ok;
    }

    long faults_ = 0, injected_ = 0;
};

TEST_P(OpenFaults, EveryAllocationOfOpeningFailsCleanly)
{
    for (Opener how : {Opener::open, Opener::open_attr, Opener::iconvstr}) {
        // Allocations of a successful open, counted through the interposer.
        icv_test_fail_alloc_at(-1);
        ASSERT_TRUE(open_failing_at(how, -1));
        icv_test_fail_alloc_at(-1);
        const icv_module *m = icv_test_module();
        void *cd = how == Opener::iconvstr ? nullptr : m->open(nullptr);
        long n = icv_test_alloc_calls();
        if (cd)
            m->close(cd);
        if (how == Opener::iconvstr) {
            const std::string in = ucs4be({0x41});
            char out[8];
            size_t inlen = in.size(), outlen = sizeof out;
            icv_test_fail_alloc_at(-1);
            m->iconvstr(in.data(), &inlen, out, &outlen, 0);
            n = icv_test_alloc_calls();
        }
        // The state record and the UCS-4 byte-order word at least.
        ASSERT_GE(n, 2) << "allocations of one open";
        for (long i = 0; i < n; ++i, ++injected_)
            EXPECT_FALSE(open_failing_at(how, i)) << "allocation " << i << " of " << n;
        // One past the last allocation nothing fails: all were covered.
        EXPECT_TRUE(open_failing_at(how, n));
    }
    std::printf(
        "faults (library %s): %ld allocation failures injected into open, open_attr and iconvstr, "
        "%ld opens checked\n",
        GetParam().name, injected_, faults_);
}

INSTANTIATE_TEST_SUITE_P(Library, OpenFaults, ::testing::ValuesIn(kLibs),
                         [](const ::testing::TestParamInfo<LibCase> &i) {
                             return std::string(i.param.name);
                         });

constexpr long kCycles = 100000;

class Cycles : public ::testing::TestWithParam<LibCase> {
  protected:
    void TearDown() override { icv_test_set_translit_path(nullptr); }
};

TEST_P(Cycles, OpenConvertCloseLeavesNothingBehind)
{
    const icv_module *m = icv_test_module();
    icv_test_set_translit_path(GetParam().path);
    // Warm up whatever the C library sets up once (dlerror buffers, stdio).
    m->close(m->open_attr(NON_ID_TRANSLITERATE, nullptr));

    const std::string text = ucs4be({0x41, 0x4E00, 0x0E01, 0x200B, 0xD800, 0x20021});
    const size_t objects_before = loaded_objects();
    const size_t heap_before = mallinfo2().uordblks;
    std::string first;
    long mismatches = 0;
    Residue traced;
    for (long i = 0; i < kCycles; ++i) {
        // The first cycles are traced one by one: exact pairing of every
        // allocation and library handle.
        bool trace = i < 200;
        if (trace)
            icv_trace_begin();
        void *cd = m->open_attr(NON_ID_TRANSLITERATE | ILLEGAL_DISCARD, nullptr);
        ASSERT_NE(cd, (void *)-1) << "cycle " << i;
        call_result r = convert(cd, text, 32);
        m->close(cd);
        if (trace) {
            icv_trace_end();
            Residue res = residue_of_trace();
            traced.blocks += res.blocks;
            traced.handles += res.handles;
            traced.opens += res.opens;
        }
        if (i == 0)
            first = r.out;
        else if (r.out != first)
            ++mismatches;
    }
    const size_t heap_after = mallinfo2().uordblks;

    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(traced.blocks, 0u);
    EXPECT_EQ(traced.handles, 0u);
    // Every cycle asked for the library; it loaded when it is there.
    EXPECT_EQ(traced.opens, GetParam().path ? 200u : 0u);
    EXPECT_EQ(icv_test_translit_refs(), 0);
    EXPECT_FALSE(mapped(GetParam().path));
    EXPECT_EQ(loaded_objects(), objects_before);
    if (icv_test_allocs_interposed()) {
        // A leak of even one small block per cycle would be megabytes here.
        EXPECT_LT(heap_after, heap_before + 64 * 1024)
            << "heap grew by " << heap_after - heap_before;
    }
    if (__lsan_do_recoverable_leak_check) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
    EXPECT_EQ(hex(first), GetParam().want);
    std::printf(
        "cycles (library %s): %ld open/convert/close cycles, heap %+ld bytes, %zu loaded objects "
        "before and after\n",
        GetParam().name, kCycles, (long)heap_after - (long)heap_before, objects_before);
}

INSTANTIATE_TEST_SUITE_P(Library, Cycles, ::testing::ValuesIn(kLibs),
                         [](const ::testing::TestParamInfo<LibCase> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
