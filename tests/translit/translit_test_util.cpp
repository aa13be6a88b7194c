// The built library and the module's table, for the transliteration tests.
#include "translit_test_util.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "icv_test_support.h"

namespace translit_test {

translit_fn library_fn()
{
    // The lookup runs once, on the first call. The handle is never closed, so the cached pointer
    // stays valid for the whole run.
    static translit_fn fn = [] {
        void *h = dlopen(ICV_TRANSLIT_FILE, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            return translit_fn(nullptr);
        return reinterpret_cast<translit_fn>(dlsym(h, "transliterate"));
    }();
    // Checked on every call, so each test that needs the library records a failure. ADD_FAILURE
    // does not stop the test, so callers must still check for null.
    if (fn == nullptr)
        ADD_FAILURE() << "cannot load transliterate from " ICV_TRANSLIT_FILE ": " << dlerror();
    return fn;
}

const std::vector<unsigned> &module_codes()
{
    static const std::vector<unsigned> codes = [] {
        std::vector<unsigned> v(0x110000, no_code);
        for (unsigned cp = 0; cp < 0x80; ++cp)
            v[cp] = cp;
        auto tab =
            static_cast<const ucs4_big5hk_entry *>(icv_test_module_symbol("unicode_big5hk_tab"));
        // Without the symbol only ASCII counts as convertible. Of two entries for one code point,
        // the later wins.
        if (tab != nullptr)
            for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; ++i)
                if (tab[i].ucs4 < v.size())
                    v[tab[i].ucs4] = tab[i].big5;
        return v;
    }();
    return codes;
}

} // namespace translit_test
