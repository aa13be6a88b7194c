/* A library at the transliteration path that lacks "transliterate": the
 * module must load it, not use it, and unload it at close. */
__attribute__((visibility("default"))) int transliteration_missing_here(void) { return 0; }
