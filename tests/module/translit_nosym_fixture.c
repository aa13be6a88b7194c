/* A library at the transliteration path that lacks "transliterate". */
__attribute__((visibility("default"))) int transliterate_not_here(void)
{
    return 0;
}
