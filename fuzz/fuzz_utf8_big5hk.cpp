// Fuzz target of UTF-8%BIG5-HKSCS2004: a stream conversion driven in pieces
// (any input split, any output room, flushes with flag changes between
// segments) and a one-shot conversion of the same text.
//
// After every call the iconv contract is checked: pointers and counts move
// together, the input stops where a character begins, output comes in whole
// characters, errno is one a call may report and matches what the input at
// the stopping point shows (an ill-formed sequence for EILSEQ, the
// beginning of a character cut by the end for EINVAL). Then the pieces must
// give what one call per segment gives on a fresh descriptor, and, without
// restore bits, what a plain model of the conversion gives: its own UTF-8
// rules (the maximal subpart found by the intervals of code points each
// prefix can still reach), the edition table in a std::map, the four
// sequences and the flags. The one-shot call is checked against the model
// in the same way.
//
// Layout of the fuzz input: two bytes of flags, a step count, two bytes per
// step (input bytes to add and whether a flush follows; output room and
// flag change), a mode byte, then the text.
#include <map>

#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/BIG5-HKSCS2004_edition.h"
#include "fuzz/fuzz_check.h"
#include "generic_iconv/generic_iconv.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned ILLEGAL_BITS = ILLEGAL_DISCARD | REPLACE_INVALID | ILLEGAL_REPLACE_HEX;
constexpr unsigned RESTORE_BITS = ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX;

struct Bytes {
    const uint8_t *p;
    size_t n;
    uint8_t u8()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
};

const std::map<uint32_t, uint32_t> &edition()
{
    static const std::map<uint32_t, uint32_t> m = [] {
        std::map<uint32_t, uint32_t> t;
        for (const ucs4_big5hk_entry &e : big5hk_edition_tab)
            t[e.ucs4] = e.big5;
        return t;
    }();
    return m;
}

// --- The model's UTF-8 ------------------------------------------------------

// Whether the bytes b[0..len) begin some well-formed sequence: the code
// points whose form begins with them are an interval, found by filling the
// rest with 80 or BF; it must meet the values of that length, surrogates
// aside.
bool begins_a_character(const uint8_t *b, size_t len)
{
    const uint8_t lead = b[0];
    size_t n;
    uint32_t mask, min;
    if (lead < 0x80)
        return len == 1;
    if ((lead & 0xE0) == 0xC0)
        n = 2, mask = 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        n = 3, mask = 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        n = 4, mask = 0x07, min = 0x10000;
    else
        return false;
    if (len > n)
        return false;
    uint32_t lo = lead & mask, hi = lead & mask;
    for (size_t i = 1; i < n; ++i) {
        uint32_t blo = 0x80, bhi = 0xBF;
        if (i < len) {
            if ((b[i] & 0xC0) != 0x80)
                return false;
            blo = bhi = b[i];
        }
        lo = (lo << 6) | (blo & 0x3F);
        hi = (hi << 6) | (bhi & 0x3F);
    }
    if (hi < min || lo > 0x10FFFF)
        return false;
    return !(lo >= 0xD800 && hi <= 0xDFFF);
}

struct Char {
    int kind; // 0 character, 1 illegal, 2 incomplete
    uint32_t cp;
    size_t len;
};

Char model_read(const uint8_t *b, size_t left)
{
    size_t k = 1;
    while (k <= left && k <= 4 && begins_a_character(b, k)) {
        uint32_t cp;
        // Complete when the lead byte's length is reached.
        const size_t n = b[0] < 0x80 ? 1 : b[0] < 0xE0 ? 2 : b[0] < 0xF0 ? 3 : 4;
        if (k == n) {
            cp = n == 1 ? b[0] : (uint32_t)(b[0] & (0xFF >> (n + 1)));
            for (size_t i = 1; i < n; ++i)
                cp = (cp << 6) | (b[i] & 0x3F);
            return {0, cp, n};
        }
        ++k;
    }
    if (k > left && begins_a_character(b, left))
        return {2, 0, left};
    return {1, 0, k == 1 ? 1 : k - 1};
}

// --- The model's conversion -------------------------------------------------

extern "C" int fuzz_translit(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len)
{
    if (ucs4_len < 4)
        return 0;
    const uint32_t c = ucs4[0];
    size_t n = 0;
    switch (c % 5) {
    case 0:
        return 0;
    case 1:
        break;
    case 2:
        out[n++] = big5hk_edition_tab[c % BIG5HK_EDITION_TAB_LEN].ucs4;
        break;
    case 3:
        out[n++] = 'A';
        out[n++] = 0x0E01; // no counterpart: the whole answer falls back to "?"
        break;
    default:
        out[n++] = 'x';
        out[n++] = 'y';
        break;
    }
    *out_len = n * 4;
    return 1;
}

void put_code(std::string &out, uint32_t code)
{
    if (code >= 0x100)
        out.push_back((char)(code >> 8));
    out.push_back((char)code);
}

// Code of a code point or composite code, or -1.
long code_of(uint32_t cp)
{
    if (cp < 0x80)
        return cp;
    auto it = edition().find(cp);
    return it == edition().end() ? -1 : (long)it->second;
}

void hex_escape(std::string &out, const char *prefix, const uint8_t *b, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        out += prefix;
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 15]);
    }
}

struct Model {
    std::string out;
    size_t stop;
    int err;
    size_t count;
};

// One text through the model: one call and a flush in stream mode, or the
// one-shot rules. No restore bits.
Model model(const uint8_t *t, size_t n, unsigned flags, bool translit, bool one_shot)
{
    Model m{"", 0, 0, 0};
    if (one_shot)
        flags &= IGNORE_NULL | REPLACE_INVALID;
    size_t pos = 0;
    while (pos < n) {
        Char c = model_read(t + pos, n - pos);
        if (c.kind == 2 && !one_shot) {
            m.err = EINVAL;
            break;
        }
        if (c.kind != 0) {
            if (flags & ILLEGAL_DISCARD) {
            } else if (flags & REPLACE_INVALID) {
                m.out.push_back('?');
            } else if (flags & ILLEGAL_REPLACE_HEX) {
                hex_escape(m.out, "IL--", t + pos, c.len);
            } else {
                m.err = c.kind == 2 ? EINVAL : EILSEQ;
                break;
            }
            pos += c.len;
            continue;
        }
        if (c.cp == 0xFEFF) {
            pos += c.len;
            continue;
        }
        if (c.cp == 0 && one_shot) {
            if (!(flags & IGNORE_NULL)) {
                m.stop = pos; // a NUL ends the conversion, unconsumed
                return m;
            }
            pos += c.len;
            continue;
        }
        uint32_t cp = c.cp;
        size_t len = c.len;
        if ((cp == 0xCA || cp == 0xEA) && pos + len < n) {
            const Char mark = model_read(t + pos + len, n - pos - len);
            if (mark.kind == 2 && !one_shot) {
                // The letter is held for a mark that may follow, and the
                // call ends on the incomplete character: nothing flushes.
                m.stop = pos + len;
                m.err = EINVAL;
                m.count = 0;
                return m;
            }
            if (mark.kind == 0 && (mark.cp == 0x304 || mark.cp == 0x30C)) {
                cp = BIG5HK_COMPOSITE(cp == 0xCA ? (mark.cp == 0x304 ? 0x8862 : 0x8864)
                                                 : (mark.cp == 0x304 ? 0x88A3 : 0x88A5));
                len += mark.len;
            }
        }
        const long code = code_of(cp);
        if (code >= 0) {
            put_code(m.out, (uint32_t)code);
        } else {
            m.count += len;
            if (flags & NON_ID_DISCARD) {
            } else if (flags & NON_ID_REPLACE_HEX) {
                hex_escape(m.out, "NI--", t + pos, len);
            } else {
                unsigned tr[TRANSLIT_BUF_UNITS];
                size_t tr_len = 0;
                std::string s;
                bool ok = (flags & NON_ID_TRANSLITERATE) && translit
                          && fuzz_translit(tr, &tr_len, &cp, 4);
                for (size_t i = 0; ok && i < tr_len / 4; ++i) {
                    const long tc = code_of(tr[i]);
                    if (tc < 0)
                        ok = false;
                    else
                        put_code(s, (uint32_t)tc);
                }
                m.out += ok ? s : std::string("?");
            }
        }
        pos += len;
    }
    m.stop = pos;
    if (m.err != 0)
        m.count = 0;
    return m;
}

// --- Checks of one call -----------------------------------------------------

// Output in whole characters: ASCII and codes the edition produces.
bool whole_chars(const uint8_t *b, size_t n)
{
    static const std::vector<bool> codes = [] {
        std::vector<bool> v(0x10000);
        for (const ucs4_big5hk_entry &e : big5hk_edition_tab)
            v[e.big5 & 0xFFFF] = true;
        return v;
    }();
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= n || !codes[(uint32_t)b[i] << 8 | b[i + 1]])
            return false;
        i += 2;
    }
    return true;
}

// Positions where a character of the text begins, by the model's reading.
std::vector<bool> boundaries(const std::vector<uint8_t> &t)
{
    std::vector<bool> at(t.size() + 1);
    size_t pos = 0;
    while (pos < t.size()) {
        at[pos] = true;
        const Char c = model_read(t.data() + pos, t.size() - pos);
        pos += c.len;
    }
    at[t.size()] = true;
    return at;
}

struct Run {
    std::string out;
    size_t stop = 0;
    int err = 0;
};

void *open_cd(unsigned flags, bool translit)
{
    void *cd = _icv_open_attr((int)flags, nullptr);
    ICV_CHECK(cd != (void *)-1);
    static_cast<generic_iconv_state *>(cd)->translit_fn = translit ? fuzz_translit : nullptr;
    return cd;
}

// One call over t[pos, limit) with room bytes, checked; returns the result
// and moves pos.
size_t checked_call(void *cd, const std::vector<uint8_t> &t, const std::vector<bool> &at,
                    unsigned flags, size_t &pos, size_t limit, size_t room, std::string &out,
                    int *err)
{
    const size_t avail = limit - pos;
    uint8_t *in = static_cast<uint8_t *>(std::malloc(avail ? avail : 1));
    uint8_t *ob = static_cast<uint8_t *>(std::malloc(room ? room : 1));
    ICV_CHECK(in && ob);
    if (avail)
        std::memcpy(in, t.data() + pos, avail);
    const char *ip = reinterpret_cast<const char *>(in);
    char *op = reinterpret_cast<char *>(ob);
    size_t il = avail, ol = room;
    errno = 0;
    const size_t r = _icv_iconv(cd, &ip, &il, &op, &ol);
    *err = r == (size_t)-1 ? errno : 0;
    const size_t consumed = (size_t)(ip - reinterpret_cast<const char *>(in));
    const size_t written = (size_t)(op - reinterpret_cast<char *>(ob));
    ICV_CHECK(il <= avail && consumed == avail - il);
    ICV_CHECK(ol <= room && written == room - ol);
    ICV_CHECK(at[pos + consumed]);
    if (!(flags & RESTORE_BITS))
        ICV_CHECK(whole_chars(ob, written));
    out.append(reinterpret_cast<char *>(ob), written);
    pos += consumed;
    if (r == (size_t)-1) {
        ICV_CHECK(*err == E2BIG || *err == EILSEQ || *err == EINVAL);
        const Char c = model_read(t.data() + pos, limit - pos);
        if (*err == EINVAL)
            ICV_CHECK(c.kind == 2 && il < 4);
        if (*err == EILSEQ)
            ICV_CHECK(c.kind == 1 && !(flags & ILLEGAL_BITS));
        if (*err == E2BIG)
            ICV_CHECK(il > 0 && ol < 24);
    } else {
        ICV_CHECK(il == 0);
    }
    std::free(in);
    std::free(ob);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes b{data, size};
    static const unsigned bits[] = {IGNORE_NULL,         REPLACE_INVALID,     ILLEGAL_DISCARD,
                                    ILLEGAL_REPLACE_HEX, ILLEGAL_RESTORE_HEX, NON_ID_DISCARD,
                                    NON_ID_REPLACE_HEX,  NON_ID_RESTORE_HEX};
    const uint8_t lo = b.u8(), hi = b.u8();
    unsigned flags = 0;
    for (int i = 0; i < 8; ++i)
        if (lo & (1u << i))
            flags |= bits[i];
    if (hi & 1)
        flags |= NON_ID_TRANSLITERATE;
    const bool translit = (hi & 2) != 0;
    const unsigned nsteps = b.u8() % 32;
    struct Step {
        unsigned add, flush, room, change;
    };
    std::vector<Step> steps;
    for (unsigned i = 0; i < nsteps; ++i) {
        const uint8_t s0 = b.u8(), s1 = b.u8();
        steps.push_back({1u + (s0 & 0x3F), (s0 >> 6) == 3, 1u + (s1 & 0x1F), (unsigned)s1 >> 5});
    }
    const uint8_t mode = b.u8();
    std::vector<uint8_t> text(b.p, b.p + b.n);
    // Shaped text: half of the bytes pick pieces that reach the sequences,
    // the escapes and the edition's characters far more often.
    if (mode & 1) {
        static const char *pieces[] = {"\xC3\x8A",     "\xC3\xAA",     "\xCC\x84",
                                       "\xCC\x8C",     "IL--",         "NI--",
                                       "\xEF\xBB\xBF", "\xE0\xB8\x81", "\xF0\x90\x80"};
        std::vector<uint8_t> s;
        for (size_t i = 0; i < text.size(); ++i) {
            const uint8_t v = text[i];
            if (v < 0x90) {
                const char *p = pieces[v % 9];
                s.insert(s.end(), p, p + std::strlen(p));
            } else if (v < 0xA0 && i + 1 < text.size()) {
                // A character of the edition from the next byte and this one.
                const uint32_t cp =
                    big5hk_edition_tab[(v * 256u + text[++i]) * 37u % BIG5HK_EDITION_TAB_LEN].ucs4;
                if (cp < COMPOSITE_INC_MIN) {
                    char u[4];
                    size_t k = 0;
                    if (cp < 0x800)
                        u[k++] = (char)(0xC0 | (cp >> 6));
                    else if (cp < 0x10000)
                        u[k++] = (char)(0xE0 | (cp >> 12));
                    else {
                        u[k++] = (char)(0xF0 | (cp >> 18));
                        u[k++] = (char)(0x80 | ((cp >> 12) & 0x3F));
                    }
                    if (cp >= 0x800)
                        u[k++] = (char)(0x80 | ((cp >> 6) & 0x3F));
                    u[k++] = (char)(0x80 | (cp & 0x3F));
                    s.insert(s.end(), u, u + k);
                }
            } else {
                s.push_back(v);
            }
        }
        text.swap(s);
    }
    const std::vector<bool> at = boundaries(text);

    // The stream in pieces, segments ending at flushes, each with its flags.
    std::vector<size_t> seg_end;
    std::vector<unsigned> seg_flags{flags};
    Run run;
    {
        void *cd = open_cd(flags, translit);
        unsigned cur = flags;
        size_t pos = 0, limit = 0, k = 0;
        bool stopped = false;
        for (unsigned guard = 0; !stopped && guard < 4096; ++guard) {
            const Step st = nsteps ? steps[k++ % nsteps] : Step{4096, 0, 4096, 0};
            limit = std::min(text.size(), std::max(limit, pos) + st.add);
            int err = 0;
            const size_t room = st.room + (guard > 512 ? 64 : 0);
            checked_call(cd, text, at, cur, pos, limit, room, run.out, &err);
            if (err == EILSEQ || (err == EINVAL && limit == text.size())) {
                run.err = err;
                stopped = true;
                break;
            }
            if (pos == text.size() && err == 0)
                break;
            if (st.flush && err == 0 && pos == limit) {
                char tail[64];
                char *op = tail;
                size_t ol = sizeof tail;
                ICV_CHECK(_icv_iconv(cd, nullptr, nullptr, &op, &ol) == 0);
                run.out.append(tail, (size_t)(op - tail));
                seg_end.push_back(pos);
                if (st.change) {
                    cur ^= st.change == 1   ? NON_ID_DISCARD
                           : st.change == 2 ? ILLEGAL_DISCARD
                           : st.change == 3 ? NON_ID_REPLACE_HEX
                                            : REPLACE_INVALID;
                    int f = (int)cur;
                    ICV_CHECK(_icv_iconvctl(cd, SET_FLAGS, &f) == 0);
                }
                seg_flags.push_back(cur);
            }
        }
        if (!stopped) {
            ICV_CHECK(pos == text.size());
            char tail[64];
            char *op = tail;
            size_t ol = sizeof tail;
            ICV_CHECK(_icv_iconv(cd, nullptr, nullptr, &op, &ol) == 0);
            run.out.append(tail, (size_t)(op - tail));
        }
        run.stop = pos;
        _icv_close(cd);
    }

    // One call per segment on a fresh descriptor gives the same.
    {
        void *cd = open_cd(flags, translit);
        Run one;
        size_t pos = 0;
        for (size_t s = 0; s <= seg_end.size(); ++s) {
            const size_t end = s < seg_end.size() ? seg_end[s] : text.size();
            int f = (int)seg_flags[s];
            ICV_CHECK(_icv_iconvctl(cd, SET_FLAGS, &f) == 0);
            int err = 0;
            checked_call(cd, text, at, seg_flags[s], pos, end, (end - pos) * 24 + 64, one.out,
                         &err);
            if (err != 0) {
                one.err = err;
                break;
            }
            char tail[64];
            char *op = tail;
            size_t ol = sizeof tail;
            ICV_CHECK(_icv_iconv(cd, nullptr, nullptr, &op, &ol) == 0);
            one.out.append(tail, (size_t)(op - tail));
        }
        one.stop = pos;
        _icv_close(cd);
        ICV_CHECK(one.out == run.out && one.stop == run.stop && one.err == run.err);

        // And the model, for a single segment without restore bits.
        if (seg_end.empty() && !(flags & RESTORE_BITS)) {
            const Model m = model(text.data(), text.size(), flags, translit, false);
            ICV_CHECK(m.out == run.out && m.stop == run.stop && m.err == run.err);
        }
    }

    // One shot over the whole text.
    {
        std::vector<char> out(text.size() * 24 + 64);
        size_t inlen = text.size(), outlen = out.size();
        errno = 0;
        const size_t r = _icv_iconvstr(reinterpret_cast<const char *>(text.data()), &inlen,
                                       out.data(), &outlen, (int)flags);
        const int err = r == (size_t)-1 ? errno : 0;
        ICV_CHECK(inlen <= text.size() && outlen <= out.size());
        const std::string got(out.data(), out.size() - outlen);
        const Model m = model(text.data(), text.size(), flags, false, true);
        ICV_CHECK(got == m.out);
        ICV_CHECK(text.size() - inlen == m.stop);
        ICV_CHECK(err == m.err);
        if (err == 0)
            ICV_CHECK(r == m.count);
    }
    return 0;
}
