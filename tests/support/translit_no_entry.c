/* A library at the transliteration path that lacks "transliterate": the
 * module must load it, not use it ("?" is written) and unload it at close.
 * Loading and unloading it change errno, as a real library may, so tests
 * also see that the module keeps errno across dlopen and dlclose. */
#include <errno.h>

__attribute__((constructor)) static void loaded(void) { errno = EIO; }

__attribute__((destructor)) static void unloaded(void) { errno = EXDEV; }

/* Something else to export, so that the library is not empty. */
__attribute__((visibility("default"))) int transliterate_not_here(void);
int transliterate_not_here(void) { return 0; }
