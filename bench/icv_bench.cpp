// Throughput of the UCS-4BE to BIG5-HKSCS2004 module against the converters
// a caller would pick instead (the C library's iconv(3) and ICU), measured in
// one process on the same input buffers, plus the module's own variants:
// streaming in 4 KiB chunks, one-shot conversion of short strings, invalid
// input with hex replacement and restoration, and input sizes from 1 KiB to
// 64 MiB.
//
// Peers are compared only on characters that every one of them converts to
// the same bytes: the inputs are filtered once, up front, and the number of
// characters dropped is printed with the table.
//
// Allocations are counted by the malloc/calloc/realloc defined below, which
// interpose on the C library's for the whole process (the module included)
// and forward to it.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------
// Allocation counter.

extern "C" {
// These are glibc's own entry points behind the public names. Forwarding to them instead of to
// malloc keeps the replacements below from calling themselves without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {
// The constructor is constexpr, so the counter is ready before any dynamic initialisation runs.
// That matters because malloc can be called by the loader and by other static constructors long
// before main.
std::atomic<unsigned long> g_allocs{0};
}

// Relaxed order is enough here: the count has to be exact across threads, but it orders no other
// memory. The body must not allocate, since that would re-enter malloc.
extern "C" void *malloc(size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
// Both factors go through unmultiplied, so the overflow check on n * m stays with the C library.
extern "C" void *calloc(size_t n, size_t m)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
// A realloc counts as one call whether the block grows in place, moves or is new. Calls of free
// are not counted.
extern "C" void *realloc(void *p, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace {

unsigned long allocs_now() { return g_allocs.load(std::memory_order_relaxed); }

// Exits with status 2, which scripts can tell from the 1 that main returns when a benchmark fails.
[[noreturn]] void die(const std::string &msg)
{
    fprintf(stderr, "icv_bench: %s\n", msg.c_str());
    exit(2);
}

// ---------------------------------------------------------------------------
// The module, loaded as the framework would load it.

struct TabEntry {
    // The layout has to match the module's table exactly, because Module::load points straight at
    // the exported array without converting it.
    unsigned ucs4;
    unsigned big5;
};
// Number of entries in the module's table. The symbol lookup yields just an address, so this
// length is what bounds the random draw in main and must not exceed the real table.
constexpr size_t kTabLen = 18264;

// Bits for the first argument of open_attr. They are combined with |, for example 0x0200 | 0x0400
// = 0x0600 for replacement plus restoration.
constexpr int kIllegalReplaceHex = 0x0200;
constexpr int kIllegalRestoreHex = 0x0400;
constexpr int kNonIdRestoreHex = 0x2000;

// Function pointers and the mapping table taken from the shared object. They are null until load()
// has run, and the object is never unloaded, so they then stay valid until exit.
struct Module {
    void *handle = nullptr;
    void *(*open)(const char *) = nullptr;
    void *(*open_attr)(int, void *) = nullptr;
    size_t (*conv)(void *, const char **, size_t *, char **, size_t *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*convstr)(const char *, size_t *, char *, size_t *, int) = nullptr;
    const TabEntry *tab = nullptr;

    // F is deduced from the member passed in, so each pointer gets its type from its declaration
    // above and nothing checks it against the module. A missing symbol ends the program here
    // rather than crashing in a benchmark.
    template <class F> void sym(F &f, const char *name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
        if (!f)
            die(std::string("module lacks ") + name);
    }
    void load(const std::string &path)
    {
        // RTLD_NOW makes unresolved symbols fail at load time and keeps lazy binding out of the
        // timed calls. RTLD_LOCAL keeps the module's names from satisfying lookups by other
        // libraries.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            die(std::string("cannot load module: ") + dlerror());
        sym(open, "_icv_open");
        sym(open_attr, "_icv_open_attr");
        sym(conv, "_icv_iconv");
        sym(close, "_icv_close");
        sym(convstr, "_icv_iconvstr");
        sym(tab, "unicode_big5hk_tab");
    }
};

// The one loaded module. main calls load() before anything that opens a descriptor or reads the
// table.
Module g_mod;

using U32s = std::vector<uint32_t>;
using Bytes = std::vector<char>;

// Writes the most significant byte first whatever the host's byte order: 0x4E00 becomes 00 00 4E
// 00.
Bytes to_ucs4be(const U32s &cps)
{
    Bytes b(cps.size() * 4);
    for (size_t i = 0; i < cps.size(); ++i) {
        uint32_t c = cps[i];
        b[4 * i] = char(c >> 24);
        b[4 * i + 1] = char(c >> 16);
        b[4 * i + 2] = char(c >> 8);
        b[4 * i + 3] = char(c);
    }
    return b;
}

// Inverse of to_ucs4be. The division drops an incomplete last unit, so 10 bytes give 2 code
// points.
U32s from_ucs4be(const Bytes &b)
{
    U32s v(b.size() / 4);
    for (size_t i = 0; i < v.size(); ++i) {
        // The bytes are read as unsigned, because a plain char of 0x80 or more could be
        // sign-extended and spoil the higher bits of the result.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&b[4 * i]);
        v[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return v;
}

Bytes to_utf8(const U32s &cps)
{
    Bytes o;
    // Three bytes per code point covers everything below 0x10000. Text with many higher code
    // points just makes the vector grow.
    o.reserve(cps.size() * 3);
    for (uint32_t c : cps) {
        if (c < 0x80) {
            o.push_back(char(c));
        } else if (c < 0x800) {
            o.push_back(char(0xC0 | c >> 6));
            o.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Shifts bind tighter than |, so this is 0xE0 | (c >> 12). For 0x4E00 the three bytes
            // are E0|4 = E4, 80|38 = B8 and 80|00 = 80.
            o.push_back(char(0xE0 | c >> 12));
            o.push_back(char(0x80 | (c >> 6 & 0x3F)));
            o.push_back(char(0x80 | (c & 0x3F)));
        } else {
            o.push_back(char(0xF0 | c >> 18));
            o.push_back(char(0x80 | (c >> 12 & 0x3F)));
            o.push_back(char(0x80 | (c >> 6 & 0x3F)));
            o.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return o;
}

// ---------------------------------------------------------------------------
// One conversion of a whole buffer by each converter. Each returns false when
// the converter failed or reported a character without an exact counterpart.

// Our module, one conversion call and the flush that ends the text.
bool ours_whole(void *cd, const char *in, size_t n, char *out, size_t room, size_t *written)
{
    // The converter advances the pointers and lowers the counts it is given, so it works on copies
    // and the caller's values stay intact.
    const char *ip = in;
    size_t il = n;
    char *op = out;
    size_t ol = room;
    size_t r = g_mod.conv(cd, &ip, &il, &op, &ol);
    // A null input makes the converter write what it still holds back from the text. It goes on at
    // op with the room left, so its bytes are part of *written.
    size_t f = g_mod.conv(cd, nullptr, nullptr, &op, &ol);
    *written = room - ol;
    // A positive r would mean characters converted without an exact counterpart, so anything but 0
    // counts as failure, and so does input left over.
    return r == 0 && f == 0 && il == 0;
}

// Our module fed as a streaming caller does: 4 KiB of input at a time into a
// 4 KiB output buffer that is drained whenever it fills.
constexpr size_t kChunk = 4096;
bool ours_chunked(void *cd, const char *in, size_t n, char *out4k, size_t *written)
{
    size_t total = 0;
    bool ok = true;
    // 4096 is a multiple of 4, so no UCS-4 character is split between chunks. With n = 10000 the
    // pieces are 4096, 4096 and 1808 bytes.
    for (size_t pos = 0; pos < n; pos += kChunk) {
        const char *ip = in + pos;
        size_t il = std::min(kChunk, n - pos);
        while (il > 0) {
            char *op = out4k;
            size_t ol = kChunk;
            size_t r = g_mod.conv(cd, &ip, &il, &op, &ol);
            total += kChunk - ol;
            benchmark::DoNotOptimize(out4k);
            // With E2BIG the output buffer is full but ip and il already stand past the input
            // consumed. The next round therefore resumes there with an emptied buffer, and the
            // bytes written so far are already in total.
            if (r == size_t(-1)) {
                if (errno == E2BIG)
                    continue;
                return false;
            }
            // Inexact conversions don't stop the run: the rest is still converted and the result
            // becomes false at the end.
            if (r != 0)
                ok = false;
        }
    }
    // The flush gets a fresh 4 KiB buffer, since the last data call may have left too little room
    // for it.
    char *op = out4k;
    size_t ol = kChunk;
    if (g_mod.conv(cd, nullptr, nullptr, &op, &ol) != 0)
        ok = false;
    total += kChunk - ol;
    *written = total;
    return ok;
}

// Counterpart of ours_whole for iconv(3), with the same meaning of the result. It also serves the
// UTF-8 rows, as the descriptor decides the encodings.
bool glibc_whole(iconv_t cd, const char *in, size_t n, char *out, size_t room, size_t *written)
{
    // Puts the descriptor back in its initial state and discards any held output, so a reused one
    // starts each text like a new one, even after a failed call.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a char ** for historical reasons but does not write to the input, so the cast is
    // harmless to the const buffer.
    char *ip = const_cast<char *>(in);
    size_t il = n;
    char *op = out;
    size_t ol = room;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    size_t f = iconv(cd, nullptr, nullptr, &op, &ol);
    *written = room - ol;
    return r == 0 && f == 0 && il == 0;
}

// A pair of ICU converters with the UTF-16 buffer between them. It owns both, and whole() can be
// called repeatedly because each call resets them.
struct Icu {
    UConverter *from = nullptr; // UTF-32BE (or UTF-8) to Unicode
    UConverter *to = nullptr;   // Unicode to ibm-1375
    std::vector<UChar> pivot = std::vector<UChar>(16384);

    explicit Icu(const char *from_name)
    {
        UErrorCode e = U_ZERO_ERROR;
        // ICU functions do nothing when the error code passed in already holds a failure, so one
        // check after both opens covers either of them.
        from = ucnv_open(from_name, &e);
        to = ucnv_open("ibm-1375", &e);
        if (U_FAILURE(e))
            die(std::string("ICU: ") + u_errorName(e));
        // By default ICU substitutes characters it can't convert and reports success. The STOP
        // callbacks turn them into errors, which makes its result comparable with the strict
        // checks of the other two converters.
        ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        if (U_FAILURE(e))
            die(std::string("ICU: ") + u_errorName(e));
    }
    ~Icu()
    {
        ucnv_close(from);
        ucnv_close(to);
    }
    bool whole(const char *in, size_t n, char *out, size_t room, size_t *written)
    {
        UErrorCode e = U_ZERO_ERROR;
        const char *ip = in;
        char *op = out;
        // Source and target both at the start of the pivot mean that it is empty, so nothing from
        // the previous call is carried over.
        UChar *ps = pivot.data(), *pt = pivot.data();
        // The first true resets both converters, the second says that this is the end of the
        // input, so an incomplete sequence at the end is an error and pending output is flushed.
        ucnv_convertEx(to, from, &op, out + room, &ip, in + n, pivot.data(), &ps, &pt,
                       pivot.data() + pivot.size(), true, true, &e);
        *written = size_t(op - out);
        return U_SUCCESS(e) && ip == in + n;
    }
};

// ---------------------------------------------------------------------------
// Inputs.

struct Input {
    // One benchmark text with its filter statistics. CommonFilter::apply fills ucs4 and the
    // counts, after which chars equals ucs4.size() / 4.
    std::string name;
    std::string what;
    Bytes ucs4; // UCS-4BE bytes
    size_t chars = 0;
    size_t dropped = 0; // characters removed by the common filter
    size_t dropped_distinct = 0;
    std::vector<uint32_t> dropped_sample; // the first few distinct ones
};

// Reads the whole file in binary mode. An empty file gives an empty vector, while one that can't
// be opened ends the program.
Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        die("cannot read " + path + " (run bench/run.sh, which prepares it)");
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Which code points every peer converts, alone, to the same bytes as ours.
class CommonFilter {
  public:
    // icu_ is built before the body runs. The module has to be loaded by then, because the body
    // calls g_mod.open.
    CommonFilter() : icu_("UTF-32BE")
    {
        cd_ = g_mod.open(nullptr);
        if (cd_ == reinterpret_cast<void *>(-1))
            die("module open failed");
        gcd_ = iconv_open("BIG5-HKSCS", "UCS-4BE");
        if (gcd_ == reinterpret_cast<iconv_t>(-1))
            die("iconv_open BIG5-HKSCS failed");
    }
    ~CommonFilter()
    {
        g_mod.close(cd_);
        iconv_close(gcd_);
    }
    bool common(uint32_t c)
    {
        // Texts repeat their characters heavily, and the table draw takes 1048576 samples from
        // 18264 entries, about 57 of each. With the memo each distinct code point is converted
        // once.
        auto it = memo_.find(c);
        if (it != memo_.end())
            return it->second;
        Bytes in = to_ucs4be({c});
        char a[64], b[64], d[64];
        size_t na = 0, nb = 0, nd = 0;
        // The && chain stops at the first converter that fails. na > 0 also rejects a code point
        // for which nothing was written, since three empty outputs would compare equal.
        bool ok = ours_whole(cd_, in.data(), 4, a, sizeof a, &na)
                  && glibc_whole(gcd_, in.data(), 4, b, sizeof b, &nb)
                  && icu_.whole(in.data(), 4, d, sizeof d, &nd) && na > 0 && na == nb && na == nd
                  && memcmp(a, b, na) == 0 && memcmp(a, d, na) == 0;
        memo_[c] = ok;
        return ok;
    }
    void apply(Input &in, const U32s &cps)
    {
        U32s kept;
        kept.reserve(cps.size());
        // An ordered set, so the sample below holds the 8 lowest dropped code points, not the
        // first 8 met in the text.
        std::set<uint32_t> gone;
        for (uint32_t c : cps) {
            if (common(c))
                kept.push_back(c);
            else
                gone.insert(c);
        }
        // Counts occurrences, unlike the next value. If A is refused, the text A A B gives dropped
        // = 1 + 1 = 2 and dropped_distinct = 1.
        in.dropped = cps.size() - kept.size();
        in.dropped_distinct = gone.size();
        for (uint32_t c : gone) {
            if (in.dropped_sample.size() == 8)
                break;
            in.dropped_sample.push_back(c);
        }
        in.chars = kept.size();
        in.ucs4 = to_ucs4be(kept);
    }

  private:
    void *cd_;
    iconv_t gcd_;
    Icu icu_;
    std::unordered_map<uint32_t, bool> memo_;
};

// ---------------------------------------------------------------------------
// Benchmarks.

struct Result {
    std::string group, row;
    double mbps = 0; // input bytes (10^6) per second
    double allocs = 0;
    double ns_per_byte = 0;
};

// Both readings are taken by the caller before this runs, so allocations made by storing the
// counter don't enter the figure. 3000 calls over 1000 iterations give 3.00.
void report_allocs(benchmark::State &st, unsigned long before, unsigned long after)
{
    st.counters["allocs"] = double(after - before) / double(st.iterations());
}

// Serves the plain, the hex and the size rows. flags go to open_attr, and factor is the output
// room per input byte: 4 input bytes get 4 with factor 1 and 28 with factor 7, plus 64 bytes for
// the whole text.
void bench_ours_whole(benchmark::State &st, const Bytes *in, int flags, size_t factor)
{
    void *cd = g_mod.open_attr(flags, nullptr);
    // Allocated and zeroed before a0 is read, so neither the allocation nor the first touch of its
    // pages falls into the measurement.
    Bytes out(in->size() * factor + 64);
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        const char *ip = in->data();
        size_t il = in->size();
        char *op = out.data();
        size_t ol = out.size();
        size_t r = g_mod.conv(cd, &ip, &il, &op, &ol);
        g_mod.conv(cd, nullptr, nullptr, &op, &ol);
        // Looser than ours_whole on purpose of the modes: replaced characters may give a positive
        // r, so just -1 or unread input is a failure.
        if (r == size_t(-1) || il != 0) {
            st.SkipWithError("conversion failed");
            // After SkipWithError a range-based benchmark loop has to be left explicitly. break
            // still reaches the close below.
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

void bench_ours_chunked(benchmark::State &st, const Bytes *in)
{
    void *cd = g_mod.open(nullptr);
    // The drained buffer lives on the stack and is reused for each chunk, so this row's allocation
    // count shows what the module itself does.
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

void bench_glibc(benchmark::State &st, const Bytes *in, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    // The peer may lack the charset. In that case just this row fails and the others still run.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        st.SkipWithError("iconv_open failed");
        return;
    }
    // In UTF-8 an ASCII character takes one byte and gives one byte, so the output can be as long
    // as the input. UCS-4 text, at 4 bytes a character, needs far less than this.
    Bytes out(in->size() * 2 + 64);
    size_t w = 0;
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

void bench_icu(benchmark::State &st, const Bytes *in)
{
    // The converters and the pivot are created outside the loop, so the row measures conversion
    // without ICU's opening cost.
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

// Short strings: the same set of about 20-character strings, converted one at
// a time.
struct Shorts {
    // Owns the strings. bytes is the sum of their lengths and gives the throughput of one
    // iteration, which converts the whole set.
    std::vector<Bytes> s;
    size_t bytes = 0;
};

void bench_short_iconvstr(benchmark::State &st, const Shorts *sh)
{
    char out[256];
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            size_t il = b.size(), ol = sizeof out;
            // The one-shot call takes no descriptor, so any set-up it needs is inside the timing.
            // il and ol are updated by the call and must be set again for each string.
            size_t r = g_mod.convstr(b.data(), &il, out, &ol, 0);
            if (r != 0 || il != 0) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
}

void bench_short_ours_reused(benchmark::State &st, const Shorts *sh)
{
    // One descriptor serves all strings. The flush inside ours_whole ends each text before the
    // next one begins.
    void *cd = g_mod.open(nullptr);
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            if (!ours_whole(cd, b.data(), b.size(), out, sizeof out, &w)) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
    g_mod.close(cd);
}

void bench_short_glibc_open_close(benchmark::State &st, const Shorts *sh)
{
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            // Opening and closing are inside the timed loop, because this row stands for a caller
            // who keeps no descriptor. It is the peer of the one-shot row.
            iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
            bool ok = cd != reinterpret_cast<iconv_t>(-1)
                      && glibc_whole(cd, b.data(), b.size(), out, sizeof out, &w);
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
            if (!ok) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
}

// Peer of bench_short_ours_reused. The reset at the start of glibc_whole separates the strings
// from each other.
void bench_short_glibc_reused(benchmark::State &st, const Shorts *sh)
{
    iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            if (!glibc_whole(cd, b.data(), b.size(), out, sizeof out, &w)) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
    iconv_close(cd);
}

// ---------------------------------------------------------------------------
// The table: rows grouped by input, each group's first row is ours and the
// ratio column is row / first row.

struct Group {
    // name is the prefix of the benchmark names, and rows keep the order of registration, which is
    // the order of the printed table.
    std::string name;
    std::string header;
    std::vector<std::pair<std::string, std::string>> rows; // benchmark name, label
};

std::vector<Group> g_groups;
// Keyed by the full benchmark name, such as "real/ours". ReportRuns fills it and Finalize looks
// rows up in it.
std::map<std::string, Result> g_results;

// Collects one result per benchmark while they run, with progress on stderr, and prints the table
// on stdout at the end. The library calls ReportContext first, then ReportRuns per benchmark, then
// Finalize.
class TableReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context &ctx) override
    {
        fprintf(stderr, "running %s benchmarks on %d cores ...\n", std::to_string(count_).c_str(),
                ctx.cpu_info.num_cpus);
        cores_ = ctx.cpu_info.num_cpus;
        return true;
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // With repetitions only the median counts; a single run stands alone.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1)
                continue;
            // function_name is the name as registered, without suffixes such as "/real_time", so
            // it matches the names stored in the groups.
            std::string name = r.run_name.function_name;
            if (r.error_occurred) {
                fprintf(stderr, "  %-40s ERROR: %s\n", name.c_str(), r.error_message.c_str());
                errors_ = true;
                failed_.insert(name);
                continue;
            }
            Result res;
            // SetBytesProcessed produces this counter, already divided by the elapsed time when it
            // arrives here.
            auto bps = r.counters.find("bytes_per_second");
            res.mbps = bps != r.counters.end() ? double(bps->second) / 1e6 : 0;
            auto al = r.counters.find("allocs");
            res.allocs = al != r.counters.end() ? double(al->second) : 0;
            // 10^6 bytes per second turned around: 500 MB/s gives 1000 / 500 = 2 ns per byte. The
            // test avoids a division by zero.
            res.ns_per_byte = res.mbps > 0 ? 1e3 / res.mbps : 0;
            g_results[name] = res;
            fprintf(stderr, "  %-40s %10.1f MB/s\n", name.c_str(), res.mbps);
        }
    }
    void Finalize() override
    {
        printf("\nUCS-4BE -> BIG5-HKSCS2004 throughput, MB/s of input (10^6 bytes/s); "
               "%d cores; ratio = row / first row of its group\n",
               cores_);
        printf("%-44s %10s %8s %8s %8s\n", "row", "MB/s", "ratio", "ns/B", "allocs");
        for (const Group &g : g_groups) {
            // Groups and rows left out by --benchmark_filter are not shown.
            bool ran = false;
            for (const auto &row : g.rows)
                ran = ran || g_results.count(row.first) || failed_.count(row.first);
            if (!ran)
                continue;
            printf("\n%s\n", g.header.c_str());
            double base = 0;
            for (const auto &[bname, label] : g.rows) {
                auto it = g_results.find(bname);
                if (it == g_results.end()) {
                    if (failed_.count(bname))
                        printf("  %-42s %10s\n", label.c_str(), "failed");
                    continue;
                }
                const Result &r = it->second;
                // The first row that has a result sets the base, so when the filter leaves out the
                // first row, the next one shows 1.00. With rates of 500 and 250 the ratios are
                // 1.00 and 0.50.
                if (base == 0)
                    base = r.mbps;
                printf("  %-42s %10.1f %8.2f %8.3f %8.2f\n", label.c_str(), r.mbps,
                       base > 0 ? r.mbps / base : 0.0, r.ns_per_byte, r.allocs);
            }
        }
        printf("\nallocs = calls of malloc/calloc/realloc per iteration inside the timed "
               "conversion calls\n(one-shot and open+iconv+close rows include their "
               "opens and closes).\n");
    }
    // Has to be called before the run starts, since ReportContext prints the number.
    void set_count(size_t n) { count_ = n; }
    bool errors() const { return errors_; }

  private:
    size_t count_ = 0;
    int cores_ = 0;
    bool errors_ = false;
    std::set<std::string> failed_;
};

// Inputs must outlive the benchmarks that point at them.
std::vector<std::unique_ptr<Input>> g_inputs;
// The vectors may move their pointers when they grow, but the objects pointed to stay put, so
// addresses handed to benchmarks remain valid.
std::vector<std::unique_ptr<Bytes>> g_buffers;
std::vector<std::unique_ptr<Shorts>> g_shorts;

// The reference holds until the next call, which may move the groups. Finish adding rows to one
// group before starting another.
Group &new_group(const std::string &name, const std::string &header)
{
    g_groups.push_back({name, header, {}});
    return g_groups.back();
}

// args are the benchmark function followed by its own arguments after the State. Pointers among
// them are kept as pointers until the run, so their targets have to live that long.
template <class... Args>
void add(Group &g, const std::string &row, const std::string &label, Args &&...args)
{
    std::string name = g.name + "/" + row;
    // Rates are based on wall-clock time instead of the CPU time of the thread.
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)->UseRealTime();
    g.rows.push_back({name, label});
}

std::string human(size_t n)
{
    char buf[64];
    // Binary units are used for exact multiples alone: 65536 gives "64 KiB", while 1234567 gives
    // "1.23 MB" in units of 10^6 bytes.
    if (n >= (1u << 20) && n % (1u << 20) == 0)
        snprintf(buf, sizeof buf, "%zu MiB", n >> 20);
    else if (n >= 1024 && n % 1024 == 0)
        snprintf(buf, sizeof buf, "%zu KiB", n >> 10);
    else
        snprintf(buf, sizeof buf, "%.2f MB", double(n) / 1e6);
    return buf;
}

// Checks that the peers really produce the same bytes as ours on a whole
// filtered input; a benchmark of different outputs would compare nothing.
void check_same_output(const Input &in)
{
    // The filter tests characters alone, but neighbours can influence each other in a converter
    // that holds characters back. That is why the complete text is compared once more.
    void *cd = g_mod.open(nullptr);
    Bytes a(in.ucs4.size() + 64), b(a.size()), c(a.size());
    size_t na = 0, nb = 0, nc = 0;
    bool ok_a = ours_whole(cd, in.ucs4.data(), in.ucs4.size(), a.data(), a.size(), &na);
    g_mod.close(cd);
    iconv_t gcd = iconv_open("BIG5-HKSCS", "UCS-4BE");
    bool ok_b = glibc_whole(gcd, in.ucs4.data(), in.ucs4.size(), b.data(), b.size(), &nb);
    iconv_close(gcd);
    Icu icu("UTF-32BE");
    bool ok_c = icu.whole(in.ucs4.data(), in.ucs4.size(), c.data(), c.size(), &nc);
    if (!ok_a || !ok_b || !ok_c || na != nb || na != nc || memcmp(a.data(), b.data(), na) != 0
        || memcmp(a.data(), c.data(), na) != 0)
        die("peers disagree on the filtered input " + in.name);
}

struct Options {
    std::string module, data, gconv;
    // Upper limit in bytes for the size group, 64 MiB unless --max-size is given. The other groups
    // ignore it.
    size_t big = size_t(64) << 20;
};

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    // Arguments not recognised below are collected here and passed on to the benchmark library,
    // with the program name first as it expects.
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // rfind with position 0 can match just at the start, so it is a prefix test. The number
        // given to substr is the length of that prefix, here 9 for "--module=".
        if (a.rfind("--module=", 0) == 0)
            opt.module = a.substr(9);
        else if (a.rfind("--data=", 0) == 0)
            opt.data = a.substr(7);
        else if (a.rfind("--gconv=", 0) == 0)
            opt.gconv = a.substr(8);
        else if (a.rfind("--max-size=", 0) == 0)
            opt.big = size_t(std::stoull(a.substr(11)));
        else
            rest.push_back(argv[i]);
    }
#ifdef ICV_BENCH_MODULE
    if (opt.module.empty())
        opt.module = ICV_BENCH_MODULE;
#endif
    if (opt.module.empty() || opt.data.empty())
        die("usage: icv_bench --module=PATH --data=DIR [--gconv=DIR] [benchmark options]");
    // glibc reads GCONV_PATH once, at its first iconv_open.
    if (!opt.gconv.empty())
        setenv("GCONV_PATH", opt.gconv.c_str(), 1);
    // The count is taken before the terminating null pointer is added, as with argc and argv.
    int rargc = int(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&rargc, rest.data());

    g_mod.load(opt.module);

    // Inputs: the zh_TW manual pages as prepared by run.sh, the same without
    // ASCII, and code points drawn evenly from the whole mapping table.
    U32s real = from_ucs4be(read_file(opt.data + "/zh_TW.ucs4"));
    U32s ideo;
    for (uint32_t c : real)
        if (c >= 0x80)
            ideo.push_back(c);
    U32s table;
    {
        // A fixed seed gives the same draw in each run with the same standard library, so results
        // can be compared between runs.
        std::mt19937 rng(20040);
        // Both bounds are inclusive, hence kTabLen - 1. Entries are drawn with replacement and may
        // repeat.
        std::uniform_int_distribution<size_t> pick(0, kTabLen - 1);
        table.resize(1 << 20);
        for (auto &c : table)
            c = g_mod.tab[pick(rng)].ucs4;
    }

    // Its constructor makes the first iconv_open, so GCONV_PATH must be set before this point. The
    // one filter serves all three inputs and its memo carries over.
    CommonFilter filter;
    // Filters, verifies and stores one input. The returned pointer stays good because g_inputs
    // owns the object on the heap.
    auto mk = [&](const char *name, const char *what, const U32s &cps) {
        auto in = std::make_unique<Input>();
        in->name = name;
        in->what = what;
        filter.apply(*in, cps);
        check_same_output(*in);
        g_inputs.push_back(std::move(in));
        return g_inputs.back().get();
    };
    Input *in_real = mk("real", "zh_TW manual pages", real);
    Input *in_ideo = mk("ideographs", "zh_TW manual pages, ASCII removed", ideo);
    Input *in_table = mk("table", "even draw over unicode_big5hk_tab", table);

    for (Input *in : {in_real, in_ideo, in_table}) {
        char hdr[256];
        snprintf(hdr, sizeof hdr, "%s: %s, %zu chars (%s), %zu dropped (%zu distinct)",
                 in->name.c_str(), in->what.c_str(), in->chars, human(in->ucs4.size()).c_str(),
                 in->dropped, in->dropped_distinct);
        std::string header = hdr;
        if (!in->dropped_sample.empty()) {
            header += "\n  dropped:";
            for (uint32_t c : in->dropped_sample) {
                char cp[16];
                snprintf(cp, sizeof cp, " U+%04X", c);
                header += cp;
            }
            // Shows that the sample is incomplete, which happens with more than 8 distinct dropped
            // code points.
            if (in->dropped_distinct > in->dropped_sample.size())
                header += " ...";
        }
        Group &g = new_group(in->name, header);
        const Bytes *b = &in->ucs4;
        // Factor 1 is ample here: a BIG5-HKSCS character takes at most 2 bytes against 4 bytes of
        // UCS-4.
        add(g, "ours", "ours, one call", bench_ours_whole, b, 0, size_t(1));
        add(g, "ours_4k", "ours, 4 KiB chunks", bench_ours_chunked, b);
        add(g, "glibc", "glibc iconv(3) BIG5-HKSCS", bench_glibc, b, "BIG5-HKSCS", "UCS-4BE");
        add(g, "icu", "ICU ibm-1375 (ucnv_convertEx)", bench_icu, b);
    }

    // Invalid-heavy: every other character of the ideographs replaced by a
    // value the reader refuses; ours only, the peers have no such modes.
    {
        U32s cps = from_ucs4be(in_ideo->ucs4);
        // Surrogates, the two noncharacters at the end of the first plane, and values beyond the
        // Unicode range.
        static const uint32_t bad[] = {0xD800, 0xDBFF, 0xDC00,      0xDFFF,
                                       0xFFFE, 0xFFFF, 0x80000000u, 0xFFFFFFFFu};
        // Odd positions are overwritten and even ones keep their ideograph. i = 1 takes bad[0], i
        // = 3 takes bad[1], and i = 17 starts again at bad[0].
        for (size_t i = 1; i < cps.size(); i += 2)
            cps[i] = bad[(i / 2) % 8];
        auto *b = g_buffers.emplace_back(std::make_unique<Bytes>(to_ucs4be(cps))).get();
        char hdr[256];
        snprintf(hdr, sizeof hdr, "invalid: ideographs, every other one refused, %zu chars (%s)",
                 cps.size(), human(b->size()).c_str());
        Group &g = new_group("invalid", hdr);
        add(g, "hex", "ours, ILLEGAL_REPLACE_HEX", bench_ours_whole, (const Bytes *)b,
            kIllegalReplaceHex, size_t(7));
        add(g, "hex_restore", "ours, + ILLEGAL_RESTORE_HEX", bench_ours_whole, (const Bytes *)b,
            kIllegalReplaceHex | kIllegalRestoreHex, size_t(7));
        // This row converts the unaltered real text, yet its ratio still refers to the first row
        // of the group, whose input is the invalid one.
        add(g, "real_restore", "ours, real text, both restore flags", bench_ours_whole,
            (const Bytes *)&in_real->ucs4, kIllegalRestoreHex | kNonIdRestoreHex, size_t(1));
    }

    // Short strings of 20 characters cut from the filtered real text.
    {
        auto sh = std::make_unique<Shorts>();
        const Bytes &r = in_real->ucs4;
        // 80 bytes are 20 characters. The step of 7760 bytes spreads the samples over the text,
        // and the first condition admits complete strings only: 20000 bytes give offsets 0, 7760
        // and 15520. At most 1000 are taken.
        for (size_t off = 0; off + 80 <= r.size() && sh->s.size() < 1000; off += 80 * 97) {
            sh->s.emplace_back(r.begin() + long(off), r.begin() + long(off) + 80);
            sh->bytes += 80;
        }
        const Shorts *p = g_shorts.emplace_back(std::move(sh)).get();
        char hdr[256];
        snprintf(hdr, sizeof hdr, "short: %zu strings of 20 chars from the real text", p->s.size());
        Group &g = new_group("short", hdr);
        add(g, "iconvstr", "ours, _icv_iconvstr per string", bench_short_iconvstr, p);
        add(g, "glibc_open", "glibc iconv_open+iconv+iconv_close", bench_short_glibc_open_close, p);
        add(g, "ours_reused", "ours, reused descriptor", bench_short_ours_reused, p);
        add(g, "glibc_reused", "glibc, reused iconv_t", bench_short_glibc_reused, p);
    }

    // Size scaling, one call each, on the ideographs: text of an even mix
    // (the real text's ASCII runs would make each size's cost depend on
    // where it was cut), its first bytes or the whole repeated.
    {
        const Bytes &r = in_ideo->ucs4;
        Group &g =
            new_group("size", "size: ideographs cut or repeated to each size, ours, one call");
        // Ascending order matters, since the first size over the limit ends the loop.
        // --max-size=1048576 leaves the first three rows.
        for (size_t n : {size_t(1) << 10, size_t(64) << 10, size_t(1) << 20, size_t(64) << 20}) {
            if (n > opt.big)
                break;
            auto *b = g_buffers.emplace_back(std::make_unique<Bytes>()).get();
            b->reserve(n);
            // Appends whole copies and then a cut one. With 40000 bytes of text and n = 65536 it
            // adds 40000 and then 25536. Both lengths are multiples of 4, so no character is cut
            // in half.
            while (b->size() < n)
                b->insert(b->end(), r.begin(), r.begin() + long(std::min(r.size(), n - b->size())));
            add(g, human(n), "ours, " + human(n), bench_ours_whole, (const Bytes *)b, 0, size_t(1));
        }
    }

    // UTF-8 through the gconv bridge against glibc's own UTF-8 to BIG5-HKSCS.
    if (!opt.gconv.empty()) {
        auto *b =
            g_buffers.emplace_back(std::make_unique<Bytes>(to_utf8(from_ucs4be(in_real->ucs4))))
                .get();
        // Tries the bridge once before registering, so an unusable directory costs a message and
        // the group instead of the whole run. Each benchmark later opens its own descriptor.
        iconv_t t = iconv_open("BIG5-HKSCS2004", "UTF-8");
        if (t == reinterpret_cast<iconv_t>(-1)) {
            fprintf(stderr, "icv_bench: the gconv bridge in %s does not open; row left out\n",
                    opt.gconv.c_str());
        } else {
            iconv_close(t);
            char hdr[256];
            snprintf(hdr, sizeof hdr, "gconv: filtered real text as UTF-8 (%s), MB/s of UTF-8",
                     human(b->size()).c_str());
            Group &g = new_group("gconv", hdr);
            add(g, "bridge", "bridge UTF-8 -> BIG5-HKSCS2004", bench_glibc, (const Bytes *)b,
                "BIG5-HKSCS2004", "UTF-8");
            add(g, "glibc", "glibc UTF-8 -> BIG5-HKSCS", bench_glibc, (const Bytes *)b,
                "BIG5-HKSCS", "UTF-8");
        }
    }

    TableReporter rep;
    size_t count = 0;
    for (const Group &g : g_groups)
        count += g.rows.size();
    rep.set_count(count);
    // The benchmarks run here, not at registration, so all inputs and groups have to be complete
    // by now.
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    return rep.errors() ? 1 : 0;
}
