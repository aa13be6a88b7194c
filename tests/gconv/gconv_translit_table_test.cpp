// The bridge's table of the C library's //TRANSLIT texts: a fresh run of its
// generator on this machine's C library gives the committed file.
#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "icv_test_generated.h"

TEST(GconvTranslitTable, RegenerateByteForByte)
{
    const std::string python = ICV_GCONV_PYTHON3;
    if (python.empty() || access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    if (!icvtest::on_path("iconv"))
        GTEST_SKIP() << "the C library's iconv program is not installed";
    iconv_t clib = iconv_open("BIG5-HKSCS//TRANSLIT", "UTF-8");
    if (clib == (iconv_t)-1)
        GTEST_SKIP() << "the C library has no BIG5-HKSCS";
    iconv_close(clib);
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (loc == (locale_t)0)
        GTEST_SKIP() << "no C.UTF-8 locale";
    freelocale(loc);
    const std::string src = ICV_GCONV_SOURCE_DIR;
    EXPECT_EQ(icvtest::regenerate_and_compare(python, src + "/tools/gen_bridge_translit.py",
                                              nullptr, {"bridge_translit_table.inc"},
                                              src + "/gconv"),
              "");
}
