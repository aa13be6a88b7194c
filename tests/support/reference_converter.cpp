#include "reference_converter.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <set>

#include "encodings/catalogue.h"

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

// --- The encodings ----------------------------------------------------------

// A codeset's shape as the codeset catalogue gives it: its length rule
// picks the reader and writer below, its byte order and mark the order of
// the units.
using form = const icv_codeset *;

bool is_big5(form f) { return f->length == icv_length_rule::big5_lead; }

using read_result = Codesets::read_result;

// The byte order of the unit at p: a codeset without a mark has its own;
// with one, the first unit the descriptor reads decides (the mark, U+FEFF
// in either order, yields no character), anything else leaves the
// codeset's order. 1 big-endian, 2 little-endian.
int unit_order(form f, const unsigned char *p, codeset_state &st, bool *mark)
{
    *mark = false;
    if (!f->mark)
        return f->order == icv_byte_order::big ? 1 : 2;
    if (st.read_order == 0) {
        uint32_t big = 0, little = 0;
        for (unsigned i = 0; i < f->unit; i++) {
            big = big << 8 | p[i];
            little = little << 8 | p[f->unit - 1 - i];
        }
        st.read_order = big == 0xFEFF ? 1 : little == 0xFEFF ? 2 : 0;
        *mark = st.read_order != 0;
        if (!*mark)
            st.read_order = f->order == icv_byte_order::big ? 1 : 2;
    }
    return st.read_order;
}

// UCS-4: four bytes a character; U+FEFF yields none; surrogates, U+FFFE,
// U+FFFF and values with the top bit set are refused.
read_result read_ucs4(const unsigned char *p, size_t left, form f, codeset_state &st, uint32_t *cp,
                      size_t *len)
{
    if (left < 4)
        return read_result::incomplete;
    *len = 4;
    bool mark;
    const bool big = unit_order(f, p, st, &mark) == 1;
    if (mark) {
        *cp = kNoChar;
        return read_result::ok;
    }
    const uint32_t v =
        big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
            : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    if (v == 0xFFFE || v == 0xFFFF || v > 0x7FFFFFFF || (v >= 0xD800 && v <= 0xDFFF))
        return read_result::illegal;
    *cp = v == 0xFEFF ? kNoChar : v;
    return read_result::ok;
}

// UTF-8 by the well-formed byte sequences of the Unicode standard (its
// table of them: the range of the second byte depends on the first). An
// ill-formed sequence is refused as its maximal subpart, the bytes that
// still begin a well-formed sequence (at least one). U+FEFF yields none.
read_result read_utf8(const unsigned char *p, size_t left, uint32_t *cp, size_t *len)
{
    const unsigned b = p[0];
    *len = 1;
    if (b < 0x80) {
        *cp = b;
        return read_result::ok;
    }
    size_t n;
    unsigned lo = 0x80, hi = 0xBF; // of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return read_result::illegal;
    }
    uint32_t v = b & (0x7Fu >> n);
    for (size_t i = 1; i < n; i++) {
        if (i >= left)
            return read_result::incomplete;
        const unsigned c = p[i];
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) {
            *len = i;
            return read_result::illegal;
        }
        v = v << 6 | (c & 0x3F);
    }
    *len = n;
    *cp = v == 0xFEFF ? kNoChar : v;
    return read_result::ok;
}

// UTF-16: a unit, or a high surrogate and a low one; a surrogate without
// its other half is refused as its two bytes. U+FEFF yields none. With the
// byte-order mark: the first two bytes the descriptor reads decide the
// byte order, FE FF big-endian and FF FE little-endian (the mark yields no
// character), anything else the codeset's order.
read_result read_utf16(const unsigned char *p, size_t left, form f, codeset_state &st, uint32_t *cp,
                       size_t *len)
{
    if (left < 2)
        return read_result::incomplete;
    bool mark;
    const int order = unit_order(f, p, st, &mark);
    if (mark) {
        *cp = kNoChar;
        *len = 2;
        return read_result::ok;
    }
    auto unit = [&](size_t i) {
        return order == 1 ? uint32_t(p[i]) << 8 | p[i + 1] : uint32_t(p[i + 1]) << 8 | p[i];
    };
    const uint32_t u = unit(0);
    *len = 2;
    if (u >= 0xDC00 && u <= 0xDFFF)
        return read_result::illegal;
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (left < 4)
            return read_result::incomplete;
        const uint32_t l = unit(2);
        if (l < 0xDC00 || l > 0xDFFF)
            return read_result::illegal;
        *len = 4;
        *cp = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
        return read_result::ok;
    }
    *cp = u == 0xFEFF ? kNoChar : u;
    return read_result::ok;
}

// Big5-HKSCS by the modules' byte rules: 00-7F single bytes, 80 and FF
// illegal, a lead byte (81-FE) before a byte that is no trail byte (40-7E,
// A1-FE) illegal alone, a pair the edition does not assign illegal as two
// bytes, a lead byte at the end incomplete.
read_result read_big5(const Big5Edition &ed, const unsigned char *p, size_t left, uint32_t *cp,
                      size_t *len)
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
    auto it = ed.decode.find(b << 8 | t);
    if (it == ed.decode.end())
        return read_result::illegal;
    *cp = it->second;
    return read_result::ok;
}

void put_unicode(form f, uint32_t c, std::vector<unsigned char> &out, codeset_state &st)
{
    // A codeset with a mark writes it first, once a text, in its order.
    const bool big = f->order == icv_byte_order::big;
    auto unit = [&](uint32_t u, unsigned width) {
        for (unsigned i = 0; i < width; i++) {
            const unsigned shift = 8 * (big ? width - 1 - i : i);
            out.push_back((unsigned char)(u >> shift));
        }
    };
    if (f->mark && !st.mark_written) {
        unit(0xFEFF, f->unit);
        st.mark_written = true;
    }
    switch (f->length) {
    case icv_length_rule::one_unit:
        unit(c, 4);
        break;
    case icv_length_rule::utf8_lead:
        if (c < 0x80) {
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
        break;
    case icv_length_rule::surrogate_pairs:
        if (c < 0x10000) {
            unit(c, 2);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10), 2);
            unit(0xDC00 + ((c - 0x10000) & 0x3FF), 2);
        }
        break;
    case icv_length_rule::big5_lead:
        assert(false && "put_unicode writes a Unicode form");
        break;
    }
}

class Pair : public Codesets {
  public:
    Pair(form from, form to, const Big5Edition &ed, bool designed) : from_(from), to_(to), ed_(ed)
    {
        if (!is_big5(to))
            return;
        // The designed table as it is; for the whole edition, the code
        // points decoding gives that it lacks besides (the first code
        // decoding gives one from, where two give the same) and the
        // sequences.
        encode_ = ed.designed;
        if (designed)
            return;
        for (const auto &[code, cp] : ed.decode)
            encode_.emplace(cp, code);
        for (const auto &[value, seq] : ed.sequences) {
            firsts_.insert(seq.first);
            sequences_[seq] = value;
        }
    }

    read_result read(const unsigned char *p, size_t left, uint32_t *cp, size_t *len,
                     codeset_state &st) const override
    {
        switch (from_->length) {
        case icv_length_rule::one_unit:
            return read_ucs4(p, left, from_, st, cp, len);
        case icv_length_rule::utf8_lead:
            return read_utf8(p, left, cp, len);
        case icv_length_rule::surrogate_pairs:
            return read_utf16(p, left, from_, st, cp, len);
        case icv_length_rule::big5_lead:
            break;
        }
        return read_big5(ed_, p, left, cp, len);
    }

    // Big5: one byte for ASCII, else the code, as many bytes as its highest
    // non-zero byte needs. Unicode: a value of a sequence as its two code
    // points.
    bool write(uint32_t cp, std::vector<unsigned char> &out, codeset_state &st) const override
    {
        if (!is_big5(to_)) {
            auto it = ed_.sequences.find(cp);
            if (it != ed_.sequences.end()) {
                put_unicode(to_, it->second.first, out, st);
                put_unicode(to_, it->second.second, out, st);
            } else {
                put_unicode(to_, cp, out, st);
            }
            return true;
        }
        uint32_t code = cp;
        if (cp >= 0x80) {
            auto it = encode_.find(cp);
            if (it == encode_.end())
                return false;
            code = it->second;
        }
        const int n = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
        for (int i = n - 1; i >= 0; --i)
            out.push_back((unsigned char)(code >> (8 * i)));
        return true;
    }

    bool expansion(uint32_t cp, uint32_t *first, uint32_t *second) const override
    {
        if (is_big5(to_))
            return false;
        auto it = ed_.sequences.find(cp);
        if (it == ed_.sequences.end())
            return false;
        *first = it->second.first;
        *second = it->second.second;
        return true;
    }
    bool begins_sequence(uint32_t cp) const override { return firsts_.count(cp) != 0; }
    uint32_t sequence(uint32_t first, uint32_t second) const override
    {
        auto it = sequences_.find({first, second});
        return it == sequences_.end() ? kNoChar : it->second;
    }

  private:
    form from_, to_;
    const Big5Edition &ed_;
    std::map<uint32_t, uint32_t> encode_;
    std::set<uint32_t> firsts_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> sequences_;
};

} // namespace

std::unique_ptr<Codesets> make_pair(const std::string &from, const std::string &to,
                                    const Big5Edition &edition, bool designed)
{
    form f = icv_codeset_named(from.c_str()), t = icv_codeset_named(to.c_str());
    if (f == nullptr || t == nullptr || is_big5(f) == is_big5(t))
        return nullptr;
    return std::make_unique<Pair>(f, t, edition, designed);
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
    switch (cs_.read(p, left, inc, &len, st_)) {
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
void Converter::put(bytes &buf, uint32_t ascii)
{
    bool written = cs_.write(ascii, buf, work_);
    assert(written && "the target writes ASCII");
    (void)written;
}

// All the bytes of a run, or nothing; what writing them told the target's
// state holds from here on only when they are written.
bool Converter::write_run(const bytes &b, char **out, size_t *outleft)
{
    if (b.size() > *outleft) {
        err_ = E2BIG;
        work_ = st_;
        return false;
    }
    if (!b.empty())
        memcpy(*out, b.data(), b.size());
    *out += b.size();
    *outleft -= b.size();
    st_.mark_written = work_.mark_written;
    return true;
}

void Converter::hex_escape(bytes &buf, const char *prefix, const unsigned char *p, size_t n)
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
                all = cs_.write(t[i], buf, work_);
            if (all)
                return;
            buf.clear();
            work_ = st_;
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

// A character that was read: its target bytes, or what the flags make of
// one without a counterpart.
void Converter::character(bytes &buf, const unsigned char *p, size_t n, uint32_t cp)
{
    buf.clear();
    if (!cs_.write(cp, buf, work_))
        non_identical(buf, p, n, cp);
}

// A character's bytes, all or nothing; but one the target writes as two
// code points is written as far as the room goes, at least the first, and
// the second waits (not in one-shot mode, where only the flush would
// follow).
bool Converter::write_char(bytes &buf, const unsigned char *p, size_t n, uint32_t cp, char **out,
                           size_t *outleft)
{
    character(buf, p, n, cp);
    if (write_run(buf, out, outleft))
        return true;
    uint32_t first, second;
    if (one_shot_ || !cs_.expansion(cp, &first, &second))
        return false;
    buf.clear();
    cs_.write(first, buf, work_);
    if (!write_run(buf, out, outleft))
        return false;
    err_ = 0;
    rest_ = second;
    return true;
}

bool Converter::write_rest(char **out, size_t *outleft)
{
    if (rest_ == kNoChar)
        return true;
    bytes &b = buf_;
    b.clear();
    cs_.write(rest_, b, work_);
    if (!write_run(b, out, outleft))
        return false;
    rest_ = kNoChar;
    return true;
}

size_t Converter::convert(const char **in, size_t *inleft, char **out, size_t *outleft)
{
    non_identical_ = 0;
    err_ = 0;
    err_set_ = true;
    work_ = st_;
    bytes &buf = buf_;
    while (*inleft > 0 && *outleft > 0) {
        const unsigned char *pos = reinterpret_cast<const unsigned char *>(*in);
        size_t rem = *inleft;
        uint32_t inc = kNoChar;
        if (!write_rest(out, outleft))
            return fail(E2BIG);
        if (*outleft == 0)
            break;
        if (letter_ != kNoChar) {
            // A held first character of a sequence: with the second, one
            // character; with anything else, a character of its own, and
            // what follows is read anew. A cut character may yet be the
            // second (not in one-shot mode).
            const size_t consumed = read_char(pos, rem, &inc);
            if (err_ == EINVAL && !one_shot_)
                break;
            const uint32_t both = err_ == 0 ? cs_.sequence(letter_, inc) : kNoChar;
            bytes src = letter_bytes_;
            if (both != kNoChar)
                src.insert(src.end(), pos, pos + consumed);
            character(buf, src.data(), src.size(), both != kNoChar ? both : letter_);
            err_ = 0;
            if (!write_run(buf, out, outleft))
                break;
            letter_ = kNoChar;
            if (both != kNoChar) {
                *in += consumed;
                *inleft -= consumed;
            }
            continue;
        }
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
        } else if (cs_.begins_sequence(inc)) {
            // The first character of a sequence goes with the character
            // after it: both as one, or itself alone (nothing consumed when
            // that does not fit). At the end of the input, or before a cut
            // character (not in one-shot mode), it is held.
            if (consumed == rem && one_shot_) {
                // No call follows a one-shot text: its final letter is a
                // character of its own, consumed only when it fits.
                character(buf, pos, consumed, inc);
                if (!write_run(buf, out, outleft))
                    break;
            } else if (consumed == rem) {
                letter_ = inc;
                letter_bytes_.assign(pos, pos + consumed);
            } else {
                uint32_t next = kNoChar;
                const size_t more = read_char(pos + consumed, rem - consumed, &next);
                if (err_ == EINVAL && !one_shot_) {
                    err_ = 0;
                    letter_ = inc;
                    letter_bytes_.assign(pos, pos + consumed);
                    *in += consumed;
                    *inleft -= consumed;
                    continue;
                }
                const uint32_t both = err_ == 0 ? cs_.sequence(inc, next) : kNoChar;
                err_ = 0;
                if (both != kNoChar) {
                    consumed += more;
                    inc = both;
                }
                character(buf, pos, consumed, inc);
                if (!write_run(buf, out, outleft))
                    break;
            }
        } else if (inc != kNoChar) {
            if (!write_char(buf, pos, consumed, inc, out, outleft))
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
    work_ = st_;
    if (out != nullptr && *out != nullptr && !write_rest(out, outleft))
        return fail(E2BIG);
    // Held escape characters (which a flag change can leave held while a
    // later letter is held too) go first: they came first.
    if (out != nullptr && *out != nullptr && !hex_pending_.empty()) {
        bytes b;
        for (uint32_t c : hex_pending_)
            put(b, c);
        if (!write_run(b, out, outleft))
            return fail(E2BIG);
        hex_pending_.clear();
    }
    if (out != nullptr && *out != nullptr && letter_ != kNoChar) {
        bytes b;
        character(b, letter_bytes_.data(), letter_bytes_.size(), letter_);
        if (!write_run(b, out, outleft))
            return fail(E2BIG);
        letter_ = kNoChar;
    }
    // After a flush or reset, UTF-16 output begins again with its mark.
    st_.mark_written = false;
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
