// Every module pair on the same text, each in its own encodings: the pairs
// into Big5-HKSCS in one group, the pairs out of it in another, each row
// in millions of characters per second and as a ratio to the best row of
// its group (the best pair of its direction). Each row names the run path
// that converted it: the path its test build was forced to
// (_icv_test_run_path, with --pair-modules= naming the test builds'
// folder and ICV_TEST_RUN_PATH the path), else the one the modules choose
// on this CPU; the four pairs of the marked UTF-16 say that the engine's
// loop converts them (the engine does not run a run converter beside a
// descriptor with snapshot operations).
//
// The text is each input filtered to the characters every pair converts
// alone to the same Big5 code and back: the designed table and the whole
// edition agree on them, and no one is the first letter of a sequence.
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "generic_iconv/generic_iconv.h"
#include "module.h"
#include "modules/run_paths.h"
#include "rows.h"
#include "table.h"

namespace bench {

namespace {

struct Pair {
    std::string name, from, to;
    Module mod;
    std::string path; // the run path that converts it
};

Bytes encode(const U32s &cps, const std::string &enc)
{
    if (enc == "UCS-4BE")
        return to_ucs4be(cps);
    if (enc == "UTF-8")
        return to_utf8(cps);
    Bytes b;
    auto put16 = [&b](unsigned u, bool big) {
        b.push_back(char(big ? u >> 8 : u & 0xFF));
        b.push_back(char(big ? u & 0xFF : u >> 8));
    };
    if (enc == "UCS-4LE") {
        for (uint32_t c : cps)
            for (int i = 0; i < 4; i++)
                b.push_back(char(c >> (8 * i)));
        return b;
    }
    const bool big = enc == "UTF-16BE";
    if (enc == "UTF-16")
        put16(0xFEFF, false); // the mark the C library writes, then little-endian
    else if (enc != "UTF-16LE" && !big)
        die("the pair rows know no encoding " + enc);
    for (uint32_t c : cps) {
        if (c < 0x10000) {
            put16(c, big);
        } else {
            put16(0xD800 | (c - 0x10000) >> 10, big);
            put16(0xDC00 | (c & 0x3FF), big);
        }
    }
    return b;
}

bool convert(const Module &m, const Bytes &in, Bytes &out) { return ours_convert(m, in, out); }

// Whether the engine runs the record's run converter at all (what its loop
// decides per call, generic_iconv.cpp).
bool engine_runs(const Module &m)
{
    void *cd = m.open(nullptr);
    const auto *st = static_cast<const generic_iconv_state *>(cd);
    const bool runs = st->run_converter != nullptr && st->from_enc->save_state == nullptr
                      && st->to_enc->save_state == nullptr;
    m.close(cd);
    return runs;
}

std::string cpu_path()
{
#if defined(__x86_64__)
    const icv_run::cpu_caps caps = icv_run::detect_cpu();
    return caps.avx512 ? "avx512" : caps.avx2 ? "avx2" : "sse2";
#else
    return "scalar";
#endif
}

std::vector<Pair *> load_pairs(const std::string &dir)
{
    std::vector<Pair *> pairs;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return pairs;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        const std::string f = e->d_name;
        const size_t cut = f.find('%');
        if (cut != std::string::npos && f.size() > 3 && f.compare(f.size() - 3, 3, ".so") == 0)
            names.push_back(f.substr(0, f.size() - 3));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        auto *p = new Pair;
        p->name = n;
        p->from = n.substr(0, n.find('%'));
        p->to = n.substr(n.find('%') + 1);
        std::string why;
        if (!p->mod.try_load(dir + "/" + n + ".so", false, &why))
            die(why);
        using name_fn = const char *(*)(void);
        const auto forced = (name_fn)dlsym(p->mod.handle, "_icv_test_run_path");
        p->path = forced != nullptr ? forced() : cpu_path();
        if (!engine_runs(p->mod))
            p->path = "none: the engine's loop";
        pairs.push_back(p);
    }
    return pairs;
}

const Pair *find(const std::vector<Pair *> &pairs, const std::string &name)
{
    for (const Pair *p : pairs)
        if (p->name == name)
            return p;
    return nullptr;
}

// The characters of in that every pair converts alone as the others do.
U32s common_text(const std::vector<Pair *> &pairs, const Input &in)
{
    const Pair *edition = find(pairs, "UCS-4BE%BIG5-HKSCS2008");
    const Pair *decode = find(pairs, "BIG5-HKSCS2004%UCS-4BE");
    if (edition == nullptr || decode == nullptr)
        die("the pair rows need UCS-4BE%BIG5-HKSCS2008 and BIG5-HKSCS2004%UCS-4BE");
    std::map<uint32_t, bool> memo;
    U32s kept;
    for (uint32_t c : from_ucs4be(in.ucs4)) {
        auto it = memo.find(c);
        if (it == memo.end()) {
            const Bytes u4 = to_ucs4be({c});
            Bytes designed, whole, back;
            bool ok = convert(g_mod, u4, designed) && convert(edition->mod, u4, whole)
                      && designed == whole && convert(decode->mod, whole, back) && back == u4;
            // The letters that begin a sequence are read by the engine's
            // composition reader: not a run's character.
            ok = ok && c != 0xCA && c != 0xEA;
            it = memo.emplace(c, ok).first;
        }
        if (it->second)
            kept.push_back(c);
    }
    return kept;
}

void bench_pair(benchmark::State &st, const Module *m, const Bytes *in, size_t chars)
{
    void *cd = m->open(nullptr);
    Bytes out(in->size() * 4 + 64);
    size_t w = 0;
    for (auto _ : st) {
        if (!ours_whole(cd, in->data(), in->size(), out.data(), out.size(), &w, *m)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Characters, shown in the MB/s column.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(chars));
    m->close(cd);
}

} // namespace

void add_pair_rows(const Inputs &in, const std::string &dir)
{
    static std::vector<Pair *> pairs = load_pairs(dir);
    if (pairs.empty()) {
        fprintf(stderr, "icv_bench: no module pairs in %s: the pair rows are skipped\n",
                dir.c_str());
        return;
    }
    const Pair *encoder = find(pairs, "UCS-4BE%BIG5-HKSCS2008");
    for (const Input *i : {&in.real, &in.ideo}) {
        const U32s text = common_text(pairs, *i);
        Bytes big5;
        if (!convert(encoder->mod, to_ucs4be(text), big5))
            die("the pair rows' text does not convert");
        for (bool into : {true, false}) {
            char hdr[320];
            snprintf(hdr, sizeof hdr,
                     "every pair %s Big5-HKSCS: %s, %zu characters (%zu of the text dropped); "
                     "M characters/s in the MB/s column, ratio to the best pair",
                     into ? "into" : "out of", i->name.c_str(), text.size(),
                     i->chars - text.size());
            Group &g =
                new_group(std::string(into ? "pairs_to_big5_" : "pairs_from_big5_") + i->name, hdr);
            g.ratio_to_best = true;
            for (const Pair *p : pairs) {
                const bool to_big5 = p->to.rfind("BIG5", 0) == 0;
                if (to_big5 != into)
                    continue;
                const Bytes *src = keep(encode(text, to_big5 ? p->from : "UCS-4BE"));
                if (!to_big5)
                    src = keep(Bytes(big5));
                const Bytes want = to_big5 ? big5 : encode(text, p->to);
                Bytes got;
                if (!convert(p->mod, *src, got) || got != want)
                    die(p->name + ": the pair rows' text converts otherwise");
                add(g, p->name, p->name + " [" + p->path + "]", bench_pair, &p->mod, src,
                    text.size());
            }
        }
    }
}

} // namespace bench
