// UTF-8 through the gconv bridge against glibc's own UTF-8 to BIG5-HKSCS.
#include <iconv.h>
#include <stdio.h>

#include "rows.h"
#include "table.h"

namespace bench {

void add_gconv_rows(const Input &real, const std::string &gconv_dir)
{
    const Bytes *b = keep(to_utf8(from_ucs4be(real.ucs4)));
    // A trial open, closed again at once: when it fails, neither row is added and stderr says so,
    // instead of a group whose first row can only fail.
    iconv_t t = iconv_open("BIG5-HKSCS2004", "UTF-8");
    if (t == reinterpret_cast<iconv_t>(-1)) {
        fprintf(stderr, "icv_bench: the gconv bridge in %s does not open; row left out\n",
                gconv_dir.c_str());
        return;
    }
    iconv_close(t);
    char hdr[256];
    snprintf(hdr, sizeof hdr, "gconv: filtered real text as UTF-8 (%s), MB/s of UTF-8",
             human(b->size()).c_str());
    Group &g = new_group("gconv", hdr);
    // The bridge comes first, so it is the base of the ratio. The factor 2 gives bench_glibc two
    // output bytes per input byte, plus 64.
    add(g, "bridge", "bridge UTF-8 -> BIG5-HKSCS2004", bench_glibc, b, "BIG5-HKSCS2004", "UTF-8",
        size_t(2));
    add(g, "glibc", "glibc UTF-8 -> BIG5-HKSCS", bench_glibc, b, "BIG5-HKSCS", "UTF-8", size_t(2));
}

} // namespace bench
