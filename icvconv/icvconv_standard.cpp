// icvconv --unicode30-to-standard (icvconv_standard.h).
#include "icvconv/icvconv_standard.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "icvconv/icvconv_messages.h"
#include "icvconv/icvconv_output.h"
#include "libicv/icv.h"

namespace icvconv {

namespace {

// U+E001 gives EE 80 81. The range is not checked here, so callers must keep to it.
std::string utf8_of(uint32_t cp)
{
    // Only the three-byte forms of U+0800..U+FFFF are asked for here.
    return {(char)(0xE0 | cp >> 12), (char)(0x80 | (cp >> 6 & 0x3F)), (char)(0x80 | (cp & 0x3F))};
}

// The whole output of text through cd and a flush, or false when a
// character stops it or has no counterpart.
bool convert_whole(icv_t cd, const std::string &text, std::string *out)
{
    // One descriptor serves thousands of calls, and a text that failed may have left something in
    // its state, so each call starts with a reset.
    icv_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[32];
    char *ip = const_cast<char *>(text.data());
    size_t il = text.size();
    char *op = buf;
    size_t ol = sizeof buf;
    const size_t r = icv_iconv(cd, &ip, &il, &op, &ol);
    // Any nonzero r fails: (size_t)-1 is an error, and a count means the module wrote a
    // replacement, which must not pass for a real code. The flush writes on from op, so that a
    // code held back for a possible following character is included.
    if (r != 0 || il != 0 || icv_iconv(cd, nullptr, nullptr, &op, &ol) != 0)
        return false;
    // Reached only on success, so a failed call leaves *out alone. With 30 of the 32 bytes still
    // free, two are taken.
    out->assign(buf, sizeof buf - ol);
    return true;
}

} // namespace

std::map<uint32_t, std::string> legacy_to_standard()
{
    std::map<uint32_t, std::string> map;
    const icv_t none = reinterpret_cast<icv_t>(-1);
    icv_t enc = icv_open("BIG5-HKSCS2004", "UTF-8");
    // Not tried when the first open failed, so that icv_strerror still describes that failure.
    icv_t dec = enc == none ? none : icv_open("UTF-8", "BIG5-HKSCS2004");
    int on = 1;
    if (enc == none || dec == none || icv_ctl(enc, ICV_SET_LEGACY_PUA, &on) != 0) {
        fprintf(stderr,
                "%s: --unicode30-to-standard needs the modules UTF-8%%BIG5-HKSCS2004 and"
                " BIG5-HKSCS2004%%UTF-8: %s\n",
                progname, icv_strerror());
    } else {
        for (uint32_t cp = 0xE000; cp <= 0xF8FF; ++cp) {
            std::string code, standard;
            // A code point that comes back as itself has no standard form and stays out of the
            // map; otherwise it would be counted as replaced without any change.
            if (convert_whole(enc, utf8_of(cp), &code) && convert_whole(dec, code, &standard)
                && standard != utf8_of(cp))
                map[cp] = standard;
        }
    }
    if (enc != none)
        icv_close(enc);
    if (dec != none)
        icv_close(dec);
    return map;
}

std::string replace_legacy(const std::map<uint32_t, std::string> &map, const std::string &text,
                           std::string *rest, unsigned long long *replaced)
{
    // A sequence split between calls is joined here: EE 80 left in *rest and a text starting with
    // 81 make EE 80 81.
    const std::string in = *rest + text;
    rest->clear();
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char b = (unsigned char)in[i];
        // U+E000..U+F8FF is EE 80 80 .. EF A3 BF.
        if (b != 0xEE && b != 0xEF) {
            out += in[i++];
            continue;
        }
        // With fewer than three bytes left, the lead waits only if all that follows it are
        // continuation bytes. EE or EE 80 is held back, but EE 41 can't become a sequence and is
        // copied now.
        if (in.size() - i < 3) {
            // Maybe cut by the end of this piece: the next one decides.
            bool prefix = true;
            for (size_t k = i + 1; k < in.size(); ++k)
                prefix = prefix && ((unsigned char)in[k] & 0xC0) == 0x80;
            if (prefix) {
                rest->assign(in, i, std::string::npos);
                break;
            }
        }
        // A missing byte reads as 0, which fails the continuation test below.
        const unsigned char b1 = i + 1 < in.size() ? (unsigned char)in[i + 1] : 0;
        const unsigned char b2 = i + 2 < in.size() ? (unsigned char)in[i + 2] : 0;
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            // For EE 80 81 this is 0xE000 | 0 | 1, U+E001.
            const uint32_t cp =
                (uint32_t)(b & 0x0F) << 12 | (uint32_t)(b1 & 0x3F) << 6 | (b2 & 0x3F);
            auto it = map.find(cp);
            if (it != map.end()) {
                out += it->second;
                ++*replaced;
                i += 3;
                continue;
            }
        }
        // Only the lead is copied, and the bytes after it are looked at afresh: in EE EE 80 81 the
        // second EE still starts a sequence.
        out += in[i++];
    }
    return out;
}

int to_standard(const Options &opt)
{
    for (const std::string *name : {&opt.from, &opt.to}) {
        char canon[ICV_NAME_MAX + 1];
        // An empty name passes, as does any alias whose canonical name is UTF-8, such as utf8.
        if (!name->empty()
            && (icv_canonical_name(name->c_str(), canon, sizeof canon) != 0
                || strcmp(canon, "UTF-8") != 0))
            return usage_error("--unicode30-to-standard reads and writes UTF-8");
    }
    // Built before the output is opened, so that an empty map ends the run without touching the
    // output.
    const std::map<uint32_t, std::string> map = legacy_to_standard();
    if (map.empty())
        return 1;
    Output output;
    if (!output.open(opt.output))
        return 1;
    remove_output_on_signals();
    std::vector<std::string> files = opt.files;
    if (files.empty())
        files.emplace_back("-");
    bool ok = true, all_read = true;
    unsigned long long replaced = 0;
    std::vector<char> buf(opt.bufsize);
    // A read or write error clears ok and ends the run, while a file that can't be opened only
    // clears all_read and the next one is tried.
    for (size_t f = 0; ok && f < files.size(); ++f) {
        const bool is_stdin = files[f] == "-";
        const std::string name = is_stdin ? "(standard input)" : shown(files[f]);
        int fd = is_stdin ? STDIN_FILENO : open(files[f].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // Opening a directory for reading succeeds, and only read would fail, which ends the whole
        // run; caught here, it is skipped like a file that can't be opened. errno is set after
        // close, which may change it.
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            fd = -1;
            errno = EISDIR;
        }
        if (fd < 0) {
            fprintf(stderr, "%s: %s: %s\n", progname, name.c_str(), strerror(errno));
            all_read = false;
            continue;
        }
        // Each file is a text of its own: a sequence cut by its end is kept
        // as it is.
        std::string rest;
        for (;;) {
            const ssize_t n = read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fprintf(stderr, "%s: %s: %s\n", progname, name.c_str(), strerror(errno));
                ok = false;
                break;
            }
            // At the end of the file, what rest still holds is written unchanged, so the loop may
            // end only after this write.
            const std::string out =
                n == 0 ? rest
                       : replace_legacy(map, std::string(buf.data(), (size_t)n), &rest, &replaced);
            if (!write_all(output.fd(), out.data(), out.size())) {
                fprintf(stderr, "%s: %s: %s\n", progname, output.write_name().c_str(),
                        strerror(errno));
                ok = false;
                break;
            }
            if (n == 0)
                break;
        }
        if (!is_stdin)
            close(fd);
    }
    // ok stays true when files were merely skipped, so the output is finished as a success with
    // the text of the others.
    if (!output.finish(ok))
        ok = false;
    if (ok && !opt.silent)
        fprintf(stderr, "%s: %llu private-use code point%s of Unicode 3.0-era text replaced\n",
                progname, replaced, replaced == 1 ? "" : "s");
    // A skipped file still makes the exit status 1, even though the count was printed.
    return ok && all_read ? 0 : 1;
}

} // namespace icvconv
