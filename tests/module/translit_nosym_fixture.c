/* A library at the transliteration path that lacks "transliterate". Loading
 * and unloading it changes errno, as a real library may. */
#include <errno.h>

__attribute__((constructor)) static void loaded(void) { errno = EIO; }

__attribute__((destructor)) static void unloaded(void) { errno = EXDEV; }

__attribute__((visibility("default"))) int transliterate_not_here(void) { return 0; }
