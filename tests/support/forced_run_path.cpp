// Linked into the tests of the module's test build whose run path
// ICV_TEST_RUN_PATH forces (icv_test_support_run_paths passes it on).
#include <gtest/gtest.h>

#include "forced_run_path.h"
#include "icv_test_support.h"

namespace {

// In the test build whose run path ICV_TEST_RUN_PATH forces: every test is
// skipped, with the reason, when this CPU lacks the forced path (the module
// would refuse to open); a name the build has no path of fails every test.
// Checked before the test begins, so that its body never opens the module.
class ForcedPathCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        ICV_CHECK_FORCED_RUN_PATH(
            (icvtest::run_path_lacks_fn)icv_test_module_symbol("_icv_test_run_path_lacks"));
    }
};

const bool forced_path_check_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForcedPathCheck);
    return true;
}();

} // namespace
