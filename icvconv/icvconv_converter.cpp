// icvconv's converter: feeding the module; see icvconv_converter.h.
#include "icvconv/icvconv_converter.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "icvconv/icvconv_messages.h"
#include "icvconv/icvconv_output.h"

namespace icvconv {

namespace {

// Output buffer. The module is handed at most as much input per call as can
// expand to half of it, so that the count of characters without a
// counterpart is never lost to an E2BIG return.
constexpr size_t OUTBUF_SIZE = 256 * 1024;
// Bound on the output bytes per UCS-4 input byte: hex escapes of a
// character's four bytes or a transliteration of up to eleven characters.
constexpr size_t OUT_PER_UCS4_BYTE = 16;

constexpr size_t FAILED = static_cast<size_t>(-1);

// The module reads UCS-4 and counts four bytes for each character without
// a counterpart.
bool reads_ucs4(const std::string &module_from)
{
    Codeset cs = codeset_of(module_from);
    return cs == Codeset::ucs4be || cs == Codeset::ucs4le;
}

} // namespace

Converter::Converter(const Options &opt, const Plan &plan, int outfd)
    : opt_(opt), plan_(plan), check_(plan.unmapped != Unmapped::module && plan.post.empty()),
      counting_(opt.verbose && plan.unmapped == Unmapped::module && plan.post.empty()
                && !reads_ucs4(plan.module_from)),
      outfd_(outfd), out_per_byte_(reads_ucs4(plan.module_from) ? OUT_PER_UCS4_BYTE : OUT_PER_BYTE),
      progress_(opt.progress)
{
    mod_.cd = plan.cd;
    mod_.reads = codeset_of(plan.module_from);
    if (mod_.reads == Codeset::utf16) {
        // Little-endian until a text's mark says otherwise, as the module
        // reads it.
        mod_.marked = true;
        mod_.reads = Codeset::utf16le;
    }
    mod_.out.resize(OUTBUF_SIZE);
    mod_.track = plan.unmapped != Unmapped::module || counting_;
    if (!plan_.decode_from.empty())
        ready_ = decoder_.prepare(plan_.decode_from, plan_.module_from);
    if (ready_ && !plan_.post.empty()) {
        // Under --transliterate the C library transliterates what it can.
        bool translit = (opt_.flags & ICV_NON_ID_TRANSLITERATE)
                        && !(opt_.flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX));
        ready_ = open_encoder(enc_, plan_.post, translit);
    }
}

Converter::~Converter() { close_encoder(enc_); }

bool Converter::flush_out()
{
    std::vector<char> &buf = plan_.post.empty() ? mod_.out : enc_.out;
    size_t &len = plan_.post.empty() ? mod_.outlen : enc_.outlen;
    if (len == 0)
        return true;
    if (!write_all(outfd_, buf.data(), len))
        return io_fail(plan_.out_name, "write error");
    len = 0;
    return true;
}

// Invalid input: what converted before it is written, what the descriptor
// holds included, as the C library's iconv(1) writes it.
bool Converter::fail(const char *reason, unsigned long long offset)
{
    write_state(mod_);
    if (encode_out(nullptr, 0, {0, false}))
        flush_out();
    progress_.interrupt();
    if (!opt_.silent)
        fprintf(stderr, "%s: %s: %s at byte offset %llu\n", progname, name_.c_str(), reason,
                offset);
    return false;
}

bool Converter::io_fail(const std::string &name, const char *what)
{
    int e = errno;
    progress_.interrupt();
    fprintf(stderr, "%s: %s: %s: %s\n", progname, name.c_str(), what, strerror(e));
    return false;
}

unsigned long long Converter::file_offset(const Origin &origin, size_t pos)
{
    if (!origin.decoded)
        return origin.base + pos;
    return origin.base + decoder_.input_len(in_.data() + decoded_in_, in_have_ - decoded_in_, pos);
}

// A unit of the input that the C library cannot decode, p[0..n): under
// --replace-invalid it goes to the module as one unit of its codeset that
// is invalid, so that the module writes its own replacement (once, as for
// an invalid character of its own codeset); under --hex-invalid each byte
// is written as the module writes invalid input bytes, "IL--" and two hex
// digits.
bool Converter::escape_bytes(const unsigned char *p, size_t n)
{
    if (!(opt_.flags & ICV_REPLACE_INVALID))
        return module_escapes(mod_, "IL--", p, n);
    std::vector<char> esc;
    put_invalid(mod_.reads, p[0], esc);
    size_t consumed;
    return feed(esc.data(), esc.size(), &consumed, true, {0, false}) == Fed::ok;
}

// Encodes the module's output into the target with the C library (post
// only). A character it lacks is left out, written as "?", or (failing)
// found in piece, the input that produced this output, which begins in the
// state the kept input gives.
bool Converter::encode_out(const char *piece, size_t piece_len, const Origin &origin)
{
    if (plan_.post.empty())
        return true;
    char *p = mod_.out.data();
    size_t left = mod_.outlen;
    while (left > 0) {
        Encoded r = encode(enc_, &p, &left);
        if (r == Encoded::done)
            break;
        if (r == Encoded::full) {
            if (!flush_out())
                return false;
            continue;
        }
        if (r == Encoded::failed)
            return io_fail(name_, "cannot encode the output");
        if (plan_.unmapped == Unmapped::module || (opt_.flags & ICV_NON_ID_DISCARD)) {
            ++counts_.chars;
            if (!(opt_.flags & ICV_NON_ID_DISCARD))
                encode_replacement(enc_);
            p += 4;
            left -= 4;
            continue;
        }
        // Stopping here: which input character gave it, found by going
        // through the piece again, one character at a time, up to the
        // output at this point. (--hex-unmapped is refused by main where
        // the C library writes the target.)
        unsigned cp = be32(p);
        size_t encoded = static_cast<size_t>(p - mod_.out.data());
        mod_.outlen = 0;
        Found f = piece == nullptr ? Found()
                                   : one_at_a_time(mod_, piece, piece_len, encoded, true, nullptr);
        flush_out();
        progress_.interrupt();
        if (f.kind != Found::unencodable)
            fprintf(stderr, "%s: %s: character U+%04X has no counterpart in %s\n", progname,
                    name_.c_str(), cp, plan_.to_name.c_str());
        else
            fprintf(stderr,
                    "%s: %s: character U+%04X at byte offset %llu has no counterpart in %s\n",
                    progname, name_.c_str(), cp, file_offset(origin, f.pos), plan_.to_name.c_str());
        return false;
    }
    mod_.outlen = 0;
    return true;
}

// The call for piece[0..chunk) counted a character without a counterpart
// or failed after converting part of it, and the tool acts on such a
// character: the piece is gone through again one character at a time.
// Under --hex-unmapped each such character is written as escapes of its
// bytes in the input file and the rest of the piece goes on; otherwise the
// run stops at it. Invalid or incomplete input is reported as the plain
// call would have.
Converter::Fed Converter::find_in_piece(const char *buf, size_t len, const char *piece,
                                        size_t chunk, size_t *consumed, bool final_piece,
                                        const Origin &origin, size_t *left)
{
    Found f = one_at_a_time(mod_, piece, chunk, SIZE_MAX, true, nullptr);
    size_t base = 0;
    while (f.kind == Found::unmapped && plan_.unmapped == Unmapped::hex) {
        size_t at_piece = base + f.pos;
        ++counts_.chars;
        size_t at_buf = static_cast<size_t>(piece - buf) + at_piece;
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(piece) + at_piece;
        size_t n = f.len;
        if (origin.decoded) {
            // The character's bytes in the input file.
            const char *in = in_.data() + decoded_in_;
            size_t avail = in_have_ - decoded_in_;
            size_t from = decoder_.input_len(in, avail, at_buf);
            bytes = reinterpret_cast<const unsigned char *>(in) + from;
            n = decoder_.input_len(in, avail, at_buf + f.len) - from;
        }
        write_held(mod_, piece + base, f);
        if (!module_escapes(mod_, "NI--", bytes, n))
            return Fed::failed;
        base = at_piece + f.len;
        f = one_at_a_time(mod_, piece + base, chunk - base, SIZE_MAX, false, nullptr);
    }
    f.pos += base;
    if (f.kind == Found::none) {
        // All of it converted (the escapes written, or a failed call that
        // lost its count).
        *left -= chunk;
        note_state(mod_, piece, chunk);
        return Fed::ok;
    }
    size_t pos = static_cast<size_t>(piece - buf) + f.pos;
    if (f.kind == Found::unmapped) {
        write_held(mod_, piece, f);
        flush_out();
        progress_.interrupt();
        fprintf(stderr, "%s: %s: character %s at byte offset %llu has no counterpart in %s\n",
                progname, name_.c_str(), describe(mod_.reads, piece + f.pos, f.len).c_str(),
                file_offset(origin, pos), plan_.to_name.c_str());
        *consumed = pos;
        return Fed::failed;
    }
    *left -= f.pos;
    *consumed = len - *left;
    if (f.kind == Found::incomplete && !final_piece && *left < 4)
        return Fed::ok;
    return Fed::illegal;
}

// Hands buf[0..len) to the module. Returns ok when all of it was converted,
// or (only for final_piece == false) when a trailing incomplete character
// is left; *consumed tells how much was taken.
Converter::Fed Converter::feed(const char *buf, size_t len, size_t *consumed, bool final_piece,
                               const Origin &origin)
{
    char *p = const_cast<char *>(buf);
    size_t left = len;
    while (left > 0) {
        if (mod_.out.size() - mod_.outlen < mod_.out.size() / 2 && !flush_out())
            return Fed::failed;
        size_t room = mod_.out.size() - mod_.outlen;
        size_t chunk = room / out_per_byte_;
        if (chunk > left)
            chunk = left;
        // A piece ends on a character boundary where the codeset tells one,
        // so that the module stops on an incomplete character only at the
        // end of the input. A failed call returns no count, so a tail cut
        // inside a character goes to the module in a call of its own.
        size_t whole = complete_prefix(mod_.reads, p, chunk);
        if (whole > 0)
            chunk = whole;
        char *piece = p;
        size_t piece_left = chunk;
        size_t out_before = mod_.outlen;
        char *o = mod_.out.data() + mod_.outlen;
        size_t oleft = room;
        size_t r = icv_iconv(mod_.cd, &p, &piece_left, &o, &oleft);
        int e = errno;
        mod_.outlen = mod_.out.size() - oleft;
        size_t done = chunk - piece_left;
        bool failed = r == FAILED;
        if (check_ && ((!failed && r > 0) || (failed && done > 0))) {
            mod_.outlen = out_before;
            Fed f = find_in_piece(buf, len, piece, chunk, consumed, final_piece, origin, &left);
            if (f != Fed::ok)
                return f;
            p = const_cast<char *>(buf) + (len - left);
            continue;
        }
        left -= done;
        if (!failed && r > 0 && plan_.module_transliterates)
            warn_if_no_transliteration();
        if (!failed) {
            if (reads_ucs4(plan_.module_from)) {
                counts_.chars += r / 4;
            } else if (counting_ && r > 0) {
                // The module counts input bytes; --verbose counts characters.
                mod_.outlen = out_before;
                one_at_a_time(mod_, piece, done, SIZE_MAX, true, &counts_.chars);
            } else {
                counts_.bytes += r;
            }
            if (!encode_out(piece, done, origin))
                return Fed::failed;
            note_state(mod_, piece, done);
            continue;
        }
        if (!encode_out(piece, done, origin))
            return Fed::failed;
        if (e == E2BIG) {
            if (mod_.outlen == 0 && enc_.outlen == 0)
                mod_.out.resize(mod_.out.size() * 2); // one character needs more room
            else if (!flush_out())
                return Fed::failed;
            continue;
        }
        if (e == EINVAL && piece_left < left && done > 0)
            continue; // a piece cut inside a character: the next one has it whole
        *consumed = len - left;
        if (e == EINVAL && !final_piece && left == piece_left && left < 8)
            return Fed::ok;
        if (e == EILSEQ || e == EINVAL)
            return Fed::illegal;
        errno = e;
        io_fail(name_, "conversion failed");
        return Fed::failed;
    }
    *consumed = len;
    return Fed::ok;
}

// Input in the codeset the module reads: the module reads the input buffer
// itself; an incomplete character at its end is kept for the next read.
bool Converter::direct_feed(size_t *have, bool eof)
{
    if (in_off_ == 0 && mod_.marked) {
        // The byte order from the mark the text begins with.
        if (*have < 2 && !eof)
            return true;
        begin_text(mod_, in_.data(), *have);
    }
    size_t consumed = 0;
    Fed f = feed(in_.data(), *have, &consumed, false, {in_off_, false});
    if (f == Fed::failed)
        return false;
    if (f == Fed::illegal)
        return fail("illegal input sequence", in_off_ + consumed);
    size_t rest = *have - consumed;
    // A text cut inside a character fails, whatever the options: a
    // truncated file is never passed over in silence.
    if (rest > 0 && eof)
        return fail("incomplete character at end of input", in_off_ + consumed);
    memmove(in_.data(), in_.data() + consumed, rest);
    in_off_ += consumed;
    *have = rest;
    return true;
}

// Hands decoded_[0..len) to the module, composed first where planned (then
// positions in messages count the composed text, near the file's).
Converter::Fed Converter::feed_decoded(size_t len, bool at_end, size_t *consumed)
{
    if (!plan_.compose)
        return feed(decoded_.data(), len, consumed, true, {decoded_off_, true});
    compose(composer_, decoded_.data(), len, at_end, composed_);
    return feed(composed_.data(), composed_.size(), consumed, true, {decoded_off_, true});
}

// Input in a codeset no module reads: decoded by the C library into the
// one the module reads, then handed to the module.
bool Converter::decode_and_feed(size_t *have, bool eof)
{
    char *p = in_.data();
    size_t left = *have;
    in_have_ = *have;
    if (!decoder_.started()) {
        InputDecoder::Begin b = decoder_.begin(&p, &left, eof);
        if (b == InputDecoder::Begin::need_more)
            return true;
        if (b == InputDecoder::Begin::failed)
            return io_fail(name_, "cannot decode the input");
    }
    const unsigned unit = decoder_.unit();
    auto file_pos = [&]() { return in_off_ + static_cast<unsigned long long>(p - in_.data()); };
    while (true) {
        decoded_off_ = file_pos();
        decoded_in_ = static_cast<size_t>(p - in_.data());
        char *u = decoded_.data();
        size_t uleft = decoded_.size();
        size_t r = decoder_.decode(&p, &left, &u, &uleft);
        int e = errno;
        size_t dlen = decoded_.size() - uleft;
        size_t consumed;
        // A held letter is let go where the text ends or input the C library
        // cannot decode follows.
        bool at_end = (r != FAILED && eof) || (r == FAILED && e != E2BIG && (eof || e != EINVAL));
        Fed f = feed_decoded(dlen, at_end, &consumed);
        if (f == Fed::failed)
            return false;
        if (f == Fed::illegal)
            return fail("illegal input sequence", file_offset({decoded_off_, true}, consumed));
        if (r != FAILED)
            break;
        if (e == E2BIG)
            continue;
        if (e == EINVAL && !eof)
            break; // incomplete character: kept for the next read
        if (e == EINVAL)
            return fail("incomplete character at end of input", file_pos());
        if (e != EILSEQ) {
            errno = e;
            return io_fail(name_, "cannot decode the input");
        }
        size_t n = left < unit ? left : unit;
        const unsigned char *bad = reinterpret_cast<const unsigned char *>(p);
        if (opt_.flags & ICV_ILLEGAL_DISCARD) {
        } else if (opt_.flags & (ICV_REPLACE_INVALID | ICV_ILLEGAL_REPLACE_HEX)) {
            if (!escape_bytes(bad, n))
                return fail("illegal input sequence", file_pos());
        } else {
            return fail("illegal input sequence", file_pos());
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
    decoder_.restart();
    composer_.held.clear();
    struct stat st;
    progress_.start(name, (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                              ? static_cast<unsigned long long>(st.st_size)
                              : 0);
    // Room for a carried-over incomplete character before each read.
    in_.resize(opt_.bufsize + 8);
    if (decoder_.prepared())
        decoded_.resize(4 * (opt_.bufsize + 8));
    size_t have = 0;
    bool ok = true;
    while (true) {
        ssize_t n = read(fd, in_.data() + have, opt_.bufsize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = io_fail(name_, "read error");
            break;
        }
        bool eof = n == 0;
        have += static_cast<size_t>(n);
        progress_.add_read(static_cast<unsigned long long>(n));
        if (!(decoder_.prepared() ? decode_and_feed(&have, eof) : direct_feed(&have, eof))) {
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
            char *o = mod_.out.data() + mod_.outlen;
            size_t oleft = mod_.out.size() - mod_.outlen;
            size_t r = icv_iconv(mod_.cd, nullptr, nullptr, &o, &oleft);
            int e = errno;
            mod_.outlen = mod_.out.size() - oleft;
            if (r != FAILED)
                break;
            if (e != E2BIG) {
                errno = e;
                ok = io_fail(name_, "conversion failed");
                break;
            }
            if (mod_.outlen == 0)
                mod_.out.resize(mod_.out.size() * 2);
            else if (!flush_out()) {
                ok = false;
                break;
            }
        }
        ok = ok && encode_out(nullptr, 0, {0, false});
        if (ok && !plan_.post.empty())
            end_encoding(enc_);
        ok = ok && flush_out();
        progress_.show(true);
    }
    icv_iconv(mod_.cd, nullptr, nullptr, nullptr, nullptr);
    mod_.since_clean.clear();
    if (!plan_.post.empty())
        iconv(enc_.cd, nullptr, nullptr, nullptr, nullptr);
    mod_.outlen = 0;
    enc_.outlen = 0;
    unsigned long long chars = counts_.chars, bytes = counts_.bytes;
    end_text_counts(counts_);
    if (ok && opt_.verbose)
        fprintf(stderr, "%s: %s: %s\n", progname, name_.c_str(),
                count_text(opt_, plan_.to_name, chars, bytes).c_str());
    return ok;
}

} // namespace icvconv
