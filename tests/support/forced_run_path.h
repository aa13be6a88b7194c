// The check every test of a module's test build whose run path
// ICV_TEST_RUN_PATH forces makes before it begins: a path this CPU lacks is
// skipped, saying so (the module would abort at its first run); a module
// that cannot force a path, or a name it has no path of, fails the test.
#ifndef ICV_TEST_FORCED_RUN_PATH_H
#define ICV_TEST_FORCED_RUN_PATH_H

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace icvtest {

using run_path_lacks_fn = const char *(*)(const char *);

// "" when the test runs (no path forced, or the CPU has it); else why not,
// and *fail when the test fails rather than being skipped. lacks is the
// module's _icv_test_run_path_lacks, NULL when it has none.
inline std::string forced_path_problem(run_path_lacks_fn lacks, bool *fail)
{
    *fail = true;
    const char *forced = getenv("ICV_TEST_RUN_PATH");
    if (forced == NULL || *forced == '\0')
        return "";
    if (lacks == NULL)
        return "the module under test cannot force a run path";
    const char *missing = lacks(forced);
    if (missing == NULL)
        return std::string("ICV_TEST_RUN_PATH=") + forced + ": the module has no such path";
    *fail = false;
    if (*missing == '\0')
        return "";
    return std::string("run path ") + forced + " not tested: this CPU lacks " + missing;
}

} // namespace icvtest

// Fails or skips the current test as forced_path_problem says.
#define ICV_CHECK_FORCED_RUN_PATH(lacks)                                                           \
    do {                                                                                           \
        bool fail_ = false;                                                                        \
        const std::string why_ = icvtest::forced_path_problem((lacks), &fail_);                    \
        if (!why_.empty()) {                                                                       \
            if (fail_)                                                                             \
                FAIL() << why_;                                                                    \
            GTEST_SKIP() << why_;                                                                  \
        }                                                                                          \
    } while (0)

#endif
