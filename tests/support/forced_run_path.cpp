// Linked into the tests of the module's test build whose run path
// ICV_TEST_RUN_PATH forces (icv_test_support_run_paths passes it on).
#include <stdlib.h>

#include <gtest/gtest.h>

#include "icv_test_support.h"

namespace {

// In the test build whose run path ICV_TEST_RUN_PATH forces: every test is
// skipped, with the reason, when this CPU lacks the forced path (the module
// would refuse to open); a name the build has no path of fails every test.
// Checked before the test begins, so that its body never opens the module.
class ForcedPathCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        const char *forced = getenv("ICV_TEST_RUN_PATH");
        if (forced == NULL || *forced == '\0')
            return;
        using lacks_fn = const char *(*)(const char *);
        const lacks_fn lacks = (lacks_fn)icv_test_module_symbol("_icv_test_run_path_lacks");
        if (lacks == NULL)
            FAIL() << "the module under test cannot force a run path";
        const char *missing = lacks(forced);
        if (missing == NULL)
            FAIL() << "ICV_TEST_RUN_PATH=" << forced << ": the module has no such path";
        else if (*missing != '\0')
            GTEST_SKIP() << "run path " << forced << " not tested: this CPU lacks " << missing;
    }
};

const bool forced_path_check_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForcedPathCheck);
    return true;
}();

} // namespace
