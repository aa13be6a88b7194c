// Fuzz target of UTF-8%BIG5-HKSCS2004: a stream conversion driven in pieces
// (any input split, any output room, flushes with flag changes between
// segments; the steps repeat over the whole text, however long) and a
// one-shot conversion of the same text.
//
// After every call the iconv contract is checked: pointers and counts move
// together, the input stops where a character begins, output comes in whole
// characters, errno is one a call may report and matches what the input at
// the stopping point shows (an ill-formed sequence for EILSEQ, the
// beginning of a character cut by the end for EINVAL). Then the pieces must
// give what one call per segment gives on a fresh descriptor and what the
// reference converter of tests/support gives over the same segments, with
// the flags of each, restore bits included; the one-shot call must give
// what its one-shot conversion gives.
//
// Layout of the fuzz input: two bytes of flags, a step count, two bytes per
// step (input bytes to add and whether a flush follows; output room and
// flag change), a mode byte, then the text.
#include "fuzz/big5hk_editions.h"

namespace {

using icvfuzz::ILLEGAL_BITS;
using icvfuzz::RESTORE_BITS;
using read_result = icvref::Codesets::read_result;

// UTF-8 bytes of code points, for shaped text.
const icvref::Codesets &utf8_writer()
{
    static const std::unique_ptr<icvref::Codesets> cs =
        icvref::make_pair("BIG5-HKSCS2004", "UTF-8", icvfuzz::decoding_edition(), false);
    return *cs;
}

const icvref::Codesets &reference()
{
    static const std::unique_ptr<icvref::Codesets> cs =
        icvref::make_pair("UTF-8", "BIG5-HKSCS2004", icvfuzz::whole_edition(), false);
    return *cs;
}

// --- Checks of one call -----------------------------------------------------

// Output in whole characters: ASCII and codes the edition produces.
bool whole_chars(const uint8_t *b, size_t n)
{
    static const std::vector<bool> codes = [] {
        std::vector<bool> v(0x10000);
        for (const auto &[code, cp] : icvfuzz::whole_edition().decode)
            v[code & 0xFFFF] = true;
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

// Positions where a character of the text begins, as the reference reads
// it.
std::vector<bool> boundaries(const std::vector<uint8_t> &t)
{
    std::vector<bool> at(t.size() + 1);
    size_t pos = 0;
    while (pos < t.size()) {
        at[pos] = true;
        uint32_t cp;
        size_t len = 0;
        if (reference().read(t.data() + pos, t.size() - pos, &cp, &len) == read_result::incomplete)
            len = t.size() - pos;
        pos += len;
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
    static_cast<generic_iconv_state *>(cd)->translit_fn = translit ? transliterate : nullptr;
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
        uint32_t cp;
        size_t len = 0;
        const read_result c =
            il ? reference().read(t.data() + pos, limit - pos, &cp, &len) : read_result::ok;
        if (*err == EINVAL)
            ICV_CHECK(il < 4 && c == read_result::incomplete);
        if (*err == EILSEQ)
            ICV_CHECK(c == read_result::illegal && !(flags & ILLEGAL_BITS));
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
    icvfuzz::Bytes b{data, size};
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
                    std::vector<unsigned char> u;
                    icvref::codeset_state st;
                    utf8_writer().write(cp, u, st);
                    s.insert(s.end(), u.begin(), u.end());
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
        // Every call consumes input, or the next one has more input or
        // (after 512 calls) room for any character: the text's length
        // bounds the calls.
        const size_t max_calls = 4 * text.size() + 1024;
        for (size_t guard = 0; !stopped && guard < max_calls; ++guard) {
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
    }

    // The reference converter over the same segments, each with its flags.
    {
        icvref::Converter ref(reference(), flags, translit ? transliterate : nullptr);
        Run want;
        size_t pos = 0;
        for (size_t s = 0; s <= seg_end.size(); ++s) {
            const size_t end = s < seg_end.size() ? seg_end[s] : text.size();
            ref.set_flags(seg_flags[s]);
            std::vector<char> out((end - pos) * 24 + 64);
            const char *ip = reinterpret_cast<const char *>(text.data() + pos);
            char *op = out.data();
            size_t il = end - pos, ol = out.size();
            const size_t r = ref.convert(&ip, &il, &op, &ol);
            want.out.append(out.data(), out.size() - ol);
            pos = end - il;
            if (r == (size_t)-1) {
                want.err = ref.err();
                break;
            }
            op = out.data();
            ol = out.size();
            ICV_CHECK(ref.flush(&op, &ol) == 0);
            want.out.append(out.data(), out.size() - ol);
        }
        want.stop = pos;
        ICV_CHECK(want.out == run.out && want.stop == run.stop && want.err == run.err);
    }

    // One shot over the whole text, as the reference's one-shot conversion.
    {
        std::vector<char> out(text.size() * 24 + 64), want(out.size());
        size_t inlen = text.size(), outlen = out.size();
        size_t want_inlen = inlen, want_outlen = outlen;
        constexpr int kSentinel = 12345;
        errno = kSentinel;
        const size_t r = _icv_iconvstr(reinterpret_cast<const char *>(text.data()), &inlen,
                                       out.data(), &outlen, (int)flags);
        const int err = errno;
        int want_err = kSentinel;
        const size_t want_r =
            icvref::iconvstr(reference(), reinterpret_cast<const char *>(text.data()), &want_inlen,
                             want.data(), &want_outlen, (int)flags, &want_err);
        ICV_CHECK(r == want_r && err == want_err);
        ICV_CHECK(inlen == want_inlen && outlen == want_outlen);
        ICV_CHECK(std::memcmp(out.data(), want.data(), out.size() - outlen) == 0);
    }
    return 0;
}
