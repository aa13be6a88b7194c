// The "limit" rows: each hand-written kernel on an input of a text group,
// after its output has been checked against the module's on the same input.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "limit_kernels.h"
#include "module.h"
#include "rows.h"
#include "table.h"

namespace bench {

namespace {

void bench_limit(benchmark::State &st, const LimitKernel *k, const LimitTables *t, const Bytes *in)
{
    const size_t chars = in->size() / 4;
    Bytes out(in->size() / 2 + 64);
    for (auto _ : st) {
        const KernelResult r = k->fn(*t, (const unsigned char *)in->data(), chars,
                                     (unsigned char *)out.data(), out.size());
        if (r.chars != chars) {
            st.SkipWithError("kernel stopped early");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
}

// The module's bytes for in.
Bytes module_output(const Bytes &in)
{
    void *cd = g_mod.open(nullptr);
    Bytes out(in.size() / 2 + 64);
    size_t n = 0;
    const bool ok = ours_whole(cd, in.data(), in.size(), out.data(), out.size(), &n);
    g_mod.close(cd);
    if (!ok)
        die("the module does not convert the limit rows' input exactly");
    out.resize(n);
    return out;
}

constexpr unsigned char kGuard = 0xA5;

// Runs k on in with exactly `room` bytes of output and guard bytes behind
// them; dies unless it converted want_chars characters to the first bytes
// of want, all of it, and left the guard alone.
void expect(const LimitKernel &k, const LimitTables &t, const Bytes &in, size_t room,
            const Bytes &want, size_t want_chars, const std::string &what)
{
    std::vector<unsigned char> out(room + 64, kGuard);
    const KernelResult r =
        k.fn(t, (const unsigned char *)in.data(), in.size() / 4, out.data(), room);
    bool ok = r.chars == want_chars && r.bytes == want.size()
              && memcmp(out.data(), want.data(), r.bytes) == 0;
    for (size_t i = room; ok && i < out.size(); i++)
        ok = out[i] == kGuard;
    if (ok)
        return;
    size_t at = 0;
    while (at < r.bytes && at < room && at < want.size() && out[at] == (unsigned char)want[at])
        at++;
    die(std::string(k.label) + ": output differs from the module's on " + what + " ("
        + std::to_string(r.chars) + " chars converted, " + std::to_string(want_chars)
        + " expected; first difference at byte " + std::to_string(at) + ")");
}

// The checks before any row is timed: the whole input, the same with
// exactly the room it needs and one byte less, and prefixes of every length
// up to 40 characters (and a few longer) followed by a character without an
// entry, before which every kernel must stop.
void check_kernel(const LimitKernel &k, const LimitTables &t, const Input &in, const Bytes &want)
{
    const size_t chars = in.ucs4.size() / 4;
    expect(k, t, in.ucs4, want.size() + 64, want, chars, in.name);
    expect(k, t, in.ucs4, want.size(), want, chars, in.name + " with exact room");
    if (chars > 0) {
        // One byte less: the last character no longer fits.
        const uint32_t last = from_ucs4be(Bytes(in.ucs4.end() - 4, in.ucs4.end()))[0];
        const size_t kept = want.size() - (last < 0x80 ? 1 : 2);
        expect(k, t, in.ucs4, want.size() - 1, Bytes(want.begin(), want.begin() + long(kept)),
               chars - 1, in.name + " with one byte too little room");
    }
    static const uint32_t stops[] = {0x80, 0xFFFF, 0x2FA00, 0x110000, 0x80000000u, 0xFFFFFFFFu};
    std::vector<size_t> lens;
    for (size_t n = 0; n <= 40; n++)
        lens.push_back(n);
    for (size_t n : {size_t(63), size_t(64), size_t(65), size_t(1000), size_t(4099)})
        lens.push_back(n);
    for (size_t li = 0; li < lens.size(); li++) {
        const size_t n = std::min(lens[li], chars);
        Bytes cut(in.ucs4.begin(), in.ucs4.begin() + long(4 * n));
        const Bytes prefix = module_output(cut);
        Bytes stopped = to_ucs4be({stops[li % 6]});
        cut.insert(cut.end(), stopped.begin(), stopped.end());
        cut.insert(cut.end(), in.ucs4.begin(),
                   in.ucs4.begin() + long(4 * std::min(chars, size_t(40))));
        expect(k, t, cut, prefix.size() + 200, prefix, n,
               in.name + ", " + std::to_string(n) + " chars and a character without an entry");
    }
}

} // namespace

void add_limit_rows(Group &g, const Input &in)
{
    static LimitTables tables;
    if (tables.limit == 0)
        build_limit_tables(tables, g_mod.tab, kTabLen);
    const Bytes want = module_output(in.ucs4);
    for (const LimitKernel &k : limit_kernels()) {
        if (!k.supported()) {
            g.notes.push_back(std::string(k.label) + ": skipped, this CPU lacks " + k.needs);
            continue;
        }
        check_kernel(k, tables, in, want);
        add(g, k.name, k.label, bench_limit, &k, (const LimitTables *)&tables, &in.ucs4);
    }
}

} // namespace bench
