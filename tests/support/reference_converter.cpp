#include "reference_converter.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace icvref {

namespace {

constexpr unsigned kIgnoreNull = 0x0001;
constexpr unsigned kReplaceInvalid = 0x0002;
constexpr unsigned kIllegalDiscard = 0x0100;
constexpr unsigned kIllegalReplaceHex = 0x0200;
constexpr unsigned kIllegalRestoreHex = 0x0400;
constexpr unsigned kNonIdDiscard = 0x0800;
constexpr unsigned kNonIdReplaceHex = 0x1000;
constexpr unsigned kNonIdRestoreHex = 0x2000;
constexpr unsigned kNonIdTransliterate = 0x4000;

int hex_value(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

} // namespace

Ucs4beToBig5hk::Ucs4beToBig5hk(const entry *tab, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        map_[tab[i].ucs4] = tab[i].big5;
}

Codesets::read_result Ucs4beToBig5hk::read(const unsigned char *p, size_t left, uint32_t *cp,
                                           size_t *len) const
{
    if (left < 4)
        return read_result::incomplete;
    *len = 4;
    uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (v == 0xFFFE || v == 0xFFFF || v > 0x7FFFFFFF || (v >= 0xD800 && v <= 0xDFFF))
        return read_result::illegal;
    *cp = v == 0xFEFF ? kNoChar : v;
    return read_result::ok;
}

// One byte for ASCII, else the table's code: as many bytes as its highest
// non-zero byte needs.
bool Ucs4beToBig5hk::write(uint32_t cp, std::vector<unsigned char> &out) const
{
    uint32_t code = cp;
    if (cp >= 0x80) {
        auto it = map_.find(cp);
        if (it == map_.end())
            return false;
        code = it->second;
    }
    int n = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
    for (int i = n - 1; i >= 0; --i)
        out.push_back((unsigned char)(code >> (8 * i)));
    return true;
}

Big5hkDecoding::Big5hkDecoding(const entry *tab, size_t len, const sequence *seqs, size_t nseqs,
                               bool utf8)
    : utf8_(utf8)
{
    for (size_t i = 0; i < len; i++)
        map_[tab[i].big5] = tab[i].ucs4;
    for (size_t i = 0; i < nseqs; i++)
        seqs_[seqs[i].inc] = {seqs[i].first, seqs[i].second};
}

Codesets::read_result Big5hkDecoding::read(const unsigned char *p, size_t left, uint32_t *cp,
                                           size_t *len) const
{
    const unsigned b = p[0];
    *len = 1;
    if (b < 0x80) {
        *cp = b;
        return read_result::ok;
    }
    if (b == 0x80 || b == 0xFF)
        return read_result::illegal;
    if (left < 2)
        return read_result::incomplete;
    const unsigned t = p[1];
    if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)))
        return read_result::illegal;
    *len = 2;
    auto it = map_.find(b << 8 | t);
    if (it == map_.end())
        return read_result::illegal;
    *cp = it->second;
    return read_result::ok;
}

bool Big5hkDecoding::write(uint32_t cp, std::vector<unsigned char> &out) const
{
    auto it = seqs_.find(cp);
    if (it != seqs_.end()) {
        put(it->second.first, out);
        put(it->second.second, out);
    } else {
        put(cp, out);
    }
    return true;
}

void Big5hkDecoding::put(uint32_t c, std::vector<unsigned char> &out) const
{
    if (!utf8_) {
        for (int i = 3; i >= 0; i--)
            out.push_back((unsigned char)(c >> (8 * i)));
    } else if (c < 0x80) {
        out.push_back((unsigned char)c);
    } else if (c < 0x800) {
        out.push_back((unsigned char)(0xC0 | c >> 6));
        out.push_back((unsigned char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back((unsigned char)(0xE0 | c >> 12));
        out.push_back((unsigned char)(0x80 | (c >> 6 & 0x3F)));
        out.push_back((unsigned char)(0x80 | (c & 0x3F)));
    } else {
        out.push_back((unsigned char)(0xF0 | c >> 18));
        out.push_back((unsigned char)(0x80 | (c >> 12 & 0x3F)));
        out.push_back((unsigned char)(0x80 | (c >> 6 & 0x3F)));
        out.push_back((unsigned char)(0x80 | (c & 0x3F)));
    }
}

Converter::Converter(const Codesets &cs, unsigned flags, translit_fn tr)
    : cs_(cs), flags_(flags), tr_(tr)
{
}

size_t Converter::fail(int e)
{
    err_ = e;
    err_set_ = true;
    return size_t(-1);
}

// The source character at p; sets err_ to EINVAL (nothing consumed) or
// EILSEQ (the refused bytes consumed) when there is none.
size_t Converter::read_char(const unsigned char *p, size_t left, uint32_t *inc)
{
    size_t len = 0;
    switch (cs_.read(p, left, inc, &len)) {
    case Codesets::read_result::incomplete:
        err_ = EINVAL;
        return 0;
    case Codesets::read_result::illegal:
        err_ = EILSEQ;
        return len;
    default:
        return len;
    }
}

// An ASCII character of an escape, a held character or the replacement.
void Converter::put(bytes &buf, uint32_t ascii) const
{
    bool written = cs_.write(ascii, buf);
    assert(written && "the target writes ASCII");
    (void)written;
}

// All the bytes of a run, or nothing.
bool Converter::write_run(const bytes &b, char **out, size_t *outleft)
{
    if (b.size() > *outleft) {
        err_ = E2BIG;
        return false;
    }
    if (!b.empty())
        memcpy(*out, b.data(), b.size());
    *out += b.size();
    *outleft -= b.size();
    return true;
}

void Converter::hex_escape(bytes &buf, const char *prefix, const unsigned char *p, size_t n) const
{
    static const char digits[] = "0123456789ABCDEF";
    buf.clear();
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k)
            put(buf, (unsigned char)prefix[k]);
        put(buf, (unsigned char)digits[p[i] >> 4]);
        put(buf, (unsigned char)digits[p[i] & 15]);
    }
}

bool Converter::illegal_policy(bytes &buf, const unsigned char *p, size_t n)
{
    buf.clear();
    if (flags_ & kIllegalDiscard) {
    } else if (flags_ & kReplaceInvalid) {
        put(buf, '?');
    } else if (flags_ & kIllegalReplaceHex) {
        hex_escape(buf, "IL--", p, n);
    } else {
        return false;
    }
    err_ = 0;
    return true;
}

void Converter::non_identical(bytes &buf, const unsigned char *p, size_t n, uint32_t cp)
{
    buf.clear();
    non_identical_ += uint32_t(n);
    if (flags_ & kNonIdDiscard)
        return;
    if (flags_ & kNonIdReplaceHex) {
        hex_escape(buf, "NI--", p, n);
        return;
    }
    if ((flags_ & kNonIdTransliterate) && tr_ != nullptr) {
        unsigned t[11];
        size_t tlen = 0;
        unsigned u = cp;
        if (tr_(t, &tlen, &u, 4) != 0) {
            bool all = true;
            for (size_t i = 0; i < tlen / 4 && all; ++i)
                all = cs_.write(t[i], buf);
            if (all)
                return;
            buf.clear();
        }
    }
    put(buf, '?');
}

// Whether c can stand at place n of an escape whose first character is
// first, under the restore flags that are set.
bool Converter::escape_fits(uint32_t first, size_t n, uint32_t c) const
{
    const char *prefix = nullptr;
    if ((flags_ & kNonIdRestoreHex) && first == 'N')
        prefix = "NI--";
    if ((flags_ & kIllegalRestoreHex) && first == 'I')
        prefix = "IL--";
    if (prefix == nullptr)
        return false;
    return n < 4 ? c == (unsigned char)prefix[n] : hex_value(c) != -1;
}

// Looks for IL--XX / NI--XX where a character begins. Characters held from
// earlier calls stand in front of the input, so that a text cut anywhere
// gives what it gives whole: when no escape begins at the first held
// character, it is text and the search starts again at the next one. The
// held characters that turn out to be text are written first, as one run.
// An incomplete character inside a possible escape (not in one-shot mode)
// keeps what was read held and ends the call with EINVAL in front of it.
Converter::hex_outcome Converter::recognize(const unsigned char *&pos, size_t &rem, const char **in,
                                            size_t *inleft, char **out, size_t *outleft)
{
    std::vector<uint32_t> held = hex_pending_;
    std::vector<uint32_t> text, attempt; // code points
    hex_outcome outcome;
    for (;;) {
        attempt.clear();
        bool fits = true;
        for (uint32_t c : held) {
            if (!escape_fits(held[0], attempt.size(), c)) {
                fits = false;
                break;
            }
            attempt.push_back(c);
        }
        bool incomplete = false;
        while (fits && attempt.size() < 6 && rem > 0) {
            uint32_t inc = kNoChar;
            size_t n = read_char(pos, rem, &inc);
            if (err_ == EINVAL && !one_shot_) {
                incomplete = true;
                break;
            }
            uint32_t first = attempt.empty() ? inc : attempt[0];
            fits = err_ == 0 && n > 0 && escape_fits(first, attempt.size(), inc);
            if (fits) {
                attempt.push_back(inc);
                pos += n;
                rem -= n;
            }
        }
        if (incomplete) {
            outcome = hex_outcome::incomplete;
            break;
        }
        if (fits) {
            outcome = attempt.size() == 6 ? hex_outcome::restored : hex_outcome::held;
            break;
        }
        err_ = 0;
        pos = reinterpret_cast<const unsigned char *>(*in);
        rem = *inleft;
        if (held.empty()) {
            outcome = hex_outcome::none;
            break;
        }
        text.push_back(held[0]);
        held.erase(held.begin());
    }
    if (!text.empty()) {
        char *const out_start = *out;
        const size_t out_room = *outleft;
        bytes b;
        for (uint32_t c : text)
            put(b, c);
        bool ok = write_run(b, out, outleft);
        if (ok && outcome == hex_outcome::restored && *outleft == 0) {
            // The restored byte must fit after the text, or nothing counts.
            *out = out_start;
            *outleft = out_room;
            ok = false;
        }
        if (!ok) {
            err_ = E2BIG;
            return hex_outcome::failed; // everything stays held as it was
        }
    }
    switch (outcome) {
    case hex_outcome::restored:
        **out = char(hex_value(attempt[4]) * 16 + hex_value(attempt[5]));
        ++*out;
        --*outleft;
        hex_pending_.clear();
        *in = reinterpret_cast<const char *>(pos);
        *inleft = rem;
        break;
    case hex_outcome::held:
        hex_pending_ = attempt;
        *in = reinterpret_cast<const char *>(pos);
        *inleft = 0;
        break;
    case hex_outcome::incomplete:
        hex_pending_ = attempt;
        *in = reinterpret_cast<const char *>(pos);
        *inleft = rem;
        err_ = EINVAL;
        break;
    default:
        hex_pending_.clear();
        break;
    }
    return outcome;
}

size_t Converter::convert(const char **in, size_t *inleft, char **out, size_t *outleft)
{
    non_identical_ = 0;
    err_ = 0;
    err_set_ = true;
    bytes buf;
    while (*inleft > 0 && *outleft > 0) {
        const unsigned char *pos = reinterpret_cast<const unsigned char *>(*in);
        size_t rem = *inleft;
        if (flags_ & (kIllegalRestoreHex | kNonIdRestoreHex)) {
            hex_outcome h = recognize(pos, rem, in, inleft, out, outleft);
            if (h == hex_outcome::restored)
                continue;
            if (h == hex_outcome::held)
                break;
            if (h == hex_outcome::failed)
                return fail(E2BIG);
            if (h == hex_outcome::incomplete)
                return fail(EINVAL);
        }
        uint32_t inc = kNoChar;
        size_t consumed = read_char(pos, rem, &inc);
        if (err_ != 0) {
            bool incomplete = err_ == EINVAL;
            if (!(err_ == EILSEQ || (incomplete && one_shot_)))
                break;
            if (!illegal_policy(buf, pos, consumed))
                break;
            if (!write_run(buf, out, outleft))
                break;
            if (incomplete)
                consumed = *inleft;
        } else if (inc == 0) {
            if (one_shot_ && !(flags_ & kIgnoreNull))
                break;
            buf.clear();
            if (!one_shot_)
                put(buf, 0);
            if (!write_run(buf, out, outleft))
                break;
        } else if (inc != kNoChar) {
            buf.clear();
            if (!cs_.write(inc, buf))
                non_identical(buf, pos, consumed, inc);
            if (!write_run(buf, out, outleft))
                break;
        }
        *in += consumed;
        *inleft -= consumed;
    }
    if (err_ != 0)
        return fail(err_);
    if (*inleft > 0 && *outleft == 0)
        return fail(E2BIG);
    return non_identical_;
}

size_t Converter::flush(char **out, size_t *outleft)
{
    err_ = 0;
    err_set_ = false;
    if (out != nullptr && *out != nullptr && !hex_pending_.empty()) {
        bytes b;
        for (uint32_t c : hex_pending_)
            put(b, c);
        if (!write_run(b, out, outleft))
            return fail(E2BIG);
        hex_pending_.clear();
    }
    err_ = 0;
    return 0;
}

size_t iconvstr(const Codesets &cs, const char *in, size_t *inlen, char *out, size_t *outlen,
                int flags, int *err)
{
    Converter c(cs, unsigned(flags) & (kIgnoreNull | kReplaceInvalid), nullptr);
    c.set_one_shot(true);
    const char *ip = in;
    char *op = out;
    size_t r;
    if (ip == nullptr) {
        r = c.flush(&op, outlen);
    } else {
        r = c.convert(&ip, inlen, &op, outlen);
        if (c.err_set())
            *err = c.err();
    }
    int saved = c.err();
    if (saved == 0) {
        if (c.flush(&op, outlen) == size_t(-1)) {
            r = size_t(-1);
            *err = c.err();
        }
    } else if (saved == EILSEQ || saved == EINVAL) {
        c.flush(&op, outlen);
        *err = saved;
    }
    return r;
}

} // namespace icvref
