// icvconv's converter; see icvconv_converter.h.
//
// Finding characters without a counterpart. A module writes its "?" for such
// a character and only counts it; where the tool itself must act on the
// character (stop at it, or escape the bytes it had in the input file), a
// piece whose call counted one, or failed after converting part of it, is
// converted again one character at a time from the state the descriptor had
// before the piece. That state is known: after every piece a flush into no
// room at all tells whether the descriptor holds anything (a partly read hex
// escape or composition sequence fails to fit, an empty state flushes), and
// the input since it last held nothing is kept, so that a flushed descriptor
// fed that input again is where the piece began. Pieces end on character
// boundaries, so that no piece fails on an incomplete character at its end.
#include "framework/icvconv_converter.h"

#include <errno.h>
#include <stdint.h>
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
// Generous bounds on the output bytes per input byte: hex escapes of a
// UCS-4 character's four bytes or a transliteration of up to eleven
// characters (UCS-4 input); an escape of six UCS-4 characters per byte
// (other input).
constexpr size_t OUT_PER_UCS4_BYTE = 16;
constexpr size_t OUT_PER_BYTE = 24;

const char HEX_DIGITS[] = "0123456789ABCDEF";

unsigned be32(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return (unsigned(u[0]) << 24) | (unsigned(u[1]) << 16) | (unsigned(u[2]) << 8) | u[3];
}

void put_be32(std::vector<char> &v, unsigned c)
{
    for (int sh = 24; sh >= 0; sh -= 8)
        v.push_back(static_cast<char>((c >> sh) & 0xFF));
}

// Length of the UTF-8 sequence that the lead byte b starts (1 for anything
// that is not a lead byte: the module judges it).
size_t utf8_len(unsigned char b)
{
    return b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
}

} // namespace

Converter::Converter(const Options &opt, const Plan &plan, int outfd)
    : opt_(opt), plan_(plan), check_(plan.unmapped != Unmapped::module && plan.post.empty()),
      counting_(opt.verbose && plan.unmapped == Unmapped::module && plan.post.empty()
                && plan.module_from != "UCS-4BE"),
      track_(plan.unmapped != Unmapped::module || counting_), decoder_(plan.pre), outfd_(outfd),
      out_(OUTBUF_SIZE),
      out_per_byte_(plan.module_from == "UCS-4BE" ? OUT_PER_UCS4_BYTE : OUT_PER_BYTE),
      progress_(opt.progress)
{
    if (!plan_.post.empty()) {
        // Under --transliterate the C library transliterates what it can.
        bool translit = (opt_.flags & ICV_NON_ID_TRANSLITERATE)
                        && !(opt_.flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX));
        std::string to = plan_.post + (translit ? "//TRANSLIT" : "");
        enc_ = iconv_open(to.c_str(), "UCS-4BE");
        fin_.resize(2 * OUTBUF_SIZE);
    }
}

Converter::~Converter()
{
    if (enc_ != reinterpret_cast<iconv_t>(-1))
        iconv_close(enc_);
}

bool Converter::flush_out()
{
    std::vector<char> &buf = plan_.post.empty() ? out_ : fin_;
    size_t &len = plan_.post.empty() ? outlen_ : finlen_;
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
    write_state();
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

unsigned long long Converter::file_offset(const Origin &origin, size_t pos) const
{
    if (!origin.decoded)
        return origin.base + pos;
    return input_offset(decoder_.current(), origin.base, ucs_.data(), pos);
}

size_t Converter::complete_prefix(const char *p, size_t len) const
{
    const std::string &from = plan_.module_from;
    if (from == "UCS-4BE")
        return len - len % 4;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    if (from == "UTF-8") {
        // Back over the last sequence if it is cut.
        size_t i = len;
        while (i > 0 && len - i < 4 && (b[i - 1] & 0xC0) == 0x80)
            --i;
        if (i > 0 && i - 1 + utf8_len(b[i - 1]) > len)
            return i - 1;
        return len;
    }
    if (from == "BIG5-HKSCS2004") {
        size_t i = 0;
        while (i < len) {
            size_t n = b[i] >= 0x81 && b[i] <= 0xFE ? 2 : 1;
            if (i + n > len)
                break;
            i += n;
        }
        return i;
    }
    return len; // unknown: the module tells where a character is cut
}

// The character at p for a message: its code point when the module reads
// Unicode, else its bytes.
std::string Converter::describe(const char *p, size_t len) const
{
    char buf[64];
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    if (plan_.module_from == "UCS-4BE" && len >= 4) {
        snprintf(buf, sizeof buf, "U+%04X", be32(p));
        return buf;
    }
    if (plan_.module_from == "UTF-8" && len >= 1 && utf8_len(b[0]) <= len) {
        size_t n = utf8_len(b[0]);
        unsigned cp = n == 1 ? b[0] : b[0] & (0x7F >> n);
        for (size_t i = 1; i < n; ++i)
            cp = (cp << 6) | (b[i] & 0x3F);
        snprintf(buf, sizeof buf, "U+%04X", cp);
        return buf;
    }
    std::string s = "bytes";
    for (size_t i = 0; i < len && i < 8; ++i) {
        snprintf(buf, sizeof buf, " %02X", b[i]);
        s += buf;
    }
    return s;
}

// A flush into no room: fails (E2BIG) exactly when the descriptor holds
// something it would have to write; else it has reset a state that held
// nothing.
bool Converter::held_state()
{
    char c;
    char *o = &c;
    size_t oleft = 0;
    return icv_iconv(plan_.cd, nullptr, nullptr, &o, &oleft) == static_cast<size_t>(-1);
}

// Brings the descriptor to the state it had when the current piece began:
// flushed (what it held is written into scratch and dropped), then fed the
// input since it last held nothing (its output was written already).
void Converter::back_to_clean_state()
{
    scratch_.resize(4096 + since_clean_.size() * OUT_PER_BYTE);
    while (true) {
        char *o = scratch_.data();
        size_t oleft = scratch_.size();
        if (icv_iconv(plan_.cd, nullptr, nullptr, &o, &oleft) != static_cast<size_t>(-1)
            || errno != E2BIG)
            break;
        scratch_.resize(scratch_.size() * 2);
    }
    char *p = since_clean_.data();
    size_t left = since_clean_.size();
    while (left > 0) {
        char *o = scratch_.data();
        size_t oleft = scratch_.size();
        size_t before = left;
        if (icv_iconv(plan_.cd, &p, &left, &o, &oleft) != static_cast<size_t>(-1))
            break;
        if (errno != E2BIG || left == before)
            break; // converted before without error: not reached
    }
}

// After a piece converted: keeps its input while the descriptor holds
// something, forgets the kept input once it holds nothing.
void Converter::note_state(const char *piece, size_t len)
{
    if (!track_)
        return;
    if (held_state())
        since_clean_.insert(since_clean_.end(), piece, piece + len);
    else
        since_clean_.clear();
}

// Goes through p[0..len), which begins in the state back_to_clean_state
// restores, one character at a time, writing the output as the whole piece
// would have. Stops at the first character without a counterpart, invalid
// character or incomplete tail, with the output up to it written; or, when
// stop_at_out is not SIZE_MAX, at the character whose module output covers
// byte stop_at_out of the piece's output (for the C library's encoding).
Converter::Found Converter::one_at_a_time(const char *p, size_t len, size_t stop_at_out,
                                          bool restore, bool count)
{
    if (restore)
        back_to_clean_state();
    const size_t out_start = outlen_;
    const size_t first_try = plan_.module_from == "UCS-4BE" ? 4 : 1;
    Found f;
    // Where the input that the descriptor holds began (a letter that may
    // begin a sequence): before the piece when it began in a state that
    // held something.
    f.held_from = restore && !since_clean_.empty() ? Found::BEFORE : Found::NONE;
    size_t pos = 0;
    while (pos < len) {
        size_t n = first_try < len - pos ? first_try : len - pos;
        while (true) {
            if (out_.size() - outlen_ < 4096)
                out_.resize(out_.size() * 2);
            char *ip = const_cast<char *>(p) + pos;
            size_t ileft = n;
            char *o = out_.data() + outlen_;
            size_t oleft = out_.size() - outlen_;
            size_t before = outlen_;
            size_t r = icv_iconv(plan_.cd, &ip, &ileft, &o, &oleft);
            int e = errno;
            size_t done = n - ileft;
            outlen_ = out_.size() - oleft;
            if (r == static_cast<size_t>(-1) && e == E2BIG) {
                outlen_ = before;
                out_.resize(out_.size() * 2);
                continue;
            }
            if (r == static_cast<size_t>(-1) && e == EINVAL && done == 0) {
                if (pos + n < len) {
                    ++n;
                    continue;
                }
                f.kind = Found::incomplete;
                f.pos = pos;
                f.len = len - pos;
                return f;
            }
            if (r == static_cast<size_t>(-1)) {
                f.kind = Found::illegal;
                f.pos = pos + done;
                return f;
            }
            if (stop_at_out != SIZE_MAX && outlen_ - out_start > stop_at_out) {
                outlen_ = before;
                f.kind = Found::unencodable;
                f.pos = pos;
                f.len = done;
                return f;
            }
            if (r > 0 && count) {
                ++nonid_file_; // the module's replacement stays
            } else if (r > 0 && stop_at_out == SIZE_MAX) {
                outlen_ = before; // the module's replacement
                f.kind = Found::unmapped;
                f.pos = pos;
                f.len = done;
                return f;
            }
            if (!held_state())
                f.held_from = Found::NONE;
            else if (f.held_from == Found::NONE)
                f.held_from = pos;
            pos += done;
            break;
        }
    }
    return f;
}

// The character found at f.pos was consumed with what the descriptor held
// before it (a letter waiting for its mark): the descriptor is brought back
// to where that input began, fed it again and flushed, so that its code is
// written, as the whole text would have written it before the character.
// The descriptor holds nothing afterwards.
void Converter::write_held(const char *piece, const Found &f)
{
    if (f.held_from == Found::NONE)
        return;
    scratch_.resize(4096 + (since_clean_.size() + f.pos) * OUT_PER_BYTE);
    auto feed_dropping = [&](const char *p, size_t n) {
        char *ip = const_cast<char *>(p);
        while (n > 0) {
            char *o = scratch_.data();
            size_t oleft = scratch_.size();
            size_t before = n;
            if (icv_iconv(plan_.cd, &ip, &n, &o, &oleft) != static_cast<size_t>(-1)
                || errno != E2BIG || n == before)
                break;
        }
    };
    char *o = scratch_.data();
    size_t oleft = scratch_.size();
    icv_iconv(plan_.cd, nullptr, nullptr, &o, &oleft);
    if (f.held_from == Found::BEFORE) {
        feed_dropping(since_clean_.data(), since_clean_.size());
        feed_dropping(piece, f.pos);
    } else {
        feed_dropping(piece + f.held_from, f.pos - f.held_from);
    }
    write_state();
}

// Writes what the descriptor holds into the module output, and resets it.
void Converter::write_state()
{
    while (true) {
        if (out_.size() - outlen_ < 4096)
            out_.resize(out_.size() * 2);
        char *o = out_.data() + outlen_;
        size_t oleft = out_.size() - outlen_;
        size_t r = icv_iconv(plan_.cd, nullptr, nullptr, &o, &oleft);
        int e = errno;
        outlen_ = out_.size() - oleft;
        if (r != static_cast<size_t>(-1) || e != E2BIG)
            return;
        out_.resize(out_.size() * 2);
    }
}

// Hands prefix and two hex digits per byte of p[0..n) to the module as
// UCS-4BE characters (the decoded path, whose module reads UCS-4BE), with
// the restore bits off so that the escape is written, not turned back.
bool Converter::module_escapes(const char *prefix, const unsigned char *p, size_t n)
{
    std::vector<char> esc;
    for (size_t i = 0; i < n; ++i) {
        for (const char *c = prefix; *c; ++c)
            put_be32(esc, static_cast<unsigned char>(*c));
        put_be32(esc, static_cast<unsigned char>(HEX_DIGITS[p[i] >> 4]));
        put_be32(esc, static_cast<unsigned char>(HEX_DIGITS[p[i] & 0xF]));
    }
    int flags = 0;
    icv_ctl(plan_.cd, ICV_GET_FLAGS, &flags);
    int plain = flags & ~(ICV_ILLEGAL_RESTORE_HEX | ICV_NON_ID_RESTORE_HEX);
    icv_ctl(plan_.cd, ICV_SET_FLAGS, &plain);
    char *ip = esc.data();
    size_t left = esc.size();
    bool ok = true;
    while (left > 0) {
        if (out_.size() - outlen_ < esc.size() * 2 + 64)
            out_.resize(out_.size() + esc.size() * 2 + 64);
        char *o = out_.data() + outlen_;
        size_t oleft = out_.size() - outlen_;
        size_t r = icv_iconv(plan_.cd, &ip, &left, &o, &oleft);
        outlen_ = out_.size() - oleft;
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    icv_ctl(plan_.cd, ICV_SET_FLAGS, &flags);
    return ok;
}

// Input the tool cannot hand on as characters (invalid bytes of a decoded
// codeset, an incomplete character at the end of a text), under
// --replace-invalid: each byte goes to the module as the invalid value
// U+DC00+byte, so that the module writes its own replacement; under
// --hex-invalid: each byte is written as the module writes invalid input
// bytes, "IL--" and two hex digits. Only where the module reads UCS-4BE.
bool Converter::escape_bytes(const unsigned char *p, size_t n)
{
    if (!(opt_.flags & ICV_REPLACE_INVALID))
        return module_escapes("IL--", p, n);
    std::vector<char> esc;
    for (size_t i = 0; i < n; ++i)
        put_be32(esc, 0xDC00u + p[i]);
    size_t consumed;
    return feed(esc.data(), esc.size(), &consumed, true, {0, false}) == Fed::ok;
}

// Encodes the module's output in out_ into fin_ with the C library (post
// only). A character it lacks is left out, written as "?", or (failing or
// escaping) found in piece, the input that produced this output, which
// begins in the state back_to_clean_state restores.
bool Converter::encode_out(const char *piece, size_t piece_len, const Origin &origin)
{
    if (plan_.post.empty())
        return true;
    char *p = out_.data();
    size_t left = outlen_;
    size_t encoded = 0; // of this piece's output, for finding its input
    while (left > 0) {
        if (fin_.size() - finlen_ < fin_.size() / 2 && !flush_out())
            return false;
        char *o = fin_.data() + finlen_;
        size_t oleft = fin_.size() - finlen_;
        char *start = p;
        size_t r = iconv(enc_, &p, &left, &o, &oleft);
        int e = errno;
        finlen_ = fin_.size() - oleft;
        encoded += static_cast<size_t>(p - start);
        if (r != static_cast<size_t>(-1))
            break;
        if (e == E2BIG) {
            if (finlen_ == 0)
                fin_.resize(fin_.size() * 2);
            else if (!flush_out())
                return false;
            continue;
        }
        if (e != EILSEQ || left < 4) {
            errno = e;
            return io_fail(name_, "cannot encode the output");
        }
        // A character the C library cannot write in the target.
        bool discard = (opt_.flags & ICV_NON_ID_DISCARD) != 0;
        if (plan_.unmapped == Unmapped::module || discard) {
            ++nonid_file_;
            if (!discard) {
                char q[] = {0, 0, 0, '?'}; // UCS-4BE, as the encoder reads
                char *qp = q;
                size_t qleft = sizeof q;
                char *o2 = fin_.data() + finlen_;
                size_t o2left = fin_.size() - finlen_;
                iconv(enc_, &qp, &qleft, &o2, &o2left);
                finlen_ = fin_.size() - o2left;
            }
            p += 4;
            left -= 4;
            encoded += 4;
            continue;
        }
        // Stopping here: which input character gave it, found by going
        // through the piece again, one character at a time, up to the
        // output at this point. (--hex-unmapped is refused by main where
        // the C library writes the target.)
        unsigned cp = be32(p);
        outlen_ = 0;
        Found f =
            piece == nullptr ? Found() : one_at_a_time(piece, piece_len, encoded, true, false);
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
    outlen_ = 0;
    return true;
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
        if (out_.size() - outlen_ < out_.size() / 2 && !flush_out())
            return Fed::failed;
        size_t room = out_.size() - outlen_;
        size_t chunk = room / out_per_byte_;
        if (chunk > left)
            chunk = left;
        // A piece ends on a character boundary where the codeset tells one,
        // so that the module stops on an incomplete character only at the
        // end of the input.
        // A failed call returns no count, so a tail cut inside a character
        // goes to the module in a call of its own.
        size_t whole = complete_prefix(p, chunk);
        if (whole > 0)
            chunk = whole;
        char *piece = p;
        size_t piece_left = chunk;
        size_t out_before = outlen_;
        char *o = out_.data() + outlen_;
        size_t oleft = room;
        size_t r = icv_iconv(plan_.cd, &p, &piece_left, &o, &oleft);
        int e = errno;
        outlen_ = out_.size() - oleft;
        size_t done = chunk - piece_left;
        bool failed = r == static_cast<size_t>(-1);
        if (check_ && ((!failed && r > 0) || (failed && done > 0))) {
            // Where is the character, and what is it.
            outlen_ = out_before;
            p = piece;
            Found f = one_at_a_time(piece, chunk, SIZE_MAX, true, false);
            // --hex-unmapped on decoded input: each such character is
            // written as escapes of its bytes in the input file, and the
            // rest of the piece goes on one character at a time.
            size_t base = 0;
            bool escaped = false;
            while (f.kind == Found::unmapped && plan_.unmapped == Unmapped::hex) {
                size_t at_piece = base + f.pos;
                ++nonid_file_;
                unsigned long long at =
                    file_offset(origin, static_cast<size_t>(piece - buf) + at_piece);
                unsigned cp = be32(piece + at_piece);
                size_t n = origin.decoded ? char_input_len(decoder_.current(), cp) : f.len;
                const unsigned char *bytes =
                    origin.decoded
                        ? reinterpret_cast<const unsigned char *>(in_.data()) + (at - in_off_)
                        : reinterpret_cast<const unsigned char *>(piece) + at_piece;
                write_held(piece + base, f);
                if (!module_escapes("NI--", bytes, n))
                    return Fed::failed;
                base = at_piece + f.len;
                escaped = true;
                f = one_at_a_time(piece + base, chunk - base, SIZE_MAX, false, false);
            }
            f.pos += base;
            if (escaped && f.kind == Found::none) {
                p = piece + chunk;
                left -= chunk;
                note_state(piece, chunk);
                continue;
            }
            size_t pos = static_cast<size_t>(piece - buf) + f.pos;
            if (f.kind == Found::unmapped) {
                write_held(piece, f);
                flush_out();
                progress_.interrupt();
                fprintf(stderr,
                        "%s: %s: character %s at byte offset %llu has no counterpart in %s\n",
                        progname, name_.c_str(), describe(piece + f.pos, f.len).c_str(),
                        file_offset(origin, pos), plan_.to_name.c_str());
                *consumed = pos;
                return Fed::failed;
            }
            // Invalid or incomplete: as the plain call below would report.
            p = piece + f.pos;
            left -= f.pos;
            if (f.kind == Found::incomplete) {
                e = EINVAL;
                piece_left = left;
            } else if (f.kind == Found::illegal) {
                e = EILSEQ;
            } else {
                // Nothing found after all (a failed call that lost its count).
                p = piece + chunk;
                left -= chunk - f.pos;
                note_state(piece, chunk);
                continue;
            }
            *consumed = len - left;
            if (e == EINVAL && !final_piece && left < 4)
                return Fed::ok;
            return Fed::illegal;
        }
        left -= done;
        if (!failed && r > 0 && plan_.module_transliterates)
            warn_if_no_transliteration();
        if (!failed) {
            if (plan_.module_from == "UCS-4BE") {
                nonid_file_ += r / 4;
            } else if (counting_ && r > 0) {
                // The module counts input bytes; --verbose counts characters.
                outlen_ = out_before;
                one_at_a_time(piece, done, SIZE_MAX, true, true);
            } else {
                nonid_bytes_file_ += r;
            }
            if (!encode_out(piece, done, origin))
                return Fed::failed;
            note_state(piece, done);
            continue;
        }
        if (!encode_out(piece, done, origin))
            return Fed::failed;
        if (e == E2BIG) {
            if (outlen_ == 0 && finlen_ == 0)
                out_.resize(out_.size() * 2); // one character needs more room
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
            return io_fail(name_, "cannot decode the input");
    }
    const unsigned unit = decoder_.unit();
    auto file_pos = [&]() { return in_off_ + static_cast<unsigned long long>(p - in_.data()); };
    while (true) {
        ucs_off_ = file_pos();
        char *u = ucs_.data();
        size_t uleft = ucs_.size();
        size_t r = decoder_.decode(&p, &left, &u, &uleft);
        int e = errno;
        size_t ucslen = ucs_.size() - uleft;
        size_t consumed;
        Fed f = feed(ucs_.data(), ucslen, &consumed, true, {ucs_off_, true});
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
        if (e == EINVAL)
            return fail("incomplete character at end of input", file_pos());
        if (e != EILSEQ && e != EINVAL) {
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

std::string Converter::count_text(unsigned long long chars, unsigned long long bytes) const
{
    // What became of them, as far as the options tell: a transliteration
    // falls back to "?" where none fits, and which did is not counted.
    const char *what = "";
    if (opt_.flags & ICV_NON_ID_DISCARD)
        what = " (left out)";
    else if (opt_.flags & ICV_NON_ID_REPLACE_HEX)
        what = " (written as hex escapes)";
    else if (opt_.flags & ICV_NON_ID_TRANSLITERATE)
        what = " (transliterated, or \"?\" where no transliteration fits)";
    else if (opt_.replace_unmapped)
        what = " (written as \"?\")";
    std::string s = std::to_string(chars) + (chars == 1 ? " character" : " characters");
    if (bytes > 0)
        s += " and " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " of input";
    s += std::string(chars + bytes == 1 && bytes == 0 ? " had" : " had") + " no counterpart in "
         + plan_.to_name + what;
    if (opt_.flags & (ICV_ILLEGAL_DISCARD | ICV_REPLACE_INVALID | ICV_ILLEGAL_REPLACE_HEX))
        s += "; invalid input, if any, is not counted";
    return s;
}

void Converter::end_text()
{
    icv_iconv(plan_.cd, nullptr, nullptr, nullptr, nullptr);
    since_clean_.clear();
}

bool Converter::convert(int fd, const std::string &name)
{
    name_ = name;
    in_off_ = 0;
    nonid_file_ = 0;
    nonid_bytes_file_ = 0;
    decoder_.restart();
    struct stat st;
    progress_.start(name, (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                              ? static_cast<unsigned long long>(st.st_size)
                              : 0);
    // Room for a carried-over incomplete character before each read.
    in_.resize(opt_.bufsize + 8);
    if (plan_.pre != Decode::none)
        ucs_.resize(4 * (opt_.bufsize + 8));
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
        if (!(plan_.pre == Decode::none ? direct_feed(&have, eof) : decode_and_feed(&have, eof))) {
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
            size_t r = icv_iconv(plan_.cd, nullptr, nullptr, &o, &oleft);
            int e = errno;
            outlen_ = out_.size() - oleft;
            if (r != static_cast<size_t>(-1))
                break;
            if (e != E2BIG) {
                errno = e;
                ok = io_fail(name_, "conversion failed");
                break;
            }
            if (outlen_ == 0)
                out_.resize(out_.size() * 2);
            else if (!flush_out()) {
                ok = false;
                break;
            }
        }
        ok = ok && encode_out(nullptr, 0, {0, false});
        if (ok && enc_ != reinterpret_cast<iconv_t>(-1)) {
            // The C library's closing sequence, and its state reset.
            char *o = fin_.data() + finlen_;
            size_t oleft = fin_.size() - finlen_;
            iconv(enc_, nullptr, nullptr, &o, &oleft);
            finlen_ = fin_.size() - oleft;
        }
        ok = ok && flush_out();
        progress_.show(true);
    }
    end_text();
    if (enc_ != reinterpret_cast<iconv_t>(-1))
        iconv(enc_, nullptr, nullptr, nullptr, nullptr);
    outlen_ = 0;
    finlen_ = 0;
    nonid_total_ += nonid_file_;
    nonid_bytes_total_ += nonid_bytes_file_;
    if (ok && opt_.verbose)
        fprintf(stderr, "%s: %s: %s\n", progname, name_.c_str(),
                count_text(nonid_file_, nonid_bytes_file_).c_str());
    return ok;
}

} // namespace icvconv
