// icvconv's converter: handing the input to the module, directly or as the
// C library decoded it; see icvconv_converter.h.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "icvconv/icvconv_converter.h"
#include "icvconv/icvconv_messages.h"

namespace icvconv {

namespace {

constexpr size_t FAILED = static_cast<size_t>(-1);

} // namespace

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
    // A character cut at the end of the piece while the input goes on: the
    // next piece has more of it. What the descriptor holds of the input
    // before it (a letter waiting for its mark) is kept, as after a whole
    // piece.
    if (f.kind == Found::incomplete && (*left > f.len || (!final_piece && *left < 4))) {
        note_state(mod_, piece, f.pos);
        return Fed::ok;
    }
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
    // Bytes the next piece must hold: the module called a shorter one
    // incomplete while the input goes on (see below).
    size_t at_least = 0;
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
        if (at_least > chunk)
            chunk = at_least < left ? at_least : left;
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
            size_t left_before = left;
            Fed f = find_in_piece(buf, len, piece, chunk, consumed, final_piece, origin, &left);
            if (f != Fed::ok)
                return f;
            if (left != left_before)
                at_least = 0;
            p = const_cast<char *>(buf) + (len - left);
            continue;
        }
        left -= done;
        if (done > 0)
            at_least = 0;
        if (!failed && r > 0 && plan_.module_transliterates)
            warn_if_no_transliteration();
        if (!failed) {
            if (ucs4_in_) {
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
        if (e == EINVAL && piece_left < left && done > 0) {
            at_least = 0;
            continue; // a piece cut inside a character: the next one has it whole
        }
        if (e == EINVAL && piece_left < left) {
            // What the boundary rule took for the start of a character is
            // an invalid unit that the bytes after it show as such (a UTF-8
            // lead byte, a high surrogate, a Big5 lead byte followed by the
            // start of another character): the module is given one more byte
            // until it can judge, so that the option treats the unit
            // wherever the read ended.
            at_least = chunk + 1;
            continue;
        }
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
    // UCS-4 values above U+10FFFF and surrogates are invalid input, as the
    // C library's decoders and the other codesets have them, whatever the
    // module would make of them: treated here as the option says.
    size_t consumed = 0;
    while (true) {
        size_t valid = *have - consumed;
        if (ucs4_in_)
            valid = scalar_prefix(mod_.reads, in_.data() + consumed, valid);
        size_t part = 0;
        Fed f = feed(in_.data() + consumed, valid, &part, false, {in_off_ + consumed, false});
        consumed += part;
        if (f == Fed::failed)
            return false;
        if (f == Fed::illegal)
            return fail("illegal input sequence", in_off_ + consumed);
        if (part < valid || consumed == *have)
            break;
        const unsigned char *bad = reinterpret_cast<const unsigned char *>(in_.data()) + consumed;
        if (opt_.flags & ICV_ILLEGAL_DISCARD) {
        } else if (opt_.flags & (ICV_REPLACE_INVALID | ICV_ILLEGAL_REPLACE_HEX)) {
            if (!escape_bytes(bad, 4))
                return fail("illegal input sequence", in_off_ + consumed);
        } else {
            return fail("illegal input sequence", in_off_ + consumed);
        }
        consumed += 4;
    }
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
        // A character the C library decoded into no Unicode scalar value
        // (5- and 6-byte UTF-8 forms, values above U+10FFFF) is invalid
        // input of the file, as the module would call it: the text stops
        // before it, and the character is treated as the C library's own
        // invalid input is.
        size_t valid = scalar_prefix(mod_.reads, decoded_.data(), dlen);
        if (valid < dlen) {
            char *in = in_.data() + decoded_in_;
            size_t at = decoder_.input_len(in, in_have_ - decoded_in_, valid);
            left += static_cast<size_t>(p - (in + at));
            p = in + at;
            dlen = valid;
            r = FAILED;
            e = EILSEQ;
        }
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

} // namespace icvconv
