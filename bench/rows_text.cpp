// Rows over whole texts: the three inputs against the peers, invalid input
// with hex modes, and input sizes.
#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "alloc_count.h"
#include "module.h"
#include "peers.h"
#include "rows.h"
#include "table.h"

namespace bench {

// Measures the conversion of a whole text per iteration. Each bench function prepares its
// converter and buffers before the loop, converts the same input in every pass and gives up the
// row on a failure. Speeds are counted in bytes of UCS-4BE input, whatever form a peer reads, so
// the rows of a group compare directly. The add functions choose the inputs and register the rows;
// the invalid and size groups reuse bench_ours_whole with other flags, inputs and output room.
void bench_ours_whole(benchmark::State &st, const Bytes *in, int flags, size_t factor)
{
    void *cd = g_mod.open_attr(flags, nullptr);
    // factor is the output room per input byte. A character takes 4 bytes of input, so factor 1
    // leaves 4 bytes for it and factor 7 leaves 28; the 64 spare bytes matter for tiny inputs.
    Bytes out(in->size() * factor + 64);
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        // The call advances the pointers and lowers the counts, so every pass starts from fresh
        // copies.
        const char *ip = in->data();
        size_t il = in->size();
        char *op = out.data();
        size_t ol = out.size();
        size_t r = g_mod.iconv(cd, &ip, &il, &op, &ol);
        // A call without input ends the text: it writes what the converter still holds back and
        // returns the descriptor to its initial state, so the next pass starts like the first. It
        // belongs to the timed work, and w includes its bytes.
        g_mod.iconv(cd, nullptr, nullptr, &op, &ol);
        // Only -1 is an error here. Other results pass, since the rows with replaced characters
        // may report a count.
        if (r == size_t(-1) || il != 0) {
            st.SkipWithError("conversion failed");
            break;
        }
        w = out.size() - ol;
        benchmark::DoNotOptimize(out.data());
    }
    report_allocs(st, a0, allocs_now());
    benchmark::DoNotOptimize(w);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
    g_mod.close(cd);
}

void bench_glibc(benchmark::State &st, const Bytes *in, const char *to, const char *from,
                 size_t factor)
{
    // Nothing else has been acquired yet, so a failed open can simply return.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        st.SkipWithError("iconv_open failed");
        return;
    }
    Bytes out(in->size() * factor + 64);
    size_t w = 0;
    // Taken after the descriptor and the buffer exist, so the report covers the conversions alone.
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        if (!glibc_whole(cd, in->data(), in->size(), out.data(), out.size(), &w)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
    iconv_close(cd);
}

namespace {

void bench_ours_chunked(benchmark::State &st, const Bytes *in)
{
    void *cd = g_mod.open(nullptr);
    // The buffer is reused along the text, so output that exceeds it is overwritten and only the
    // total in w remains.
    char out[kChunk];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        if (!ours_chunked(cd, in->data(), in->size(), out, &w)) {
            st.SkipWithError("conversion failed");
            break;
        }
    }
    report_allocs(st, a0, allocs_now());
    benchmark::DoNotOptimize(w);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
    g_mod.close(cd);
}

void bench_icu(benchmark::State &st, const Bytes *in)
{
    // For ICU the same bytes are UTF-32BE: four bytes a character, high byte first.
    Icu icu("UTF-32BE");
    Bytes out(in->size() + 64);
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        if (!icu.whole(in->data(), in->size(), out.data(), out.size(), &w)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
}

// ICU given UTF-16 prepared outside the timing: ucnv_fromUChars alone, the
// peer a caller holding UTF-16 already would use. Its output is compared
// with ours before the timing.
void bench_icu_utf16(benchmark::State &st, const Bytes *in)
{
    std::vector<UChar> u16;
    u16.reserve(in->size() / 4);
    for (uint32_t c : from_ucs4be(*in)) {
        if (c >= 0x10000) {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 that a surrogate pair leaves
            // out. For 0x2010C, c >> 10 is 0x80 and gives 0xD840; the low ten bits, 0x10C, give
            // 0xDD0C.
            u16.push_back(UChar(0xD7C0 + (c >> 10)));
            u16.push_back(UChar(0xDC00 | (c & 0x3FF)));
        } else {
            u16.push_back(UChar(c));
        }
    }
    // ICU calls do nothing once e holds a failure, so the one test after the first conversion also
    // covers the open and the callback.
    UErrorCode e = U_ZERO_ERROR;
    UConverter *to = ucnv_open("ibm-1375", &e);
    // By default ICU writes a substitute for a character it cannot convert and reports success;
    // with this callback it stops with an error.
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    Bytes out(in->size() + 64), want(in->size() + 64);
    void *cd = g_mod.open(nullptr);
    size_t nw = 0;
    const bool ours_ok = ours_whole(cd, in->data(), in->size(), want.data(), want.size(), &nw);
    g_mod.close(cd);
    int32_t n =
        ucnv_fromUChars(to, out.data(), int32_t(out.size()), u16.data(), int32_t(u16.size()), &e);
    // The order matters: lengths are compared before memcmp, so it reads only bytes that both
    // converters wrote.
    if (U_FAILURE(e) || !ours_ok || size_t(n) != nw || memcmp(out.data(), want.data(), nw) != 0) {
        st.SkipWithError("ICU from UTF-16 gives other bytes than ours");
        ucnv_close(to);
        return;
    }
    for (auto _ : st) {
        // A failure left in e would turn the call into a no-op. The converter needs no reset here,
        // because ucnv_fromUChars does that itself.
        e = U_ZERO_ERROR;
        n = ucnv_fromUChars(to, out.data(), int32_t(out.size()), u16.data(), int32_t(u16.size()),
                            &e);
        if (U_FAILURE(e)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // MB/s of the UCS-4BE input the other rows convert, for a like ratio.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
    ucnv_close(to);
}

} // namespace

Group &add_text_rows(const Input &in)
{
    Group &g = new_group(in.name, input_header(in));
    // The rows keep this pointer and run later, so the caller's input must outlive them.
    const Bytes *b = &in.ucs4;
    add(g, "ours", "ours, one call", bench_ours_whole, b, 0, size_t(1));
    add(g, "ours_4k", "ours, 4 KiB chunks", bench_ours_chunked, b);
    add(g, "glibc", "glibc iconv(3) BIG5-HKSCS", bench_glibc, b, "BIG5-HKSCS", "UCS-4BE",
        size_t(2));
    add(g, "icu", "ICU ibm-1375 (ucnv_convertEx)", bench_icu, b);
    add(g, "icu_utf16", "ICU ibm-1375 from UTF-16 (prepared)", bench_icu_utf16, b);
    return g;
}

// Every other character of the ideographs replaced by a value the reader
// refuses; ours only, the peers have no such modes.
void add_invalid_rows(const Inputs &in)
{
    U32s cps = from_ucs4be(in.ideo.ucs4);
    static const uint32_t bad[] = {0xD800, 0xDBFF, 0xDC00,      0xDFFF,
                                   0xFFFE, 0xFFFF, 0x80000000u, 0xFFFFFFFFu};
    // Odd positions take the eight values in turn: i = 1 gives bad[0], i = 3 gives bad[1], i = 15
    // gives bad[7] and i = 17 starts over.
    for (size_t i = 1; i < cps.size(); i += 2)
        cps[i] = bad[(i / 2) % 8];
    const Bytes *b = keep(to_ucs4be(cps));
    char hdr[256];
    snprintf(hdr, sizeof hdr, "invalid: ideographs, every other one refused, %zu chars (%s)",
             cps.size(), human(b->size()).c_str());
    Group &g = new_group("invalid", hdr);
    add(g, "hex", "ours, ILLEGAL_REPLACE_HEX", bench_ours_whole, b, kIllegalReplaceHex, size_t(7));
    add(g, "hex_restore", "ours, + ILLEGAL_RESTORE_HEX", bench_ours_whole, b,
        kIllegalReplaceHex | kIllegalRestoreHex, size_t(7));
    // This row reads the real text, not the damaged one, and sets no replace flag, so it needs no
    // enlarged output.
    add(g, "real_restore", "ours, real text, both restore flags", bench_ours_whole, &in.real.ucs4,
        kIllegalRestoreHex | kNonIdRestoreHex, size_t(1));
}

// One call each, on the ideographs: text of an even mix (the real text's
// ASCII runs would make each size's cost depend on where it was cut), its
// first bytes or the whole repeated.
void add_size_rows(const Input &ideo, size_t max_size)
{
    const Bytes &r = ideo.ucs4;
    Group &g = new_group("size", "size: ideographs cut or repeated to each size, ours, one call");
    // The sizes must rise, because the first one above max_size ends the loop; a size equal to it
    // still runs.
    for (size_t n : {size_t(1) << 10, size_t(64) << 10, size_t(1) << 20, size_t(64) << 20}) {
        if (n > max_size)
            break;
        Bytes b;
        b.reserve(n);
        // Whole copies, then a cut one: 300 KiB of text fill 1 MiB as 300 + 300 + 300 + 124 KiB.
        // Each n is a multiple of 4, so the cut falls between characters. The text must not be
        // empty, or b would never grow.
        while (b.size() < n)
            b.insert(b.end(), r.begin(), r.begin() + long(std::min(r.size(), n - b.size())));
        add(g, human(n), "ours, " + human(n), bench_ours_whole, (const Bytes *)keep(std::move(b)),
            0, size_t(1));
    }
}

} // namespace bench
