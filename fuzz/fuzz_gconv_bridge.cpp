// Fuzz target: the gconv bridge as programs meet it, through the C
// library's iconv(3), loaded in this process from the build's folder of the
// installed build (GCONV_PATH, set before the first iconv_open).
//
// Input layout:
//   byte 0   bits 0-2: the code set on the other side (CODESETS, modulo its
//            length); bit 3: decoding (Big5 to that code set) instead of
//            encoding; bit 4: BIG5-HKSCS2008 instead of 2004; bit 5:
//            //TRANSLIT; bit 6: //IGNORE; bit 7: the descriptor first
//            converts another text, left unfinished, and is reset
//   byte 1   steps: how many (piece, room) pairs follow (modulo 16)
//   ...      the pairs: input bytes offered per call (1-64) and output
//            room per call (1-32)
//   rest     the text, in the source code set
//
// Checks: converted in pieces of the given sizes into rooms of the given
// sizes, with the flush written into rooms as small, the text gives the
// bytes, the stop and the offset of one call over the whole text into
// ample room, and decoding to UTF-8 (one step) gives what decoding through
// UTF-16LE gives; without suffixes those are also the bytes and the stop of the
// pair module's own one-shot conversion of the text where the module
// converts every character identically (each result of iconv(3) is
// compared: nothing lost, nothing invented, wherever a call ends).
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "generic_iconv/icv_module.h"

#ifndef ICV_FUZZ_GCONV_DIR
#error "ICV_FUZZ_GCONV_DIR (the build's folder of the installed gconv bridge) must be defined"
#endif
#ifndef ICV_FUZZ_MODULE_DIR
#error "ICV_FUZZ_MODULE_DIR (the build's module folder) must be defined"
#endif

namespace {

// The C library's name of each code set and our pair modules' names for it,
// towards Big5 and back: the bridge encodes UCS-4BE with the UCS-4LE
// module (the whole edition; UCS-4BE%BIG5-HKSCS2004 is the designed
// table). UTF-16 without a mark is the C library's big-endian and our
// module's little-endian: no module comparison there.
struct codeset {
    const char *clib, *encoder, *decoder;
};
constexpr codeset CODESETS[] = {
    {"UTF-8", "UTF-8", "UTF-8"},          {"UTF-16LE", "UTF-16LE", "UTF-16LE"},
    {"UTF-16BE", "UTF-16BE", "UTF-16BE"}, {"UCS-4LE", "UCS-4LE", "UCS-4LE"},
    {"UCS-4BE", "UCS-4LE", "UCS-4BE"},    {"UTF-16", nullptr, nullptr},
};
constexpr size_t N_CODESETS = sizeof CODESETS / sizeof CODESETS[0];

struct schedule {
    const uint8_t *pairs; // piece, room
    size_t n;
    size_t piece(size_t i) const { return n == 0 ? 1 << 20 : 1 + pairs[2 * (i % n)] % 64; }
    size_t room(size_t i) const { return n == 0 ? 1 << 20 : 1 + pairs[2 * (i % n) + 1] % 32; }
};

// Where a conversion ended.
struct outcome {
    std::string out;
    int err = 0;         // 0, or errno of the call it stopped at
    size_t consumed = 0; // input bytes consumed
};

// Converts text with cd as the schedule says: each call is offered up to a
// piece more than it consumed last (the rest of a character cut by the
// piece's end comes with the next), into the room of the step, which
// doubles while a call makes no progress for want of it. Stops at invalid
// input (EILSEQ without progress) or an incomplete character at the end;
// under //IGNORE EILSEQ with progress goes on, as iconv -c does. Then, also
// after a stop, the flush into rooms as small: it writes a letter read in
// front of the invalid input and held.
outcome drive(iconv_t cd, const std::string &text, const schedule &s)
{
    outcome o;
    std::string in = text; // exact size: overreads show under the sanitizer
    size_t pos = 0, call = 0, extra = 0;
    size_t room_floor = 1;
    bool stopped = false;
    char buf[1 << 12];
    for (;;) {
        const size_t avail = stopped ? 0 : in.size() - pos;
        size_t offer = s.piece(call) + extra;
        if (offer > avail)
            offer = avail;
        size_t room = s.room(call);
        if (room < room_floor)
            room = room_floor;
        if (room > sizeof buf)
            room = sizeof buf;
        ++call;
        char *ip = in.data() + pos;
        size_t il = offer;
        char *op = buf;
        size_t ol = room;
        errno = 0;
        size_t r = offer == 0 ? iconv(cd, NULL, NULL, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
        const int e = r == (size_t)-1 ? errno : 0;
        o.out.append(buf, (size_t)(op - buf));
        const size_t used = offer - il;
        pos += used;
        const bool progress = used != 0 || op != buf;
        room_floor = progress ? 1 : room * 2;
        if (offer == 0) {
            // The flush.
            if (e == E2BIG)
                continue;
            ICV_CHECK(e == 0);
            break;
        }
        extra = 0;
        if (e == 0 || e == E2BIG)
            continue;
        if (e == EINVAL) {
            // A character cut by the end of what was offered.
            if (offer < avail) {
                extra = offer - used;
                continue;
            }
            o.err = EINVAL;
            o.consumed = pos;
            stopped = true;
            continue;
        }
        ICV_CHECK(e == EILSEQ);
        if (used != 0 && pos <= in.size())
            continue;
        o.err = EILSEQ;
        o.consumed = pos;
        stopped = true;
    }
    if (!stopped)
        o.consumed = pos;
    return o;
}

// The pair module, opened once per name.
struct module {
    void *h = nullptr;
    icv_module_open_attr_t *open_attr = nullptr;
    icv_module_iconv_t *conv = nullptr;
    icv_module_close_t *close = nullptr;
};

module &module_of(const std::string &pair)
{
    static std::string names[2 * 2 * N_CODESETS];
    static module mods[2 * 2 * N_CODESETS];
    size_t i = 0;
    for (; i < 2 * 2 * N_CODESETS && !names[i].empty(); ++i)
        if (names[i] == pair)
            return mods[i];
    ICV_CHECK(i < 2 * 2 * N_CODESETS);
    names[i] = pair;
    module &m = mods[i];
    const std::string path = std::string(ICV_FUZZ_MODULE_DIR) + "/" + pair + ".so";
    m.h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ICV_CHECK(m.h != nullptr);
    m.open_attr = (icv_module_open_attr_t *)dlsym(m.h, "_icv_open_attr");
    m.conv = (icv_module_iconv_t *)dlsym(m.h, "_icv_iconv");
    m.close = (icv_module_close_t *)dlsym(m.h, "_icv_close");
    ICV_CHECK(m.open_attr && m.conv && m.close);
    return m;
}

struct module_result {
    std::string out;
    size_t ret;
    int err;
    size_t consumed;
};

// The module's one-shot conversion of text: one call, then the flush.
module_result module_convert(module &m, const std::string &text)
{
    void *cd = m.open_attr(0, NULL);
    ICV_CHECK(cd != (void *)-1);
    std::string in = text;
    std::string out(in.size() * 8 + 16, '\0');
    const char *ip = in.data();
    char *op = out.data();
    size_t il = in.size(), ol = out.size();
    errno = 0;
    module_result r;
    r.ret = m.conv(cd, &ip, &il, &op, &ol);
    r.err = r.ret == (size_t)-1 ? errno : 0;
    r.consumed = in.size() - il;
    if (r.err == 0 && m.conv(cd, NULL, NULL, &op, &ol) == (size_t)-1)
        r.err = errno;
    out.resize(out.size() - ol);
    r.out = out;
    m.close(cd);
    return r;
}

// UCS-4BE text as the UCS-4LE module reads it.
std::string swapped(const std::string &s)
{
    std::string t = s.substr(0, s.size() / 4 * 4);
    for (size_t i = 0; i < t.size(); i += 4) {
        std::swap(t[i], t[i + 3]);
        std::swap(t[i + 1], t[i + 2]);
    }
    return t + s.substr(t.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("GCONV_PATH", ICV_FUZZ_GCONV_DIR, 1);
    // The bridge stays loaded for the whole run: the C library unloads a
    // module when its last descriptor closes, and the fuzzer keeps reading
    // the coverage counters of an instrumented bridge.
    for (const char *edition : {"BIG5-HKSCS2004", "BIG5-HKSCS2008"}) {
        const std::string path = std::string(ICV_FUZZ_GCONV_DIR) + "/" + edition + ".so";
        ICV_CHECK(dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE) != nullptr);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const size_t n = data[1] % 16;
    if (size < 2 + 2 * n)
        return 0;
    const codeset &cs = CODESETS[(mode & 7) % N_CODESETS];
    const bool decode = mode & 0x08;
    const char *edition = mode & 0x10 ? "BIG5-HKSCS2008" : "BIG5-HKSCS2004";
    const bool translit = mode & 0x20, ignore = mode & 0x40, reset = mode & 0x80;
    const schedule steps = {data + 2, n};
    const std::string text((const char *)data + 2 + 2 * n, size - 2 - 2 * n);

    std::string to = decode ? cs.clib : edition;
    if (translit)
        to += "//TRANSLIT";
    if (ignore)
        to += "//IGNORE";
    const char *from = decode ? edition : cs.clib;

    iconv_t whole = iconv_open(to.c_str(), from);
    ICV_CHECK(whole != (iconv_t)-1);
    const outcome want = drive(whole, text, schedule{nullptr, 0});
    iconv_close(whole);

    iconv_t cd = iconv_open(to.c_str(), from);
    ICV_CHECK(cd != (iconv_t)-1);
    if (reset) {
        // Another text first, cut off after its first piece (an encoder may
        // hold a letter, a decoder a lead byte): the reset forgets it.
        const std::string other =
            decode ? std::string("\x88\x62\x88", 3) : std::string(text.substr(0, text.size() / 2));
        char *ip = const_cast<char *>(other.data());
        size_t il = other.size();
        char buf[256];
        char *op = buf;
        size_t ol = sizeof buf;
        iconv(cd, &ip, &il, &op, &ol);
        iconv(cd, NULL, NULL, NULL, NULL);
    }
    const outcome got = drive(cd, text, steps);
    iconv_close(cd);
    ICV_CHECK(got.out == want.out);
    ICV_CHECK(got.err == want.err);
    ICV_CHECK(got.consumed == want.consumed);

    // Decoding to UTF-8 is one step of the bridge; through UTF-16LE it is
    // the bridge's step to INTERNAL and the C library's after it: the same
    // text, the same stop, under every suffix.
    if (decode && strcmp(cs.clib, "UTF-8") == 0) {
        std::string via = "UTF-16LE";
        if (ignore)
            via += "//IGNORE";
        iconv_t two = iconv_open(via.c_str(), from);
        ICV_CHECK(two != (iconv_t)-1);
        const outcome utf16 = drive(two, text, schedule{nullptr, 0});
        iconv_close(two);
        iconv_t back = iconv_open("UTF-8", "UTF-16LE");
        ICV_CHECK(back != (iconv_t)-1);
        const outcome again = drive(back, utf16.out, schedule{nullptr, 0});
        iconv_close(back);
        ICV_CHECK(again.err == 0);
        ICV_CHECK(again.out == want.out);
        ICV_CHECK(utf16.err == want.err);
        ICV_CHECK(utf16.consumed == want.consumed);
    }

    // Against the pair module, which writes "?" for a character without a
    // counterpart where the bridge without suffixes stops: compared where
    // the module converted every character it read identically.
    if (translit || ignore || cs.encoder == nullptr)
        return 0;
    const std::string pair =
        decode ? std::string(edition) + "%" + cs.decoder : std::string(cs.encoder) + "%" + edition;
    const bool swap = !decode && strcmp(cs.clib, "UCS-4BE") == 0;
    module_result m = module_convert(module_of(pair), swap ? swapped(text) : text);
    if (m.err == 0 && m.ret == 0) {
        ICV_CHECK(want.err == 0);
        ICV_CHECK(want.out == m.out);
    } else if (m.err == EILSEQ) {
        // The text before the invalid input, converted by itself.
        module_result before =
            module_convert(module_of(pair), (swap ? swapped(text) : text).substr(0, m.consumed));
        if (before.err == 0 && before.ret == 0) {
            // The C library's readers in front of the bridge call bytes
            // that end the text "incomplete" before looking at what they
            // could begin (UTF-8 F6 at the end, or FA and three more bytes:
            // it knows the old forms of up to six bytes): EINVAL there.
            ICV_CHECK(want.err == EILSEQ || (want.err == EINVAL && text.size() - m.consumed < 6));
            ICV_CHECK(want.consumed == m.consumed);
            ICV_CHECK(want.out == before.out);
        }
    }
    return 0;
}
