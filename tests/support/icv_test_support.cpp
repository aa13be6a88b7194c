/*
 * Ties the module file that ICV_TEST_MODULE_FILE names to the calls without a module argument,
 * which hand its one record to the overloads that take a module.
 */
#include "icv_test_support.h"

#include <dlfcn.h>

extern "C" const char *icv_test_module_file(void) { return ICV_TEST_MODULE_FILE; }

extern "C" const struct icv_module *icv_test_module(void)
{
    // Set on the first call, not at program start; threads that race here wait for the one load.
    static const icv_module *const mod = icv_test_load_module(ICV_TEST_MODULE_FILE);
    return mod;
}

extern "C" void *icv_test_module_symbol(const char *name)
{
    return dlsym(icv_test_module()->handle, name);
}

namespace icvtest {

call_result convert(void *cd, const std::string &in, size_t room)
{
    return convert(*icv_test_module(), cd, in, room);
}

call_result flush(void *cd, long room) { return flush(*icv_test_module(), cd, room); }

} // namespace icvtest
