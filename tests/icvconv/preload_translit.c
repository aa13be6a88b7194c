/* Preloaded into icvconv by the tool tests: points the module's fixed
 * transliteration path at the library named by ICVTEST_TRANSLIT_PATH, through
 * the test interposition layer linked into this object. */
#include <stdlib.h>

#include "icv_test_interpose.h"

__attribute__((constructor)) static void icvtest_redirect_translit(void)
{
    const char *path = getenv("ICVTEST_TRANSLIT_PATH");
    if (path != NULL && path[0] != '\0')
        icv_test_set_translit_path(path);
}
