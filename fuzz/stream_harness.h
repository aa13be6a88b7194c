// The stream harness: a conversion through _icv_open_attr/_icv_iconv/
// _icv_iconvctl/_icv_close, driven the way callers drive iconv: the input
// arrives in pieces of any size, the output room changes from call to call,
// flush and reset calls come in between, and flags change on the way.
//
// After every call the iconv contract is checked: pointers and counts move
// together, the input stops on a character boundary, output comes in whole
// characters, errno is one of the codes a call may report and says what the
// input at the stopping point shows. At the end the text converted in pieces
// must equal the same text converted by one call per segment on a fresh
// descriptor, and the output of the reference converter of tests/support.
// A fuzz target calls stream::fuzz_one with the FuzzPair of its module.
#ifndef FUZZ_STREAM_HARNESS_H
#define FUZZ_STREAM_HARNESS_H

#include "fuzz/icv_fuzz.h"

namespace icvfuzz {
namespace stream {

// ICV_FUZZ_TRACE=1 in the environment prints every call, for looking into
// a kept input with the replay driver.
#define ICV_FUZZ_TRACE(...)                                                                        \
    do {                                                                                           \
        static const bool on_ = std::getenv("ICV_FUZZ_TRACE") != nullptr;                          \
        if (on_)                                                                                   \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
    } while (0)

struct Step {
    unsigned add;   // input bytes made available
    unsigned flush; // 0 none, 1 flush (inbuf NULL), 2 flush (*inbuf NULL), 3 reset without output
    unsigned room;  // output room of the conversion call
    unsigned ctl;   // 0 none, 1 toggle transliteration, 2 toggle discard, 3 read back
};

// Something a later reference run must repeat at the same input position.
struct Event {
    size_t pos;
    bool flush; // else: the flag word became `flags`
    unsigned flags;
};

struct Run {
    std::string out;
    std::vector<size_t> skipped; // positions of refused characters skipped by the caller
    size_t count = 0;            // sum of the results of successful calls
    bool any_failure = false;    // some call returned -1, so count is incomplete
};

// Flag bits from fuzz bits, so that every combination is reachable.
inline unsigned flags_from(uint8_t lo, uint8_t hi)
{
    static const unsigned bits[] = {IGNORE_NULL,         REPLACE_INVALID,     ILLEGAL_DISCARD,
                                    ILLEGAL_REPLACE_HEX, ILLEGAL_RESTORE_HEX, NON_ID_DISCARD,
                                    NON_ID_REPLACE_HEX,  NON_ID_RESTORE_HEX};
    unsigned f = 0;
    for (int i = 0; i < 8; ++i)
        if (lo & (1u << i))
            f |= bits[i];
    if (hi & 1)
        f |= NON_ID_TRANSLITERATE;
    if (hi & 0x10)
        f |= 0x00F08004u; // bits without a meaning must change nothing
    return f;
}

inline void *open_cd(unsigned flags, bool plain_open, bool translit)
{
    void *cd;
    if (plain_open) {
        cd = _icv_open(nullptr);
        ICV_CHECK(cd != (void *)-1);
        int f = (int)flags;
        ICV_CHECK(_icv_iconvctl(cd, SET_FLAGS, &f) == 0);
    } else {
        cd = _icv_open_attr((int)flags, nullptr);
        ICV_CHECK(cd != (void *)-1);
    }
    // Whatever library the machine has at the fixed path, the run uses the
    // fixture so that its answers are known; a real library handle is still
    // closed by _icv_close.
    static_cast<generic_iconv_state *>(cd)->translit_fn = translit ? transliterate : nullptr;
    return cd;
}

class Driver {
  public:
    Driver(const FuzzPair &pair, const std::vector<uint8_t> &text, unsigned flags, bool translit,
           bool plain_open)
        : pair_(pair), text_(text), flags_(flags), boundary_(text.size() + 1)
    {
        cd_ = open_cd(flags, plain_open, translit);
        // Where characters begin, refused ones included, as the reference
        // reads the text.
        boundary_[0] = true;
        for (size_t p = 0; p < text.size();) {
            uint32_t cp;
            size_t len = 0;
            if (pair.reference.read(text.data() + p, text.size() - p, &cp, &len)
                == icvref::Codesets::read_result::incomplete)
                break;
            p += len;
            boundary_[p] = true;
        }
    }
    ~Driver() { _icv_close(cd_); }

    // One conversion call over text_[pos_, limit) with `room` bytes of output.
    void convert(size_t limit, size_t room)
    {
        size_t avail = limit - pos_;
        // Exact-size copies, so that AddressSanitizer sees any read or write
        // outside them; a canary byte stands in for a zero-size buffer.
        uint8_t *in = static_cast<uint8_t *>(std::malloc(avail ? avail : 1));
        uint8_t *out = static_cast<uint8_t *>(std::malloc(room ? room : 1));
        ICV_CHECK(in && out);
        if (avail)
            std::memcpy(in, text_.data() + pos_, avail);
        if (!room)
            out[0] = 0xCD;
        const char *ip = reinterpret_cast<const char *>(in);
        char *op = reinterpret_cast<char *>(out);
        size_t il = avail, ol = room;
        errno = 0;
        size_t r = _icv_iconv(cd_, &ip, &il, &op, &ol);
        int e = errno;
        size_t consumed = (size_t)(ip - reinterpret_cast<const char *>(in));
        size_t written = (size_t)(op - reinterpret_cast<char *>(out));
        ICV_CHECK(il <= avail && consumed == avail - il);
        ICV_CHECK(ol <= room && written == room - ol);
        ICV_CHECK(boundary_[pos_ + consumed]);
        if (!room)
            ICV_CHECK(out[0] == 0xCD);
        if (!(flags_ & RESTORE_BITS))
            ICV_CHECK(pair_.whole_output(out, written));
        run_.out.append(reinterpret_cast<char *>(out), written);
        ICV_FUZZ_TRACE("convert [%zu,%zu) room %zu: r=%zd errno=%d consumed %zu wrote '%.*s'\n",
                       pos_, limit, room, (ssize_t)r, r == (size_t)-1 ? e : 0, consumed,
                       (int)written, reinterpret_cast<char *>(out));
        pos_ += consumed;
        if (r == (size_t)-1) {
            run_.any_failure = true;
            ICV_CHECK(e == E2BIG || e == EILSEQ || e == EINVAL);
            uint32_t cp;
            size_t len = 0;
            icvref::Codesets::read_result next =
                il ? pair_.reference.read(text_.data() + pos_, il, &cp, &len)
                   : icvref::Codesets::read_result::ok;
            if (e == EINVAL) {
                ICV_CHECK(il >= 1 && next == icvref::Codesets::read_result::incomplete);
            } else if (e == EILSEQ) {
                ICV_CHECK(il >= 1 && next == icvref::Codesets::read_result::illegal);
                ICV_CHECK(!(flags_ & ILLEGAL_BITS));
                run_.skipped.push_back(pos_);
                pos_ += len; // what a caller does: skip the refused character
            } else {
                // Input stays only because it does not fit: a character with
                // up to five held escape characters before it needs less
                // than this.
                ICV_CHECK(il > 0 && ol < pair_.max_char_out + pair_.max_held_out + 3);
            }
        } else {
            ICV_CHECK(il == 0);
            ICV_CHECK(r % 4 == 0 && r <= consumed);
            if (avail == 0)
                ICV_CHECK(r == 0 && written == 0);
            run_.count += r;
        }
        std::free(in);
        std::free(out);
    }

    // A flush call; kinds 1 and 2 give output room, kind 3 only resets.
    void flush(unsigned kind, size_t room)
    {
        if (kind == 3) {
            ICV_FUZZ_TRACE("reset\n");
            ICV_CHECK(_icv_iconv(cd_, nullptr, nullptr, nullptr, nullptr) == 0);
            return;
        }
        for (;;) {
            uint8_t *out = static_cast<uint8_t *>(std::malloc(room ? room : 1));
            ICV_CHECK(out);
            char *op = reinterpret_cast<char *>(out);
            size_t ol = room;
            const char *nullin = nullptr;
            size_t il = 0;
            size_t r = kind == 1 ? _icv_iconv(cd_, nullptr, nullptr, &op, &ol)
                                 : _icv_iconv(cd_, &nullin, &il, &op, &ol);
            int e = errno;
            size_t written = (size_t)(op - reinterpret_cast<char *>(out));
            ICV_CHECK(ol <= room && written == room - ol);
            run_.out.append(reinterpret_cast<char *>(out), written);
            ICV_FUZZ_TRACE("flush kind %u room %zu: r=%zd wrote '%.*s'\n", kind, room, (ssize_t)r,
                           (int)written, reinterpret_cast<char *>(out));
            std::free(out);
            if (r == 0)
                break;
            // Only held escape characters can fail to fit.
            ICV_CHECK(r == (size_t)-1 && e == E2BIG && written == 0 && room <= pair_.max_held_out);
            run_.any_failure = true;
            room = 64;
        }
        events_.push_back({pos_, true, 0});
    }

    void control(unsigned op)
    {
        int a;
        if (op)
            ICV_FUZZ_TRACE("control %u at %zu\n", op, pos_);
        if (op == 1) {
            a = !(flags_ & NON_ID_TRANSLITERATE);
            ICV_CHECK(_icv_iconvctl(cd_, SET_TRANSLITERATE, &a) == 0);
            flags_ ^= NON_ID_TRANSLITERATE;
            events_.push_back({pos_, false, flags_});
        } else if (op == 2) {
            a = (flags_ & (ILLEGAL_DISCARD | NON_ID_DISCARD)) ? 0 : 7;
            ICV_CHECK(_icv_iconvctl(cd_, SET_DISCARD, &a) == 0);
            flags_ = a ? (flags_ | ILLEGAL_DISCARD | NON_ID_DISCARD)
                       : (flags_ & ~(ILLEGAL_DISCARD | NON_ID_DISCARD));
            events_.push_back({pos_, false, flags_});
        } else if (op == 3) {
            ICV_CHECK(_icv_iconvctl(cd_, GET_FLAGS, &a) == 0 && (unsigned)a == flags_);
            ICV_CHECK(_icv_iconvctl(cd_, GET_DISCARD, &a) == 0
                      && a == ((flags_ & (ILLEGAL_DISCARD | NON_ID_DISCARD)) != 0));
            ICV_CHECK(_icv_iconvctl(cd_, GET_TRANSLITERATE, &a) == 0
                      && a == ((flags_ & NON_ID_TRANSLITERATE) != 0));
            ICV_CHECK(_icv_iconvctl(cd_, GET_TRIVIAL, &a) == 0 && a == 0);
            ICV_CHECK(_icv_iconvctl(cd_, GET_LEGACY_PUA, &a) == 0 && a == 0);
            for (int bad : {0, 10, -1}) {
                a = 0x5A5A;
                errno = 0;
                ICV_CHECK(_icv_iconvctl(cd_, bad, &a) == -1 && errno == ENOTSUP && a == 0x5A5A);
            }
        }
    }

    void set_flags(unsigned f)
    {
        int a = (int)f;
        ICV_CHECK(_icv_iconvctl(cd_, SET_FLAGS, &a) == 0);
        flags_ = f;
    }

    // Converts the rest of the text with ample room: after it the input is
    // used up but for an incomplete tail.
    void finish()
    {
        while (pos_ < text_.size()) {
            size_t before = pos_;
            size_t left = text_.size() - pos_;
            convert(text_.size(), left * pair_.max_char_out + 64);
            if (pos_ == before) {
                ICV_CHECK(!boundary_[pos_ + left]); // EINVAL on the tail, checked in convert
                break;
            }
        }
    }

    // Whether the character that ends at the position was told apart only by
    // the byte after it: alone it reads as incomplete (a Big5 lead byte
    // before a byte that is no trail byte is illegal input of one byte). A
    // run of the stretch that ends here cannot get past it, so the harness
    // puts no flush or flag change, which end a stretch, there.
    bool after_context_cut() const
    {
        if (pos_ == 0 || pos_ >= text_.size())
            return false;
        size_t b = pos_ - 1;
        while (b > 0 && !boundary_[b])
            b--;
        uint32_t cp;
        size_t len = 0;
        return pair_.reference.read(text_.data() + b, pos_ - b, &cp, &len)
               == icvref::Codesets::read_result::incomplete;
    }

    size_t pos() const { return pos_; }
    const Run &run() const { return run_; }
    const std::vector<Event> &events() const { return events_; }

  private:
    const FuzzPair &pair_;
    const std::vector<uint8_t> &text_;
    unsigned flags_;
    std::vector<bool> boundary_; // boundary_[p]: a character begins or the text ends at p
    void *cd_;
    size_t pos_ = 0;
    Run run_;
    std::vector<Event> events_;
};

// The same text on a fresh descriptor: one call per stretch between the
// positions where the piecewise run flushed or changed flags.
inline Run one_call_run(const FuzzPair &pair, const std::vector<uint8_t> &text, unsigned flags,
                        bool translit, bool plain_open, const std::vector<Event> &events)
{
    ICV_FUZZ_TRACE("-- one call per segment\n");
    Driver d(pair, text, flags, translit, plain_open);
    for (size_t i = 0; i < events.size(); i++) {
        const Event &ev = events[i];
        while (d.pos() < ev.pos) {
            const size_t before = d.pos();
            d.convert(ev.pos, (ev.pos - d.pos()) * pair.max_char_out + 64);
            if (d.pos() == before) {
                // Only the closing flush, after an incomplete tail, can stand
                // where a stretch cannot reach (Driver::after_context_cut);
                // finish() converts what is left up to the tail.
                ICV_CHECK(i + 1 == events.size());
                break;
            }
        }
        if (ev.flush) {
            d.flush(1, 64);
        } else {
            // Replayed as a whole-word change: the piecewise run has already
            // checked the requests that change single bits.
            d.set_flags(ev.flags);
        }
    }
    d.finish();
    d.flush(1, 64);
    return d.run();
}

// The reference converter through the same stretches, flushes and flag
// changes, with ample room; refused characters are skipped as the caller
// skips them.
inline Run reference_run(const FuzzPair &pair, const std::vector<uint8_t> &text, unsigned flags,
                         bool translit, const std::vector<Event> &events)
{
    icvref::Converter c(pair.reference, flags, translit ? transliterate : nullptr);
    Run run;
    std::vector<char> buf;
    size_t pos = 0;
    auto convert_to = [&](size_t limit) {
        while (pos < limit) {
            size_t avail = limit - pos;
            buf.resize(avail * pair.max_char_out + 64);
            const char *ip = reinterpret_cast<const char *>(text.data() + pos);
            char *op = buf.data();
            size_t il = avail, ol = buf.size();
            size_t r = c.convert(&ip, &il, &op, &ol);
            run.out.append(buf.data(), buf.size() - ol);
            pos += avail - il;
            if (r != (size_t)-1) {
                run.count += r;
                continue;
            }
            run.any_failure = true;
            if (c.err() != EILSEQ)
                break; // EINVAL: an incomplete tail
            uint32_t cp;
            size_t len = 0;
            pair.reference.read(text.data() + pos, text.size() - pos, &cp, &len);
            run.skipped.push_back(pos);
            pos += len;
        }
    };
    auto flush = [&] {
        buf.resize(64);
        char *op = buf.data();
        size_t ol = buf.size();
        ICV_CHECK(c.flush(&op, &ol) == 0);
        run.out.append(buf.data(), buf.size() - ol);
    };
    for (const Event &ev : events) {
        convert_to(ev.pos);
        if (ev.flush)
            flush();
        else
            c.set_flags(ev.flags);
    }
    convert_to(text.size());
    flush();
    return run;
}

// One fuzz input: two bytes of flags, a step count, two bytes per step
// (input bytes to add and flush kind; output room and control request),
// then the text.
inline int fuzz_one(const FuzzPair &pair, const uint8_t *data, size_t size)
{
    // Calls on no descriptor fail cleanly.
    errno = 0;
    _icv_close(nullptr);
    ICV_CHECK(errno == EBADF);
    errno = 0;
    ICV_CHECK(_icv_iconv(nullptr, nullptr, nullptr, nullptr, nullptr) == (size_t)-1
              && errno == EBADF);

    Bytes in{data, size};
    uint8_t lo = in.u8(), hi = in.u8();
    unsigned flags = flags_from(lo, hi);
    bool translit = hi & 2, shaped = hi & 4, plain_open = hi & 8;
    std::vector<Step> steps(in.u8() % 32);
    for (Step &s : steps) {
        uint8_t a = in.u8(), b = in.u8();
        s = {a & 0x3Fu, (unsigned)a >> 6, b & 0x3Fu, (unsigned)b >> 6};
    }
    const std::vector<uint8_t> text = pair.make_text(in.p, in.n, shaped);

    Driver d(pair, text, flags, translit, plain_open);
    size_t limit = 0;
    for (const Step &s : steps) {
        limit = std::min(text.size(), limit + s.add);
        d.convert(limit, s.room);
        // No flush or flag change where a run of the stretch before it alone
        // could not stop (see after_context_cut).
        if (d.after_context_cut())
            continue;
        d.control(s.ctl);
        if (s.flush)
            d.flush(s.flush, s.room);
    }
    d.finish();
    d.flush(1, 64);
    const Run &run = d.run();

    const Run whole = one_call_run(pair, text, flags, translit, plain_open, d.events());
    ICV_CHECK(run.out == whole.out);
    ICV_CHECK(run.skipped == whole.skipped);
    if (!run.any_failure && !whole.any_failure)
        ICV_CHECK(run.count == whole.count);

    // The reference converter, with the flags that were in force at each
    // position, restore bits included.
    const Run ref = reference_run(pair, text, flags, translit, d.events());
    ICV_CHECK(run.out == ref.out);
    ICV_CHECK(run.skipped == ref.skipped);
    if (!run.any_failure && !ref.any_failure)
        ICV_CHECK(run.count == ref.count);
    return 0;
}

} // namespace stream
} // namespace icvfuzz

#endif
