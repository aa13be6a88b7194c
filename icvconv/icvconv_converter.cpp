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
bool reads_ucs4(const std::string &module_from) { return is_ucs4(codeset_of(module_from)); }

} // namespace

Converter::Converter(const Options &opt, const Plan &plan, int outfd)
    : opt_(opt), plan_(plan), check_(plan.unmapped != Unmapped::module && plan.post.empty()),
      counting_(opt.verbose && plan.unmapped == Unmapped::module && plan.post.empty()
                && !reads_ucs4(plan.module_from)),
      ucs4_in_(reads_ucs4(plan.module_from)), outfd_(outfd),
      out_per_byte_(reads_ucs4(plan.module_from) ? OUT_PER_UCS4_BYTE : OUT_PER_BYTE),
      progress_(opt.progress)
{
    mod_.cd = plan.cd;
    mod_.reads = codeset_of(plan.module_from);
    // A codeset with a mark is read in its own order until a text's mark
    // says otherwise, as the module reads it.
    mod_.marked = mod_.reads.row != nullptr && mod_.reads.row->mark;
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
    if (mark_due_ && !write_all(outfd_, plan_.mark.data(), plan_.mark.size()))
        return io_fail(plan_.out_name, "write error");
    mark_due_ = false;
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
    if (!(opt_.flags & ICV_REPLACE_INVALID)) {
        bool ok = module_escapes(mod_, "IL--", p, n);
        // The escapes let go what the descriptor held (a letter waiting for
        // its mark): the input kept to restore that state is stale now.
        note_state(mod_, nullptr, 0);
        return ok;
    }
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

namespace {

ssize_t read_fd(void *ctx, char *buf, size_t n) { return read(*static_cast<int *>(ctx), buf, n); }

} // namespace

bool Converter::convert(int fd, const std::string &name)
{
    struct stat st;
    Reader in{read_fd, &fd,
              (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
                  ? static_cast<unsigned long long>(st.st_size)
                  : 0};
    return convert(in, name);
}

bool Converter::convert(const Reader &in, const std::string &name)
{
    name_ = name;
    mark_due_ = !plan_.mark.empty();
    in_off_ = 0;
    decoder_.restart();
    composer_.held.clear();
    progress_.start(name, in.size);
    // Room for a carried-over incomplete character before each read.
    in_.resize(opt_.bufsize + 8);
    if (decoder_.prepared())
        decoded_.resize(4 * (opt_.bufsize + 8));
    size_t have = 0;
    bool ok = true;
    while (true) {
        ssize_t n = in.read(in.ctx, in_.data() + have, opt_.bufsize);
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
