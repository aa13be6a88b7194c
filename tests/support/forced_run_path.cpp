// The one check every test binary whose run path ICV_TEST_RUN_PATH forces
// goes through before each test begins (icv_run_path_tests() in
// tests/support/CMakeLists.txt compiles this into each): a path this CPU
// lacks, or that ICV_TEST_CPU_MASK hides, skips the test, saying why,
// before its body can open a module (which would abort at its first run);
// a name no run path of the build has fails the test. The CPU is asked
// through the modules' own choice (modules/run_paths.h), mask included, so
// that the check and the module agree on what this CPU can run.
#define ICV_TEST_RUN_PATHS 1
#include "modules/run_paths.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// "" when the test runs (no path forced, or the CPU has it); else why not,
// and *fail when the test fails rather than being skipped.
std::string forced_path_problem(bool *fail)
{
    *fail = true;
    const char *forced = getenv("ICV_TEST_RUN_PATH");
    if (forced == NULL || *forced == '\0')
        return "";
    const char *missing = icv_run::cpu_lacks(forced);
    if (missing == NULL)
        return std::string("ICV_TEST_RUN_PATH=") + forced
               + ": no run path of this build has that name";
    *fail = false;
    if (*missing == '\0')
        return "";
    std::string why = std::string("run path ") + forced + " not tested: this CPU lacks " + missing;
    const char *mask = getenv("ICV_TEST_CPU_MASK");
    if (mask != NULL && *mask != '\0')
        why += std::string(" (ICV_TEST_CPU_MASK=") + mask + ")";
    return why;
}

class ForcedPathCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        bool fail = false;
        const std::string why = forced_path_problem(&fail);
        if (why.empty())
            return;
        if (fail)
            FAIL() << why;
        GTEST_SKIP() << why;
    }
};

const bool forced_path_check_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForcedPathCheck);
    return true;
}();

} // namespace
