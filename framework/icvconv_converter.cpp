// icvconv's converter; see icvconv_converter.h.
#include "framework/icvconv_converter.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/icvconv_messages.h"
#include "framework/icvconv_offsets.h"
#include "framework/icvconv_output.h"

namespace icvconv {

namespace {

// Output buffer. The module is handed at most as much input per call as can
// expand to half of it, so that the count of characters without a
// counterpart is never lost to an E2BIG return.
constexpr size_t OUTBUF_SIZE = 256 * 1024;
// Generous bound on the output bytes of one UCS-4 character (hex escapes of
// its four bytes, or a transliteration of up to eleven characters).
constexpr size_t MAX_OUT_PER_CHAR = 64;

} // namespace

Converter::Converter(const Options &opt, icv_t cd, Decode dec, int outfd)
    : opt_(opt), cd_(cd), dec_(dec), decoder_(dec), outfd_(outfd), out_(OUTBUF_SIZE),
      progress_(opt.progress)
{
}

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
    progress_.interrupt();
    if (!opt_.silent)
        fprintf(stderr, "%s: %s: %s at byte offset %llu\n", progname, name_.c_str(), reason,
                offset);
    return false;
}

bool Converter::io_fail(const char *what)
{
    int e = errno;
    progress_.interrupt();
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
    if (!decoder_.started()) {
        InputDecoder::Begin b = decoder_.begin(&p, &left, eof);
        if (b == InputDecoder::Begin::need_more)
            return true;
        if (b == InputDecoder::Begin::failed)
            return io_fail("cannot decode the input");
    }
    const unsigned unit = decoder_.unit();
    auto file_offset = [&]() { return in_off_ + static_cast<unsigned long long>(p - in_.data()); };
    while (true) {
        ucs_off_ = file_offset();
        char *u = ucs_.data();
        size_t uleft = ucs_.size();
        size_t r = decoder_.decode(&p, &left, &u, &uleft);
        int e = errno;
        ucslen_ = ucs_.size() - uleft;
        size_t consumed;
        Fed f = feed(ucs_.data(), ucslen_, &consumed, true);
        if (f == Fed::failed)
            return false;
        if (f == Fed::illegal)
            return fail("illegal input sequence",
                        input_offset(decoder_.current(), ucs_off_, ucs_.data(), consumed));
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
                return fail("illegal input sequence", file_offset());
        } else {
            return fail(e == EILSEQ ? "illegal input sequence"
                                    : "incomplete character at end of input",
                        file_offset());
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

bool Converter::convert(int fd, const std::string &name)
{
    name_ = name;
    in_off_ = 0;
    nonid_file_ = 0;
    decoder_.restart();
    struct stat st;
    progress_.start(name, (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                              ? static_cast<unsigned long long>(st.st_size)
                              : 0);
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
        progress_.add_read(static_cast<unsigned long long>(n));
        if (!(dec_ == Decode::none ? direct_feed(&have, eof) : decode_and_feed(&have, eof))) {
            ok = false;
            break;
        }
        progress_.show(false);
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
        progress_.show(true);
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

} // namespace icvconv
