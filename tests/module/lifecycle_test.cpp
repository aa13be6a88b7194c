// Conversion descriptor lifecycle through the built module: the record that
// _icv_open hands out, the flag word of _icv_open_attr, allocation failures,
// the three states of the transliteration library, and what open and close
// do with calloc, malloc, dlopen, dlsym, free and dlclose, in which order.
#include <dlfcn.h>
#include <errno.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"
#include "icv_test_support.h"

namespace {

void *const FAILED = (void *)-1;

const icv_module &mod() { return *icv_test_module(); }

generic_iconv_state *state(void *cd) { return static_cast<generic_iconv_state *>(cd); }

// The traced calls between icv_trace_begin and icv_trace_end, one string per
// call, with the blocks and handles that the test knows named by role.
std::vector<std::string> traced(const std::map<const void *, std::string> &names)
{
    auto name_of = [&](const void *p) {
        if (p == NULL)
            return std::string("null");
        auto it = names.find(p);
        return it == names.end() ? std::string("other") : it->second;
    };
    std::vector<std::string> v;
    for (size_t i = 0; i < icv_trace_count(); i++) {
        const icv_trace_event &e = *icv_trace_at(i);
        switch (e.kind) {
        case ICV_TRACE_CALLOC:
            v.push_back("calloc " + std::to_string(e.size) + " -> " + name_of(e.ptr));
            break;
        case ICV_TRACE_MALLOC:
            v.push_back("malloc " + std::to_string(e.size) + " -> " + name_of(e.ptr));
            break;
        case ICV_TRACE_FREE:
            v.push_back("free " + name_of(e.ptr));
            break;
        case ICV_TRACE_DLOPEN:
            v.push_back(std::string("dlopen ") + e.name + " -> " + name_of(e.ptr));
            break;
        case ICV_TRACE_DLSYM:
            v.push_back(std::string("dlsym ") + e.name + " -> " + name_of(e.ptr));
            break;
        case ICV_TRACE_DLCLOSE:
            v.push_back("dlclose " + name_of(e.ptr));
            break;
        }
    }
    return v;
}

// Keeps only what the build can trace: allocations and dlsym are not
// interposed under the sanitizers.
std::vector<std::string> traceable(const std::vector<std::string> &calls)
{
    if (icv_test_allocs_interposed())
        return calls;
    std::vector<std::string> v;
    for (const std::string &c : calls)
        if (c.rfind("dlopen", 0) == 0 || c.rfind("dlclose", 0) == 0)
            v.push_back(c);
    return v;
}

// The module is loaded before any test traces, so that its own loading is
// not among the calls traced. The interposer looks up the real dlclose at
// its first call, which frees the loader's error strings of an earlier
// failed dlsym as if the caller had: one dlclose here gets that done.
class LoadModule : public ::testing::Environment {
  public:
    void SetUp() override
    {
        icv_test_module();
        dlclose(dlopen(NULL, RTLD_LAZY));
    }
};
const auto *const load_module = ::testing::AddGlobalTestEnvironment(new LoadModule);

const std::string RECORD_SIZE = std::to_string(sizeof(generic_iconv_state));

// The three states of the transliteration library.
struct library_case {
    const char *label;
    const char *path; // what the fixed path loads; NULL: absent
    bool opens;
    bool has_fn;
};

const library_case LIBRARY_CASES[] = {
    {"absent", NULL, false, false},
    {"without_function", ICV_TEST_TRANSLIT_NO_ENTRY, true, false},
    {"present", ICV_TEST_TRANSLIT_ALL_X, true, true},
};

void PrintTo(const library_case &c, std::ostream *os) { *os << c.label; }

class LibraryState : public ::testing::TestWithParam<library_case> {
  protected:
    // The test holds no handle of its own: the library must be loaded and
    // unloaded by the module alone, so that its constructor and destructor
    // run (and change errno) at the module's dlopen and dlclose.
    void SetUp() override { icv_test_set_translit_path(GetParam().path); }
    void TearDown() override
    {
        icv_test_fail_alloc_at(-1);
        icv_test_set_translit_path(NULL);
    }
};

// The handle and function of the traced dlopen and dlsym, named.
void name_library_calls(std::map<const void *, std::string> *names)
{
    for (size_t i = 0; i < icv_trace_count(); i++) {
        const icv_trace_event &e = *icv_trace_at(i);
        if (e.kind == ICV_TRACE_DLOPEN && e.ptr != NULL)
            (*names)[e.ptr] = "library";
        if (e.kind == ICV_TRACE_DLSYM && e.ptr != NULL)
            (*names)[e.ptr] = "function";
    }
}

TEST_P(LibraryState, OpenBindsTheEncodingsAndLoadsTheLibraryOnce)
{
    const library_case &lc = GetParam();
    const long refs_before = icv_test_translit_refs();
    errno = 4321;
    icv_trace_begin();
    void *cd = mod().open(NULL);
    icv_trace_end();
    ASSERT_NE(cd, FAILED);
    // The library's outcome never shows in errno.
    EXPECT_EQ(errno, 4321);

    generic_iconv_state *st = state(cd);
    EXPECT_EQ(st->from_enc, icv_test_module_symbol("ucs4be_desc"));
    EXPECT_EQ(st->to_enc, icv_test_module_symbol("big5hk_desc"));
    EXPECT_EQ(st->flags, 0u);
    EXPECT_EQ(st->via_iconvstr, 0);
    ASSERT_NE(st->from_enc_udata, nullptr);
    EXPECT_EQ(*(unsigned *)st->from_enc_udata & 0xFFFu, 0u) << "byte-order word starts unsettled";
    EXPECT_EQ(st->to_enc_udata, nullptr);
    EXPECT_EQ(st->translit_lib != NULL, lc.opens);
    if (lc.has_fn) {
        EXPECT_EQ((void *)st->translit_fn, dlsym(st->translit_lib, "transliterate"));
        Dl_info info;
        ASSERT_NE(dladdr((void *)st->translit_fn, &info), 0);
        EXPECT_STREQ(info.dli_fname, lc.path);
    } else {
        EXPECT_EQ(st->translit_fn, nullptr);
    }
    // Everything else as calloc left it.
    EXPECT_EQ(st->_errno, 0);
    EXPECT_EQ(st->non_identical_count, 0u);
    EXPECT_EQ(st->from_wchar, 0);
    EXPECT_EQ(st->to_wchar, 0);
    EXPECT_EQ(st->trivial, 0);
    EXPECT_EQ(st->hex_restored, 0);
    EXPECT_EQ(st->direct_conv, nullptr);
    EXPECT_EQ(st->compose_mode, 0);
    EXPECT_EQ(st->compose_tab, nullptr);
    EXPECT_EQ(st->compose_tab_len, 0u);
    EXPECT_EQ(st->compose_pending_len, 0u);
    EXPECT_EQ(st->hex_pending_len, 0);
    EXPECT_EQ(st->raw_len, 0u);
    EXPECT_EQ(icv_test_translit_refs(), refs_before + (lc.opens ? 1 : 0));

    std::map<const void *, std::string> names = {{cd, "record"}, {st->from_enc_udata, "udata"}};
    if (st->translit_lib)
        names[st->translit_lib] = "library";
    if (st->translit_fn)
        names[(void *)st->translit_fn] = "function";
    std::vector<std::string> want = {"calloc " + RECORD_SIZE + " -> record", "malloc 8 -> udata",
                                     std::string("dlopen ") + TRANSLIT_LIB_PATH + " -> "
                                         + (lc.opens ? "library" : "null")};
    if (lc.opens)
        want.push_back(std::string("dlsym transliterate -> ") + (lc.has_fn ? "function" : "null"));
    EXPECT_EQ(traced(names), traceable(want));

    // The byte-order word is settled by the first character read and put
    // back to unsettled by a flush, in the same block; the target never
    // gets private data.
    void *const udata = st->from_enc_udata;
    icvtest::convert(cd, icvtest::ucs4be({'A'}), 4);
    EXPECT_EQ(*(unsigned *)udata & 0xFFFu, 0x101u);
    icvtest::call_result f = icvtest::flush(cd, 4);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(st->from_enc_udata, udata);
    EXPECT_EQ(*(unsigned *)udata & 0xFFFu, 0u);
    EXPECT_EQ(st->to_enc_udata, nullptr);

    // Close: the private data, then the library, then the record.
    errno = 9876;
    icv_trace_begin();
    mod().close(cd);
    icv_trace_end();
    EXPECT_EQ(errno, 9876) << "close leaves errno alone";
    want = {"free udata"};
    if (lc.opens)
        want.push_back("dlclose library");
    want.push_back("free record");
    EXPECT_EQ(traced(names), traceable(want));
    EXPECT_EQ(icv_test_translit_refs(), refs_before);
}

// The UCS-4 private data cannot be allocated: the library is still opened
// and looked up, then closed again, the record is freed, errno is ENOMEM.
TEST_P(LibraryState, PrivateDataAllocationFailureUndoesTheOpen)
{
    if (!icv_test_allocs_interposed())
        GTEST_SKIP() << "allocations are not interposed in this build";
    const library_case &lc = GetParam();
    const long refs_before = icv_test_translit_refs();
    for (bool with_attr : {false, true}) {
        SCOPED_TRACE(with_attr ? "_icv_open_attr" : "_icv_open");
        errno = 0;
        icv_test_fail_alloc_at(1); // the calloc of the record succeeds, the malloc fails
        icv_trace_begin();
        void *cd = with_attr ? mod().open_attr(0x7FFF, NULL) : mod().open(NULL);
        icv_trace_end();
        EXPECT_EQ(cd, FAILED);
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(icv_test_translit_refs(), refs_before);

        // The record is the block the first calloc returned.
        const void *record = NULL;
        for (size_t i = 0; i < icv_trace_count(); i++)
            if (icv_trace_at(i)->kind == ICV_TRACE_CALLOC) {
                record = icv_trace_at(i)->ptr;
                break;
            }
        ASSERT_NE(record, nullptr);
        std::map<const void *, std::string> names = {{record, "record"}};
        name_library_calls(&names);
        std::vector<std::string> want = {"calloc " + RECORD_SIZE + " -> record", "malloc 8 -> null",
                                         std::string("dlopen ") + TRANSLIT_LIB_PATH + " -> "
                                             + (lc.opens ? "library" : "null")};
        if (lc.opens) {
            want.push_back(std::string("dlsym transliterate -> ")
                           + (lc.has_fn ? "function" : "null"));
            want.push_back("dlclose library");
        }
        want.push_back("free record");
        EXPECT_EQ(traced(names), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Library, LibraryState, ::testing::ValuesIn(LIBRARY_CASES),
                         [](const auto &test) { return std::string(test.param.label); });

TEST(Lifecycle, RecordAllocationFailureTouchesNothingElse)
{
    if (!icv_test_allocs_interposed())
        GTEST_SKIP() << "allocations are not interposed in this build";
    icv_test_set_translit_path(ICV_TEST_TRANSLIT_ALL_X);
    for (bool with_attr : {false, true}) {
        SCOPED_TRACE(with_attr ? "_icv_open_attr" : "_icv_open");
        errno = 0;
        icv_test_fail_alloc_at(0);
        icv_trace_begin();
        void *cd = with_attr ? mod().open_attr(0, NULL) : mod().open(NULL);
        icv_trace_end();
        EXPECT_EQ(cd, FAILED);
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(traced({}), (std::vector<std::string>{"calloc " + RECORD_SIZE + " -> null"}));
        EXPECT_EQ(icv_test_translit_refs(), 0);
    }
    icv_test_fail_alloc_at(-1);
    icv_test_set_translit_path(NULL);
}

TEST(Lifecycle, OpenAttrStoresTheWholeFlagWord)
{
    const struct {
        int flags;
        void *reserved;
    } cases[] = {
        {0, NULL},
        {-1, NULL},       // every bit
        {-1, (void *)-1}, // the second argument is not read
        {(int)NON_ID_TRANSLITERATE, (void *)0x10},
        {(int)0x80000000u, NULL}, // bits outside the defined nine
        {(int)(0x00010000u | REPLACE_INVALID | IGNORE_NULL), NULL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
        void *cd = mod().open_attr(c.flags, c.reserved);
        ASSERT_NE(cd, FAILED);
        EXPECT_EQ(state(cd)->flags, (unsigned)c.flags);
        int got = 0;
        EXPECT_EQ(mod().iconvctl(cd, GET_FLAGS, &got), 0);
        EXPECT_EQ(got, c.flags);
        mod().close(cd);
    }
}

// Every open of the present library loads it once more, every close
// unloads it once.
TEST(Lifecycle, LibraryReferencesFollowOpenDescriptors)
{
    icv_test_set_translit_path(ICV_TEST_TRANSLIT_ALL_X);
    std::vector<void *> cds;
    for (long i = 1; i <= 3; i++) {
        cds.push_back(mod().open(NULL));
        ASSERT_NE(cds.back(), FAILED);
        EXPECT_EQ(icv_test_translit_refs(), i);
    }
    EXPECT_EQ(state(cds[0])->translit_lib, state(cds[2])->translit_lib);
    for (long i = 2; i >= 0; i--) {
        mod().close(cds.back());
        cds.pop_back();
        EXPECT_EQ(icv_test_translit_refs(), i);
    }
    icv_test_set_translit_path(NULL);
}

TEST(Lifecycle, NullDescriptorIsRefused)
{
    errno = 0;
    icv_trace_begin();
    mod().close(NULL);
    icv_trace_end();
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(traced({}), std::vector<std::string>{});

    char in[4] = {0, 0, 0, 'A'}, out[4] = {};
    const char *ip = in;
    char *op = out;
    size_t il = sizeof in, ol = sizeof out;
    errno = 0;
    EXPECT_EQ(mod().iconv(NULL, &ip, &il, &op, &ol), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ip, in);
    EXPECT_EQ(il, sizeof in);
    EXPECT_EQ(op, out);
    EXPECT_EQ(ol, sizeof out);

    // A flush call too.
    errno = 0;
    EXPECT_EQ(mod().iconv(NULL, NULL, NULL, &op, &ol), (size_t)-1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(op, out);
}

// _icv_iconv hands its five arguments to _generic_iconv unchanged: the two
// give the same result, errno and buffer movements on equal descriptors.
TEST(Lifecycle, IconvIsTheEngineCall)
{
    using conv_fn = size_t (*)(generic_iconv_state *, const char **, size_t *, char **, size_t *);
    auto engine = (conv_fn)icv_test_module_symbol("_generic_iconv");
    ASSERT_NE(engine, nullptr);
    const struct {
        std::string in;
        size_t room;
    } cases[] = {
        {icvtest::ucs4be({'A', 0x4E00, 0x0E01}), 16},
        {icvtest::ucs4be({'A', 0x4E00}), 2},
        {icvtest::ucs4be({'A', 0xD800}), 16},
        {icvtest::ucs4be({'A'}) + std::string(3, '\0'), 16},
        {std::string(), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(icvtest::hex(c.in));
        struct outcome {
            size_t ret, il, ol;
            int err;
            std::string out;
        } r[2];
        for (int which = 0; which < 2; which++) {
            void *cd = mod().open(NULL);
            ASSERT_NE(cd, FAILED);
            std::string in = c.in;
            std::string out(c.room, '\0');
            const char *ip = in.data();
            char *op = out.data();
            size_t il = in.size(), ol = c.room;
            errno = 777;
            r[which].ret = which == 0 ? mod().iconv(cd, &ip, &il, &op, &ol)
                                      : engine(state(cd), &ip, &il, &op, &ol);
            r[which].err = errno;
            r[which].il = il;
            r[which].ol = ol;
            r[which].out = out.substr(0, c.room - ol);
            EXPECT_EQ(ip, in.data() + (in.size() - il));
            EXPECT_EQ(op, out.data() + (c.room - ol));
            mod().close(cd);
        }
        EXPECT_EQ(r[0].ret, r[1].ret);
        EXPECT_EQ(r[0].err, r[1].err);
        EXPECT_EQ(r[0].il, r[1].il);
        EXPECT_EQ(r[0].ol, r[1].ol);
        EXPECT_EQ(r[0].out, r[1].out);
    }
}

} // namespace
