// Which run converter the module under test registers at open. Built against
// each build of the module: the shipped one and the test build whose path
// ICV_TEST_RUN_PATH forces register one (ICV_EXPECT_RUN_CONVERTER 1), the
// test build without the run unit none (0); the forced test build reports
// the path it was forced to, and only it has the entry that reports it.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

#ifndef ICV_EXPECT_RUN_CONVERTER
#error "ICV_EXPECT_RUN_CONVERTER must say whether the module registers a run converter"
#endif

namespace {

const generic_iconv_state *record(void *cd) { return (const generic_iconv_state *)cd; }

// Every open goes through the binding, and all get the path chosen once.
TEST(RunConverter, RegisteredAtEveryOpen)
{
    const icv_module *m = icv_test_module();
    void *plain = m->open(NULL);
    void *with_flags = m->open_attr(0x7F03, NULL);
    ASSERT_NE(plain, (void *)-1);
    ASSERT_NE(with_flags, (void *)-1);
    EXPECT_EQ(record(plain)->run_converter != NULL, ICV_EXPECT_RUN_CONVERTER != 0);
    EXPECT_EQ(record(with_flags)->run_converter, record(plain)->run_converter);
    m->close(plain);
    m->close(with_flags);
}

TEST(RunConverter, PathAsForced)
{
    using name_fn = const char *(*)(void);
    const name_fn name = (name_fn)icv_test_module_symbol("_icv_test_run_path");
    const char *forced = getenv("ICV_TEST_RUN_PATH");
    if (forced == NULL) {
        EXPECT_EQ(name, nullptr) << "only the test build with forced paths has the entry";
        return;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), forced);
}

} // namespace
