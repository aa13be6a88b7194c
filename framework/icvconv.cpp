// icvconv: converts files between codesets with the conversion modules that
// libicv loads, in the habits of iconv(1).
#include "framework/icv.h"
#include "framework/icvconv_args.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef ICV_VERSION
#define ICV_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_USAGE = 64;
// Output buffer. The module is handed at most as much input per call as can
// expand to half of it, so that the count of characters without a
// counterpart is never lost to an E2BIG return.
constexpr size_t OUTBUF_SIZE = 256 * 1024;
// Generous bound on the output bytes of one UCS-4 character (hex escapes of
// its four bytes, or a transliteration of up to eleven characters).
constexpr size_t MAX_OUT_PER_CHAR = 64;

const char *progname = "icvconv";

// Temporary output file, removed by the signal handler on interruption.
char tmp_path_for_signal[PATH_MAX + 1];
volatile sig_atomic_t tmp_path_set = 0;

void on_fatal_signal(int sig)
{
    if (tmp_path_set)
        unlink(tmp_path_for_signal);
    signal(sig, SIG_DFL);
    raise(sig);
}

int usage_error(const std::string &message)
{
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", progname, message.c_str(),
            progname);
    return EXIT_USAGE;
}

void print_help()
{
    printf("Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
           "Convert the text of each FILE (standard input when none is given or\n"
           "FILE is -) from codeset FROM to codeset TO.\n"
           "\n"
           "  -f, --from-code=NAME   codeset of the input\n"
           "  -t, --to-code=NAME     codeset of the output\n"
           "  -o, --output=FILE      write to FILE (replaced only when the conversion\n"
           "                         succeeds) instead of standard output\n"
           "  -l, --list             list the conversions the module directory offers\n"
           "  -c                     same as --discard-invalid --discard-unmapped\n"
           "  -s, --silent           no message about invalid input\n"
           "      --discard-invalid  leave out invalid input\n"
           "      --replace-invalid  write a replacement for invalid input\n"
           "      --hex-invalid      write invalid input as hex escapes\n"
           "      --discard-unmapped leave out characters that have no counterpart\n"
           "      --hex-unmapped     write characters that have no counterpart as hex\n"
           "                         escapes\n"
           "      --transliterate    transliterate characters that have no counterpart\n"
           "      --restore-hex      turn hex escapes in the input back into bytes\n"
           "      --verbose          report how many characters had no counterpart\n"
           "      --progress         show progress on standard error (a terminal)\n"
           "      --help             show this help and exit\n"
           "      --version          show the version and exit\n"
           "\n"
           "FROM may also be UTF-8, UTF-16, UTF-16LE or UTF-16BE for a conversion\n"
           "offered from UCS-4BE: the input is decoded first.\n"
           "Characters without a counterpart are written as \"?\" unless an option\n"
           "says otherwise. The modules are searched in ICV_MODULE_PATH (a\n"
           "colon-separated list of directories) when it is set, else in the\n"
           "installed module directory.\n"
           "Exit status: 0 on success, 1 on invalid input or another failure,\n"
           "64 on a usage error.\n",
           progname);
}

using icvconv::Options;

// Input codesets that the tool decodes to UCS-4BE itself (with the C
// library's iconv) before the module sees the text.
enum class Decode { none, utf8, utf16, utf16le, utf16be };

Decode decoder_for(const std::string &name)
{
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    if (n == "UTF8")
        return Decode::utf8;
    if (n == "UTF16")
        return Decode::utf16;
    if (n == "UTF16LE")
        return Decode::utf16le;
    if (n == "UTF16BE")
        return Decode::utf16be;
    return Decode::none;
}

bool write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

class Converter {
  public:
    Converter(const Options &opt, icv_t cd, Decode dec, int outfd)
        : opt_(opt), cd_(cd), dec_(dec), outfd_(outfd), out_(OUTBUF_SIZE)
    {
        progress_ = opt.progress && isatty(STDERR_FILENO);
    }
    ~Converter()
    {
        if (gcd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(gcd_);
    }

    // Converts one input text; false after a message on failure.
    bool convert(int fd, const std::string &name);
    unsigned long long non_identical() const { return nonid_total_ / 4; }

  private:
    enum class Fed { ok, illegal, failed };

    bool flush_out();
    Fed feed(const char *buf, size_t len, size_t *consumed, bool final_piece);
    bool escape_bytes(const unsigned char *p, size_t n);
    bool decode_and_feed(size_t *have, bool eof);
    bool direct_feed(size_t *have, bool eof);
    bool fail(const char *reason, unsigned long long offset);
    bool io_fail(const char *what);
    void show_progress(bool done);
    unsigned long long offset_of(size_t ucs_pos) const;

    const Options &opt_;
    icv_t cd_;
    Decode dec_;
    Decode cur_dec_ = Decode::none;
    iconv_t gcd_ = reinterpret_cast<iconv_t>(-1);
    int outfd_;
    std::vector<char> out_;
    size_t outlen_ = 0;
    std::vector<char> in_;
    std::vector<char> ucs_;
    size_t ucslen_ = 0;
    // File offset of in_[0], and of the input that produced ucs_[0].
    unsigned long long in_off_ = 0, ucs_off_ = 0;
    unsigned long long nonid_total_ = 0, nonid_file_ = 0;
    std::string name_;
    bool progress_ = false;
    unsigned long long size_ = 0, read_ = 0;
    struct timespec last_progress_ = {0, 0};
};

bool Converter::flush_out()
{
    if (outlen_ == 0)
        return true;
    if (!write_all(outfd_, out_.data(), outlen_))
        return io_fail("write error");
    outlen_ = 0;
    return true;
}

bool Converter::fail(const char *reason, unsigned long long offset)
{
    flush_out();
    if (progress_)
        fputc('\n', stderr);
    if (!opt_.silent)
        fprintf(stderr, "%s: %s: %s at byte offset %llu\n", progname, name_.c_str(), reason,
                offset);
    return false;
}

bool Converter::io_fail(const char *what)
{
    int e = errno;
    if (progress_)
        fputc('\n', stderr);
    fprintf(stderr, "%s: %s: %s: %s\n", progname, name_.c_str(), what, strerror(e));
    return false;
}

// Hands buf[0..len) to the module. Returns ok when all of it was converted,
// or (only for final_piece == false) when a trailing incomplete character
// is left; *consumed tells how much was taken.
Converter::Fed Converter::feed(const char *buf, size_t len, size_t *consumed, bool final_piece)
{
    char *p = const_cast<char *>(buf);
    size_t left = len;
    while (left > 0) {
        if (out_.size() - outlen_ < out_.size() / 2 && !flush_out())
            return Fed::failed;
        size_t room = out_.size() - outlen_;
        size_t cap = (room / MAX_OUT_PER_CHAR) * 4;
        size_t chunk = left <= cap ? left : cap;
        size_t chunk_left = chunk;
        char *o = out_.data() + outlen_;
        size_t oleft = room;
        size_t r = icv_iconv(cd_, &p, &chunk_left, &o, &oleft);
        int e = errno;
        outlen_ = out_.size() - oleft;
        left -= chunk - chunk_left;
        if (r != static_cast<size_t>(-1)) {
            nonid_file_ += r;
            continue;
        }
        if (e == E2BIG) {
            if (outlen_ == 0)
                out_.resize(out_.size() * 2); // one character needs more room
            else if (!flush_out())
                return Fed::failed;
            continue;
        }
        *consumed = len - left;
        if (e == EINVAL && !final_piece && left == chunk_left && left < 4)
            return Fed::ok;
        if (e == EILSEQ || e == EINVAL)
            return Fed::illegal;
        errno = e;
        io_fail("conversion failed");
        return Fed::failed;
    }
    *consumed = len;
    return Fed::ok;
}

// Input the tool cannot hand on as characters (invalid bytes of a decoded
// codeset, an incomplete character at the end of a text), under
// --replace-invalid: each byte goes to the module as the invalid value
// U+DC00+byte, so that the module writes its own replacement; under
// --hex-invalid: each byte is written as the module writes invalid input
// bytes, "IL--" and two hex digits.
bool Converter::escape_bytes(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::vector<char> esc;
    auto put = [&esc](unsigned v) {
        esc.push_back(static_cast<char>(v >> 24));
        esc.push_back(static_cast<char>((v >> 16) & 0xFF));
        esc.push_back(static_cast<char>((v >> 8) & 0xFF));
        esc.push_back(static_cast<char>(v & 0xFF));
    };
    for (size_t i = 0; i < n; ++i) {
        if (opt_.flags & ICV_REPLACE_INVALID) {
            put(0xDC00u + p[i]);
        } else {
            for (char c : {'I', 'L', '-', '-', digits[p[i] >> 4], digits[p[i] & 0xF]})
                put(static_cast<unsigned char>(c));
        }
    }
    size_t consumed;
    return feed(esc.data(), esc.size(), &consumed, true) == Fed::ok;
}

// Bytes of the decoded input that produced one UCS-4 character.
unsigned char_input_len(Decode dec, unsigned cp)
{
    if (dec == Decode::utf8)
        return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    return cp < 0x10000 ? 2 : 4;
}

unsigned long long Converter::offset_of(size_t ucs_pos) const
{
    unsigned long long off = ucs_off_;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(ucs_.data());
    for (size_t i = 0; i + 4 <= ucs_pos; i += 4) {
        unsigned cp = (unsigned(u[i]) << 24) | (unsigned(u[i + 1]) << 16)
                      | (unsigned(u[i + 2]) << 8) | unsigned(u[i + 3]);
        off += char_input_len(cur_dec_, cp);
    }
    return off;
}

// UCS-4BE input: the module reads the input buffer itself; an incomplete
// character at its end is kept for the next read.
bool Converter::direct_feed(size_t *have, bool eof)
{
    size_t consumed = 0;
    Fed f = feed(in_.data(), *have, &consumed, false);
    if (f == Fed::failed)
        return false;
    if (f == Fed::illegal)
        return fail("illegal input sequence", in_off_ + consumed);
    size_t rest = *have - consumed;
    if (rest > 0 && eof) {
        const unsigned char *tail = reinterpret_cast<const unsigned char *>(in_.data()) + consumed;
        if (opt_.flags & ICV_ILLEGAL_DISCARD)
            rest = 0;
        else if (opt_.flags & (ICV_REPLACE_INVALID | ICV_ILLEGAL_REPLACE_HEX)) {
            if (!escape_bytes(tail, rest))
                return fail("illegal input sequence", in_off_ + consumed);
            rest = 0;
        } else
            return fail("incomplete character at end of input", in_off_ + consumed);
        consumed = *have;
    }
    memmove(in_.data(), in_.data() + consumed, rest);
    in_off_ += consumed;
    *have = rest;
    return true;
}

// UTF-8 or UTF-16 input: decoded to UCS-4BE by the C library, then handed to
// the module.
bool Converter::decode_and_feed(size_t *have, bool eof)
{
    char *p = in_.data();
    size_t left = *have;
    if (cur_dec_ == Decode::none) {
        // The byte order of UTF-16 comes from its byte order mark (big-endian
        // without one); the mark itself is no character of the text.
        if (dec_ == Decode::utf16 && left < 2 && !eof)
            return true;
        cur_dec_ = dec_;
        if (dec_ == Decode::utf16) {
            const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
            cur_dec_ = Decode::utf16be;
            if (left >= 2 && b[0] == 0xFF && b[1] == 0xFE)
                cur_dec_ = Decode::utf16le;
            if (left >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
                p += 2;
                left -= 2;
            }
        }
        const char *code = cur_dec_ == Decode::utf8      ? "UTF-8"
                           : cur_dec_ == Decode::utf16le ? "UTF-16LE"
                                                         : "UTF-16BE";
        if (gcd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(gcd_);
        gcd_ = iconv_open("UCS-4BE", code);
        if (gcd_ == reinterpret_cast<iconv_t>(-1))
            return io_fail("cannot decode the input");
    }
    const unsigned unit = cur_dec_ == Decode::utf8 ? 1 : 2;
    auto input_offset = [&]() { return in_off_ + static_cast<unsigned long long>(p - in_.data()); };
    while (true) {
        ucs_off_ = input_offset();
        char *u = ucs_.data();
        size_t uleft = ucs_.size();
        size_t r = iconv(gcd_, &p, &left, &u, &uleft);
        int e = errno;
        ucslen_ = ucs_.size() - uleft;
        size_t consumed;
        Fed f = feed(ucs_.data(), ucslen_, &consumed, true);
        if (f == Fed::failed)
            return false;
        if (f == Fed::illegal)
            return fail("illegal input sequence", offset_of(consumed));
        if (r != static_cast<size_t>(-1))
            break;
        if (e == E2BIG)
            continue;
        if (e == EINVAL && !eof)
            break; // incomplete character: kept for the next read
        if (e != EILSEQ && e != EINVAL) {
            errno = e;
            return io_fail("cannot decode the input");
        }
        size_t n = e == EILSEQ ? (left < unit ? left : unit) : left;
        const unsigned char *bad = reinterpret_cast<const unsigned char *>(p);
        if (opt_.flags & ICV_ILLEGAL_DISCARD) {
        } else if (opt_.flags & (ICV_REPLACE_INVALID | ICV_ILLEGAL_REPLACE_HEX)) {
            if (!escape_bytes(bad, n))
                return fail("illegal input sequence", input_offset());
        } else {
            return fail(e == EILSEQ ? "illegal input sequence"
                                    : "incomplete character at end of input",
                        input_offset());
        }
        p += n;
        left -= n;
        if (left == 0)
            break;
    }
    size_t consumed = static_cast<size_t>(p - in_.data());
    memmove(in_.data(), p, left);
    in_off_ += consumed;
    *have = left;
    return true;
}

void Converter::show_progress(bool done)
{
    if (!progress_)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = (now.tv_sec - last_progress_.tv_sec) * 1000LL
                   + (now.tv_nsec - last_progress_.tv_nsec) / 1000000;
    if (!done && ms < 200)
        return;
    last_progress_ = now;
    double mib = static_cast<double>(read_) / (1024.0 * 1024.0);
    if (size_ > 0)
        fprintf(stderr, "\r%s: %s: %.1f of %.1f MiB (%u%%)", progname, name_.c_str(), mib,
                static_cast<double>(size_) / (1024.0 * 1024.0),
                static_cast<unsigned>(read_ * 100 / size_));
    else
        fprintf(stderr, "\r%s: %s: %.1f MiB", progname, name_.c_str(), mib);
    if (done)
        fputc('\n', stderr);
    fflush(stderr);
}

bool Converter::convert(int fd, const std::string &name)
{
    name_ = name;
    in_off_ = 0;
    read_ = 0;
    nonid_file_ = 0;
    cur_dec_ = Decode::none;
    struct stat st;
    size_ = (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                ? static_cast<unsigned long long>(st.st_size)
                : 0;
    // Room for a carried-over incomplete character before each read.
    in_.resize(opt_.bufsize + 8);
    if (dec_ != Decode::none)
        ucs_.resize(4 * (opt_.bufsize + 8));
    size_t have = 0;
    bool ok = true;
    while (true) {
        ssize_t n = read(fd, in_.data() + have, opt_.bufsize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = io_fail("read error");
            break;
        }
        bool eof = n == 0;
        have += static_cast<size_t>(n);
        read_ += static_cast<unsigned long long>(n);
        if (!(dec_ == Decode::none ? direct_feed(&have, eof) : decode_and_feed(&have, eof))) {
            ok = false;
            break;
        }
        show_progress(false);
        if (eof)
            break;
    }
    if (ok) {
        // End of the text: closing output, and a fresh state for the next one.
        while (true) {
            char *o = out_.data() + outlen_;
            size_t oleft = out_.size() - outlen_;
            size_t r = icv_iconv(cd_, nullptr, nullptr, &o, &oleft);
            int e = errno;
            outlen_ = out_.size() - oleft;
            if (r != static_cast<size_t>(-1))
                break;
            if (e != E2BIG) {
                errno = e;
                ok = io_fail("conversion failed");
                break;
            }
            if (outlen_ == 0)
                out_.resize(out_.size() * 2);
            else if (!flush_out()) {
                ok = false;
                break;
            }
        }
        ok = ok && flush_out();
        show_progress(true);
    } else {
        icv_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    nonid_total_ += nonid_file_;
    if (ok && opt_.verbose)
        fprintf(stderr, "%s: %s: %llu %s no counterpart in %s\n", progname, name_.c_str(),
                nonid_file_ / 4, nonid_file_ / 4 == 1 ? "character had" : "characters had",
                opt_.to.c_str());
    return ok;
}

int list_one(const char *from, const char *to, const char *path, void *ctx)
{
    bool verbose = *static_cast<bool *>(ctx);
    if (verbose)
        printf("%s -> %s\t%s\n", from, to, path);
    else
        printf("%s -> %s\n", from, to);
    char canon[ICV_NAME_MAX + 1];
    if (icv_canonical_name(from, canon, sizeof canon) == 0 && strcmp(canon, "UCS-4BE") == 0)
        printf("UTF-8, UTF-16, UTF-16LE, UTF-16BE -> %s\t(decoded by icvconv)\n", to);
    return 0;
}

// Output file written under a temporary name in its directory and renamed
// into place only when everything converted.
struct OutputFile {
    std::string path, tmp;
    int fd = -1;

    bool open_tmp()
    {
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        tmp = dir + "." + base + ".icvconv-XXXXXX";
        if (tmp.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::vector<char> t(tmp.begin(), tmp.end());
        t.push_back('\0');
        sigset_t all, old;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
        fd = mkstemp(t.data());
        if (fd >= 0) {
            tmp.assign(t.data());
            memcpy(tmp_path_for_signal, t.data(), t.size());
            tmp_path_set = 1;
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (fd < 0)
            return false;
        // The permissions a newly created file would get, or those of the
        // file being replaced.
        mode_t mask = umask(0);
        umask(mask);
        mode_t mode = 0666 & ~mask;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            mode = st.st_mode & 0777;
        fchmod(fd, mode);
        return true;
    }

    bool commit()
    {
        bool ok = fsync(fd) == 0 || errno == EINVAL;
        ok = close(fd) == 0 && ok;
        fd = -1;
        ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
        int e = errno;
        if (!ok)
            unlink(tmp.c_str());
        tmp_path_set = 0;
        errno = e;
        return ok;
    }

    void discard()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
        unlink(tmp.c_str());
        tmp_path_set = 0;
    }
};

} // namespace

int main(int argc, char **argv)
{
    icvconv::ParsedArgs args = icvconv::parse_args(argc, argv);
    if (args.status != icvconv::Status::ok)
        return usage_error(args.error);
    Options &opt = args.options;
    switch (args.action) {
    case icvconv::Action::help:
        print_help();
        return 0;
    case icvconv::Action::version:
        printf("icvconv (libicv) %s\n", ICV_VERSION);
        return 0;
    case icvconv::Action::list:
        return icv_list(list_one, &opt.verbose) == 0 ? 0 : 1;
    case icvconv::Action::convert:
        break;
    }

    Decode dec = Decode::none;
    icv_t cd = icv_open_flags(opt.to.c_str(), opt.from.c_str(), opt.flags);
    if (cd == reinterpret_cast<icv_t>(-1) && errno == EINVAL
        && (dec = decoder_for(opt.from)) != Decode::none) {
        cd = icv_open_flags(opt.to.c_str(), "UCS-4BE", opt.flags);
    }
    if (cd == reinterpret_cast<icv_t>(-1)) {
        fprintf(stderr, "%s: cannot convert from %s to %s: %s\n", progname, opt.from.c_str(),
                opt.to.c_str(), icv_strerror());
        return 1;
    }

    OutputFile outfile;
    int outfd = STDOUT_FILENO;
    if (!opt.output.empty()) {
        outfile.path = opt.output;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaction(sig, &sa, nullptr);
        if (!outfile.open_tmp()) {
            fprintf(stderr, "%s: %s: cannot create output file: %s\n", progname, opt.output.c_str(),
                    strerror(errno));
            icv_close(cd);
            return 1;
        }
        outfd = outfile.fd;
    }

    bool ok = true;
    {
        Converter conv(opt, cd, dec, outfd);
        std::vector<std::string> files = opt.files;
        if (files.empty())
            files.emplace_back("-");
        for (const std::string &f : files) {
            bool is_stdin = f == "-";
            int fd = is_stdin ? STDIN_FILENO : open(f.c_str(), O_RDONLY | O_CLOEXEC);
            std::string name = is_stdin ? "(standard input)" : f;
            if (fd < 0) {
                fprintf(stderr, "%s: %s: %s\n", progname, f.c_str(), strerror(errno));
                ok = false;
                break;
            }
            ok = conv.convert(fd, name);
            if (!is_stdin)
                close(fd);
            if (!ok)
                break;
        }
        if (ok && opt.verbose && files.size() > 1)
            fprintf(stderr, "%s: %llu %s in all had no counterpart in %s\n", progname,
                    conv.non_identical(), conv.non_identical() == 1 ? "character" : "characters",
                    opt.to.c_str());
    }
    icv_close(cd);

    if (!opt.output.empty()) {
        if (!ok) {
            outfile.discard();
        } else if (!outfile.commit()) {
            fprintf(stderr, "%s: %s: cannot write output file: %s\n", progname, opt.output.c_str(),
                    strerror(errno));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
