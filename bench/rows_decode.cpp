// The other directions of the codeset pair: decoding Big5-HKSCS (to UCS-4BE
// and to UTF-8) and encoding from UTF-8 directly. Each group needs its module
// in the module folder and is skipped with a message otherwise.
//
// The inputs are the filtered texts (the module's Big5 output of them for
// decoding, their UTF-8 form for encoding), filtered once more to the
// characters on which every converter of these groups agrees alone: ours,
// glibc and ICU, in each direction. Python's codec is checked on the whole
// file by bench/python_peer.py, which fails its row on a difference.
#include <dlfcn.h>
#include <iconv.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "limit_direction.h"
#include "module.h"
#include "modules/run_paths.h"
#include "peers.h"
#include "rows.h"
#include "table.h"

// Handed to posix_spawnp, so that the Python process inherits this one's environment.
extern char **environ;

namespace bench {

namespace {

constexpr const char *kDecodeUcs4 = "BIG5-HKSCS2004%UCS-4BE.so";
constexpr const char *kDecodeUtf8 = "BIG5-HKSCS2004%UTF-8.so";
constexpr const char *kEncodeUtf8 = "UTF-8%BIG5-HKSCS2004.so";

// Rows keep the address of mod until they run, so a Direction they use has to outlive their
// registration.
struct Direction {
    Module mod;
    bool loaded = false;
    std::string why; // why it is not
};

struct Text {
    std::string name, what;
    Bytes big5, ucs4, utf8; // the same characters in each form
    // dropped counts occurrences, dropped_distinct code points: one rejected character found three
    // times adds 3 to the first and 1 to the second.
    size_t dropped = 0, dropped_distinct = 0;
};

bool whole_module(const Module &m, const Bytes &in, Bytes &out) { return ours_convert(m, in, out); }

bool whole_glibc(const char *to, const char *from, const Bytes &in, Bytes &out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // Four times the input covers the widest growth among these directions: one ASCII byte becomes
    // four bytes of UCS-4BE. The 64 extra bytes leave room for tiny inputs and the flush.
    out.assign(in.size() * 4 + 64, 0);
    size_t n = 0;
    const bool ok = glibc_whole(cd, in.data(), in.size(), out.data(), out.size(), &n);
    iconv_close(cd);
    out.resize(n);
    return ok;
}

bool whole_icu(const char *from, const char *to, const Bytes &in, Bytes &out)
{
    // Both ICU converters are opened for this one call and closed by the destructor, which makes
    // it costly for single characters; the memo of DirectionFilter limits how often that happens.
    Icu icu(from, to);
    out.assign(in.size() * 4 + 64, 0);
    size_t n = 0;
    const bool ok = icu.whole(in.data(), in.size(), out.data(), out.size(), &n);
    out.resize(n);
    return ok;
}

// Whether every converter of the direction groups, alone, turns the
// character into the same thing as the others.
class DirectionFilter {
  public:
    DirectionFilter(const Direction &dec4, const Direction &dec8, const Direction &enc8)
        : dec4_(dec4), dec8_(dec8), enc8_(enc8)
    {
    }
    // The Big5 bytes that g_mod gives for c are the reference. Each decoder must turn them back
    // into c, and each encoder from UTF-8 must produce the same bytes. One failure or difference
    // rejects the character.
    bool agrees(uint32_t c)
    {
        // A verdict takes up to ten conversions, with descriptors opened for each of them, while
        // texts repeat their characters. The memo therefore asks once per code point, across all
        // the texts that share this filter.
        auto it = memo_.find(c);
        if (it != memo_.end())
            return it->second;
        const Bytes u4 = to_ucs4be({c}), u8 = to_utf8({c});
        Bytes b5, x;
        // An empty result counts as a refusal even when the call succeeded, as there would be
        // nothing to decode.
        bool ok = whole_module(g_mod, u4, b5) && !b5.empty();
        // The conversion is an argument, so it has filled x before the body compares x with want.
        // It also runs when ok is already false, and a later success cannot set ok back to true.
        auto same = [&](bool converted, const Bytes &want) { ok = ok && converted && x == want; };
        // A module that is not loaded sets no condition, so the filtered texts can depend on which
        // modules are present.
        if (dec4_.loaded)
            same(whole_module(dec4_.mod, b5, x), u4);
        if (dec8_.loaded)
            same(whole_module(dec8_.mod, b5, x), u8);
        if (enc8_.loaded)
            same(whole_module(enc8_.mod, u8, x), b5);
        same(whole_glibc("UCS-4BE", "BIG5-HKSCS", b5, x), u4);
        same(whole_glibc("UTF-8", "BIG5-HKSCS", b5, x), u8);
        same(whole_glibc("BIG5-HKSCS", "UTF-8", u8, x), b5);
        same(whole_icu("ibm-1375", "UTF-32BE", b5, x), u4);
        same(whole_icu("ibm-1375", "UTF-8", b5, x), u8);
        same(whole_icu("UTF-8", "ibm-1375", u8, x), b5);
        memo_[c] = ok;
        return ok;
    }

  private:
    // Held by reference: the filter sees the loaded flags as they are when agrees runs, so the
    // loading has to come first.
    const Direction &dec4_, &dec8_, &enc8_;
    std::map<uint32_t, bool> memo_;
};

// Keeps the characters of the input that the filter accepts, in their order, and derives the three
// forms from that one list, so that each form can serve as the expected output for another.
Text make_text(DirectionFilter &filter, const Input &in)
{
    Text t;
    t.name = in.name;
    t.what = in.what;
    U32s kept;
    std::set<uint32_t> gone;
    for (uint32_t c : from_ucs4be(in.ucs4)) {
        if (filter.agrees(c))
            kept.push_back(c);
        else
            gone.insert(c);
    }
    t.dropped = in.chars - kept.size();
    t.dropped_distinct = gone.size();
    t.ucs4 = to_ucs4be(kept);
    t.utf8 = to_utf8(kept);
    if (!whole_module(g_mod, t.ucs4, t.big5))
        die("the module does not convert the direction rows' input " + t.name);
    return t;
}

// Dies unless each converter gives `want` for `in`: after the filter a
// difference is a fault of the benchmark or of a converter.
void check_outputs(const std::string &what, const Bytes &want, std::initializer_list<bool> oks,
                   std::initializer_list<const Bytes *> outs)
{
    // The callers run the conversions inside the braces of these lists, so by now they have all
    // finished and the buffers behind outs are filled. Success is tested first because a failed
    // converter's output means nothing.
    for (bool ok : oks)
        if (!ok)
            die(what + ": a converter failed on the filtered input");
    for (const Bytes *o : outs)
        if (*o != want)
            die(what + ": converters disagree on the filtered input");
}

void bench_module(benchmark::State &st, const Module *m, const Bytes *in, size_t factor)
{
    // One descriptor serves all iterations, so the cost of opening it is not timed. The flush at
    // the end of ours_whole lets each iteration start on a fresh text.
    void *cd = m->open(nullptr);
    Bytes out(in->size() * factor + 64);
    size_t w = 0;
    for (auto _ : st) {
        if (!ours_whole(cd, in->data(), in->size(), out.data(), out.size(), &w, *m)) {
            st.SkipWithError("conversion failed");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
    m->close(cd);
}

void bench_icu(benchmark::State &st, const char *from, const char *to, const Bytes *in,
               size_t factor)
{
    // The converters and the output buffer are set up before the loop, so only the conversion
    // itself is timed.
    Icu icu(from, to);
    Bytes out(in->size() * factor + 64);
    size_t w = 0;
    for (auto _ : st) {
        if (!icu.whole(in->data(), in->size(), out.data(), out.size(), &w)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
}

// Python's codec, run once in a process of its own (on the core this one
// runs on); its median time of one conversion stands for every iteration.
struct PythonJob {
    std::string script, input, expected, mode;
    size_t bytes = 0;
    // The library may call the benchmark function several times while it looks for an iteration
    // count. This flag makes all those calls share one Python run.
    bool ran = false;
    double seconds = 0;
    std::string error;
};

void run_python(PythonJob &job)
{
    // Set before anything can fail, so that a failed run is not repeated either; its error stays
    // in the job.
    job.ran = true;
    int fd[2];
    if (pipe(fd) != 0) {
        job.error = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the write end of the pipe, and it drops the read end.
    // Its standard error is left alone, so its messages reach the user directly.
    posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
    posix_spawn_file_actions_addclose(&fa, fd[0]);
    std::string py = "python3", secs = "0.5";
    // The script receives the input file, the file with the expected output, the mode and a number
    // of seconds, in this order. The array points into strings that must stay alive until the
    // spawn returns.
    char *argv[] = {py.data(),       job.script.data(), job.input.data(), job.expected.data(),
                    job.mode.data(), secs.data(),       nullptr};
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, "python3", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its own write end, or read would never report the end of the output
    // after the child exits.
    close(fd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    // The pipe is drained before waitpid, so a child with much to print cannot block on a full
    // pipe while the parent waits for it. After a failed spawn nothing is read.
    while (e == 0 && (n = read(fd[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fd[0]);
    int status = 0;
    // posix_spawnp returns the error number instead of setting errno, and there is no child to
    // wait for.
    if (e != 0) {
        job.error = std::string("cannot run python3: ") + strerror(e);
        return;
    }
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        job.error = "python3 failed or gave other output (see above)";
        return;
    }
    // strtod gives 0 for text that does not begin with a number, so the test below also catches
    // empty or unexpected output.
    job.seconds = strtod(out.c_str(), nullptr);
    if (job.seconds <= 0)
        job.error = "python3 printed no time";
}

void bench_python(benchmark::State &st, PythonJob *job)
{
    if (!job->ran)
        run_python(*job);
    if (!job->error.empty()) {
        st.SkipWithError(job->error.c_str());
        return;
    }
    // No conversion happens here: each iteration reports the stored time, which needs the manual
    // timing that add_manual registers. With 1,000,000 bytes and 0.01 seconds, the rate comes out
    // as 100 MB/s whatever the iteration count.
    for (auto _ : st)
        st.SetIterationTime(job->seconds);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(job->bytes));
}

void write_file(const std::string &path, const Bytes &b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(b.data(), std::streamsize(b.size()));
    if (!f)
        die("cannot write " + path);
}

std::string text_header(const char *direction, const Text &t, const Bytes &in, const char *unit)
{
    char hdr[320];
    // snprintf cuts a header that is too long for the buffer and still terminates it, so a long
    // description costs only its tail.
    snprintf(hdr, sizeof hdr, "%s: %s, %s (%s), %zu more dropped (%zu distinct); MB/s of %s",
             direction, t.name.c_str(), t.what.c_str(), human(in.size()).c_str(), t.dropped,
             t.dropped_distinct, unit);
    return hdr;
}

using LimitFn = DirectionResult (*)(const DirectionTables &, const unsigned char *, size_t,
                                    unsigned char *, size_t);

// The limit kernels' tables, from the modules' exported tables: every code
// of one code point (the four of two code points are the engine's), every
// code point the edition encodes below U+30000.
DirectionTables direction_tables(const Direction &dec, const Direction &enc)
{
    DirectionTables t;
    // pairs is indexed by the 16-bit Big5 code and codes by the code point, up to U+2FFFF. Entries
    // that are not filled below stay 0, and so does a whole table when its module is not loaded.
    t.pairs.assign(0x10000, 0);
    t.codes.assign(0x30000, 0);
    if (dec.loaded) {
        const auto *tab = (const big5hk_ucs4_entry *)dlsym(dec.mod.handle, "big5hk_decode_tab");
        if (tab == nullptr)
            die("the decoding module exports no big5hk_decode_tab");
        // Values from COMPOSITE_INC_MIN on do not stand for a single code point, so their codes
        // keep the 0 entry.
        for (size_t i = 0; i < BIG5HK_DECODE_TAB_LEN; i++)
            if (tab[i].ucs4 < COMPOSITE_INC_MIN)
                t.pairs[tab[i].big5] = tab[i].ucs4;
    }
    if (enc.loaded) {
        const auto *tab = (const ucs4_big5hk_entry *)dlsym(enc.mod.handle, "big5hk_edition_tab");
        if (tab == nullptr)
            die("UTF-8%BIG5-HKSCS2004 exports no big5hk_edition_tab");
        // The bound keeps the index inside codes; an entry at U+30000 or above would be left out.
        for (size_t i = 0; i < BIG5HK_EDITION_TAB_LEN; i++)
            if (tab[i].ucs4 < t.codes.size())
                t.codes[tab[i].ucs4] = (uint16_t)tab[i].big5;
    }
    return t;
}

// Dies unless the kernel gives want for the whole of in, and, with one byte
// too little room, stops short of it leaving the guard bytes behind alone.
void check_limit(const std::string &what, LimitFn fn, const DirectionTables &t, const Bytes &in,
                 const Bytes &want)
{
    // For an expected output of 10 bytes, room 10 must consume all the input and write 10 bytes,
    // while room 9 must leave some input unread. want must hold at least one byte for the second
    // size to make sense.
    for (size_t room : {want.size(), want.size() - 1}) {
        // The 64 bytes past the room are filled with a known pattern, so a kernel that stores
        // beyond its limit is noticed without leaving the buffer.
        std::vector<unsigned char> out(room + 64, 0xA5);
        const DirectionResult r =
            fn(t, (const unsigned char *)in.data(), in.size(), out.data(), room);
        const bool whole = room == want.size();
        // The order matters: r.out has to be within room before memcmp may use it as a length,
        // since want is no shorter than room.
        bool ok = r.out <= room && memcmp(out.data(), want.data(), r.out) == 0
                  && (whole ? r.in == in.size() && r.out == want.size() : r.in < in.size());
        // The scan starts at r.out and not at room, so bytes stored past the reported end count as
        // a difference even where they would still fit.
        for (size_t i = r.out; ok && i < out.size(); i++)
            ok = out[i] == 0xA5;
        if (!ok)
            die(what + ": the limit kernel differs from the module (room " + std::to_string(room)
                + ")");
    }
}

void bench_direction_limit(benchmark::State &st, LimitFn fn, const DirectionTables *t,
                           const Bytes *in, size_t factor)
{
    std::vector<unsigned char> out(in->size() * factor + 64);
    for (auto _ : st) {
        const DirectionResult r =
            fn(*t, (const unsigned char *)in->data(), in->size(), out.data(), out.size());
        // A kernel reports an unconvertible character or a lack of room only by stopping early, so
        // the consumed length is the test of success.
        if (r.in != in->size()) {
            st.SkipWithError("kernel stopped early");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the stored output as observed, so that it cannot drop the
        // kernel's writes.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in->size()));
}

// Which path the modules' run converters take on this CPU, as their
// choice makes it (cpuid, xgetbv).
std::string run_path_note()
{
#if defined(__x86_64__)
    const icv_run::cpu_caps caps = icv_run::detect_cpu();
    return std::string("ours: run path ")
           + (caps.avx512 ? "avx512"
              : caps.avx2 ? "avx2"
                          : "sse2")
           + " (the best this CPU runs)";
#else
    return "ours: run path scalar";
#endif
}

} // namespace

// Loads the three modules, filters each text against them, and builds the decoding groups and the
// UTF-8 group of that text. Outputs are compared before the rows are registered, so a disagreement
// ends the program before any timing.
void add_direction_rows(const Inputs &in, const std::string &module_dir,
                        const std::string &python_script, const std::string &scratch_dir)
{
    // Static because the registered rows hold pointers to these modules and run only after this
    // function has returned. The same goes for the tables below.
    static Direction dec4, dec8, enc8;
    for (auto [d, file] :
         {std::pair{&dec4, kDecodeUcs4}, {&dec8, kDecodeUtf8}, {&enc8, kEncodeUtf8}}) {
        const std::string path = module_dir + "/" + file;
        // A file that does not exist gets a plainer message than a failed load would give; in both
        // cases the direction stays unloaded and the program goes on.
        if (access(path.c_str(), F_OK) != 0)
            d->why = std::string(file) + " is not in " + module_dir;
        else
            d->loaded = d->mod.try_load(path, false, &d->why);
        if (!d->loaded)
            fprintf(stderr, "icv_bench: %s: its rows are skipped\n", d->why.c_str());
    }
    DirectionFilter filter(dec4, dec8, enc8);
    // Either decoding module can supply the decoding table. If neither is loaded, pairs stays
    // zero, but then both decoding groups are skipped before they would use it.
    static const DirectionTables tables = direction_tables(dec4.loaded ? dec4 : dec8, enc8);
    for (const Input *i : {&in.real, &in.ideo, &in.table}) {
        // The rows point at the byte buffers of this Text, so it has to outlive the loop.
        const Text *t = keep(make_text(filter, *i));
        const std::string base = scratch_dir + "/direction-" + t->name;
        // Decoding, to UCS-4BE and to UTF-8.
        struct Target {
            const char *group, *title, *glibc, *icu, *py_mode, *py_label;
            const Direction *d;
            const Bytes *want;
            // Output room per input byte. For UCS-4BE it is 4, as an ASCII byte grows to four
            // bytes; for UTF-8 it is 2, as a two-byte code needs at most four.
            size_t factor;
            LimitFn limit;
            const char *limit_label;
        };
        const Target targets[] = {
            {"decode_ucs4", "BIG5-HKSCS2004 -> UCS-4BE", "UCS-4BE", "UTF-32BE", "str",
             "Python big5hkscs, decode to str", &dec4, &t->ucs4, 4, limit_decode_ucs4be,
             "limit: scalar loop, 64 Ki-entry table"},
            {"decode_utf8", "BIG5-HKSCS2004 -> UTF-8", "UTF-8", "UTF-8", "utf-8",
             "Python big5hkscs, decode+encode UTF-8", &dec8, &t->utf8, 2, limit_decode_utf8,
             "limit: scalar loop, 64 Ki-entry table, UTF-8 written"},
        };
        for (const Target &tg : targets) {
            Group &g = new_group(std::string(tg.group) + "_" + t->name,
                                 text_header(tg.title, *t, t->big5, "Big5-HKSCS input"));
            // The group exists before this test, so the table can show why its rows are absent.
            // The glibc and ICU rows are left out along with ours.
            if (!tg.d->loaded) {
                g.notes.push_back("ours: skipped, " + tg.d->why);
                continue;
            }
            Bytes a, b, c;
            // The Big5 bytes came from g_mod, so this checks whole texts across modules, where the
            // filter looked at one character at a time.
            check_outputs(g.name, *tg.want,
                          {whole_module(tg.d->mod, t->big5, a),
                           whole_glibc(tg.glibc, "BIG5-HKSCS", t->big5, b),
                           whole_icu("ibm-1375", tg.icu, t->big5, c)},
                          {&a, &b, &c});
            // The address passed is that of the module in the static Direction, not of anything in
            // the local targets array.
            add(g, "ours", "ours, one call", bench_module, &tg.d->mod, &t->big5, tg.factor);
            add(g, "glibc", std::string("glibc iconv(3) BIG5-HKSCS -> ") + tg.glibc, bench_glibc,
                &t->big5, tg.glibc, "BIG5-HKSCS", tg.factor);
            add(g, "icu", std::string("ICU ibm-1375 -> ") + tg.icu, bench_icu, "ibm-1375", tg.icu,
                &t->big5, tg.factor);
            check_limit(g.name, tg.limit, tables, t->big5, *tg.want);
            add(g, "limit", tg.limit_label, bench_direction_limit, tg.limit, &tables, &t->big5,
                tg.factor);
            g.notes.push_back(run_path_note());
            if (python_script.empty()) {
                // The Python row is the last one of a decoding group, so continue skips nothing
                // else.
                g.notes.push_back("Python: skipped, no script given (--python=)");
                continue;
            }
            PythonJob job;
            job.script = python_script;
            job.input = base + ".big5";
            // The group name keeps the expected outputs of the two decoding directions in separate
            // files; the input file has the same name and content for both.
            job.expected = base + "." + tg.group;
            job.mode = tg.py_mode;
            job.bytes = t->big5.size();
            // Both files are written now but read only when the row runs, so they must stay in
            // place until then.
            write_file(job.input, t->big5);
            write_file(job.expected, *tg.want);
            add_manual(g, "python", tg.py_label, bench_python, keep(std::move(job)));
            g.notes.push_back("Python is timed in a process of its own, on the same core");
        }
        // Encoding from UTF-8 directly.
        Group &g = new_group("utf8_" + t->name,
                             text_header("UTF-8 -> BIG5-HKSCS2004", *t, t->utf8, "UTF-8 input"));
        // This group is the last of its text, so continue goes straight to the next text.
        if (!enc8.loaded) {
            g.notes.push_back("ours: skipped, " + enc8.why);
            continue;
        }
        Bytes a, b, c;
        check_outputs(g.name, t->big5,
                      {whole_module(enc8.mod, t->utf8, a),
                       whole_glibc("BIG5-HKSCS", "UTF-8", t->utf8, b),
                       whole_icu("UTF-8", "ibm-1375", t->utf8, c)},
                      {&a, &b, &c});
        // Factor 1 is enough here: ASCII stays one byte, and the two bytes of a Big5 code replace
        // at least two bytes of UTF-8.
        add(g, "ours", "ours, one call", bench_module, &enc8.mod, &t->utf8, size_t(1));
        add(g, "glibc", "glibc iconv(3) UTF-8 -> BIG5-HKSCS", bench_glibc, &t->utf8, "BIG5-HKSCS",
            "UTF-8", size_t(1));
        add(g, "icu", "ICU UTF-8 -> ibm-1375", bench_icu, "UTF-8", "ibm-1375", &t->utf8, size_t(1));
        // The Big5 text that was the input of the decoding groups is the expected output here.
        check_limit(g.name, limit_encode_utf8, tables, t->utf8, t->big5);
        add(g, "limit", "limit: scalar UTF-8 decoder, one-level table", bench_direction_limit,
            limit_encode_utf8, &tables, &t->utf8, size_t(1));
        g.notes.push_back(run_path_note());
    }
}

} // namespace bench
