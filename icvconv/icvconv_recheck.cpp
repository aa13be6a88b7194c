// Going through a piece one character at a time; see icvconv_recheck.h.
#include "icvconv/icvconv_recheck.h"

#include <errno.h>

#include <utility>

namespace icvconv {

namespace {

constexpr size_t FAILED = static_cast<size_t>(-1);

// Feeds p[0..n) to the descriptor, its output dropped (it was written
// before).
void feed_dropping(ModuleStage &m, const char *p, size_t n)
{
    char *ip = const_cast<char *>(p);
    while (n > 0) {
        // The room starts over at the beginning of scratch on each round, since nothing written
        // here is kept.
        char *o = m.scratch.data();
        size_t oleft = m.scratch.size();
        size_t before = n;
        // Only a full buffer with some input consumed goes round again; without the test of n
        // against before, room too small for a single character would loop forever.
        if (icv_iconv(m.cd, &ip, &n, &o, &oleft) != FAILED || errno != E2BIG || n == before)
            break; // converted before without error: not reached
    }
}

// Flushes the descriptor, dropping what it held.
void drop_state(ModuleStage &m)
{
    // Doubling needs a scratch that is not empty, so both callers size it to at least 4096 bytes
    // before they come here.
    while (true) {
        char *o = m.scratch.data();
        size_t oleft = m.scratch.size();
        if (icv_iconv(m.cd, nullptr, nullptr, &o, &oleft) != FAILED || errno != E2BIG)
            break;
        m.scratch.resize(m.scratch.size() * 2);
    }
    resettle(m);
}

// Brings the descriptor to the state it had when the current piece began:
// flushed, then fed the input since it last held nothing.
void back_to_clean_state(ModuleStage &m)
{
    // Ten kept bytes, for example, get 4096 + 10 * 24 = 4336 bytes.
    m.scratch.resize(4096 + m.since_clean.size() * OUT_PER_BYTE);
    drop_state(m);
    feed_dropping(m, m.since_clean.data(), m.since_clean.size());
}

} // namespace

void begin_text(ModuleStage &m, const char *p, size_t len)
{
    // A codeset without a mark has its order fixed by its name, so reads.order stays as it is.
    if (!m.marked)
        return;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    m.reads.order = icv_text_order(*m.reads.row, b, len);
}

void resettle(ModuleStage &m)
{
    if (!m.marked)
        return;
    std::vector<char> mark;
    put_mark(m.reads, mark);
    char room[16]; // the engine wants room even for input that writes nothing
    char *ip = mark.data(), *o = room;
    size_t left = mark.size(), oleft = sizeof room;
    icv_iconv(m.cd, &ip, &left, &o, &oleft); // consumed, nothing written
}

void out_room(ModuleStage &m, size_t n)
{
    // out must not be empty, as doubling a size of 0 would never end. Growing may move the buffer,
    // so callers take their pointer into it only after this call.
    while (m.out.size() - m.outlen < n)
        m.out.resize(m.out.size() * 2);
}

bool held_state(ModuleStage &m)
{
    char c;
    char *o = &c;
    size_t oleft = 0;
    // Any failure counts as holding something, not only E2BIG.
    if (icv_iconv(m.cd, nullptr, nullptr, &o, &oleft) == FAILED)
        return true;
    // The flush that succeeded was also a reset, which lost the byte order.
    resettle(m);
    return false;
}

void note_state(ModuleStage &m, const char *piece, size_t len)
{
    if (!m.track)
        return;
    // Pieces add up while the state stays held: after pieces of 4 and 3 bytes, 7 are kept, and the
    // first later piece that ends with nothing held clears them all.
    if (held_state(m))
        m.since_clean.insert(m.since_clean.end(), piece, piece + len);
    else
        m.since_clean.clear();
}

// Offers the module a short run of bytes from pos, lengthens it until a character is consumed, and
// then looks at the result before going on. The descriptor keeps its state from one character to
// the next, so without restore it must already stand where the piece begins.
Found one_at_a_time(ModuleStage &m, const char *p, size_t len, size_t stop_at_out, bool restore,
                    unsigned long long *count)
{
    if (restore)
        back_to_clean_state(m);
    const size_t out_start = m.outlen;
    const size_t first = first_try(m.reads);
    Found f;
    f.held_from = restore && !m.since_clean.empty() ? Found::BEFORE : Found::NONE;
    size_t pos = 0;
    while (pos < len) {
        // The first guess is cut to what remains: with first at 2 and one byte left, n is 1.
        size_t n = first < len - pos ? first : len - pos;
        while (true) {
            out_room(m, 4096);
            char *ip = const_cast<char *>(p) + pos;
            size_t ileft = n;
            char *o = m.out.data() + m.outlen;
            size_t oleft = m.out.size() - m.outlen;
            size_t before = m.outlen;
            size_t r = icv_iconv(m.cd, &ip, &ileft, &o, &oleft);
            int e = errno;
            size_t done = n - ileft;
            m.outlen = m.out.size() - oleft;
            // The attempt's output is dropped and the same bytes are offered again from pos with
            // twice the room.
            if (r == FAILED && e == E2BIG) {
                m.outlen = before;
                m.out.resize(m.out.size() * 2);
                continue;
            }
            if (r == FAILED && e == EINVAL && done == 0) {
                // The character is longer than the bytes offered, so one more is added: with first
                // at 1, a three-byte character is tried with n at 1, 2 and 3. Only the end of the
                // piece makes it incomplete; at pos 8 of 10 bytes, len is then 2.
                if (pos + n < len) {
                    ++n;
                    continue;
                }
                f.kind = Found::incomplete;
                f.pos = pos;
                f.len = len - pos;
                return f;
            }
            if (r == FAILED && e == EINVAL) {
                // Invalid units that the option treats, then the start of
                // a character that needs more bytes.
                pos += done;
                n = first < len - pos ? first : len - pos;
                continue;
            }
            // The bytes consumed before the invalid one are converted and their output stays, so
            // with pos 4 and done 2 the position reported is 6. len is left at 0.
            if (r == FAILED) {
                f.kind = Found::illegal;
                f.pos = pos + done;
                return f;
            }
            // Offsets count from 0, so with stop_at_out at 10 a character that takes the output
            // from 9 to 11 bytes is the one, while output of exactly 10 bytes passes. The
            // character's own output is taken back.
            if (stop_at_out != SIZE_MAX && m.outlen - out_start > stop_at_out) {
                m.outlen = before;
                f.kind = Found::unencodable;
                f.pos = pos;
                f.len = done;
                return f;
            }
            if (r > 0 && count != nullptr) {
                // Adds one per character, since r counts input bytes and can be larger.
                ++*count; // the module's replacement stays
            } else if (r > 0 && stop_at_out == SIZE_MAX) {
                m.outlen = before; // the module's replacement
                f.kind = Found::unmapped;
                f.pos = pos;
                f.len = done;
                return f;
            }
            // held_from keeps the start of the unbroken run: if the state is empty after the
            // character at 0 and held after those at 2 and 4, it stays 2.
            if (!held_state(m))
                f.held_from = Found::NONE;
            else if (f.held_from == Found::NONE)
                f.held_from = pos;
            pos += done;
            break;
        }
    }
    return f;
}

void write_held(ModuleStage &m, const char *piece, const Found &f)
{
    if (f.held_from == Found::NONE)
        return;
    // scratch must have room for the kept input and the part of the piece before the character, as
    // both may be fed through it.
    m.scratch.resize(4096 + (m.since_clean.size() + f.pos) * OUT_PER_BYTE);
    drop_state(m);
    // The piece must not have gone through note_state yet, or its bytes would be fed twice here.
    // With nothing held before the piece, only the run itself is needed: held_from 6 and pos 8
    // feed bytes 6 and 7.
    if (f.held_from == Found::BEFORE) {
        feed_dropping(m, m.since_clean.data(), m.since_clean.size());
        feed_dropping(m, piece, f.pos);
    } else {
        feed_dropping(m, piece + f.held_from, f.pos - f.held_from);
    }
    write_state(m);
}

void write_state(ModuleStage &m)
{
    while (true) {
        out_room(m, 4096);
        char *o = m.out.data() + m.outlen;
        size_t oleft = m.out.size() - m.outlen;
        size_t r = icv_iconv(m.cd, nullptr, nullptr, &o, &oleft);
        int e = errno;
        // Unlike in one_at_a_time, what was written before E2BIG is kept, and the next round
        // continues after it.
        m.outlen = m.out.size() - oleft;
        if (r != FAILED || e != E2BIG)
            break;
        m.out.resize(m.out.size() * 2);
    }
    resettle(m);
}

bool module_escapes(ModuleStage &m, const char *prefix, const unsigned char *p, size_t n)
{
    static const char HEX_DIGITS[] = "0123456789ABCDEF";
    std::vector<char> esc;
    // With the prefix "IL--", the byte 0xAB becomes the characters IL--AB, high digit first.
    for (size_t i = 0; i < n; ++i) {
        const char digits[] = {HEX_DIGITS[p[i] >> 4], HEX_DIGITS[p[i] & 0xF], '\0'};
        put_text(m.reads, prefix, esc);
        put_text(m.reads, digits, esc);
    }
    int flags = 0;
    icv_ctl(m.cd, ICV_GET_FLAGS, &flags);
    int plain = flags & ~(ICV_ILLEGAL_RESTORE_HEX | ICV_NON_ID_RESTORE_HEX);
    icv_ctl(m.cd, ICV_SET_FLAGS, &plain);
    char *ip = esc.data();
    size_t left = esc.size();
    bool ok = true;
    while (left > 0) {
        out_room(m, esc.size() * 2 + 64);
        char *o = m.out.data() + m.outlen;
        size_t oleft = m.out.size() - m.outlen;
        size_t r = icv_iconv(m.cd, &ip, &left, &o, &oleft);
        m.outlen = m.out.size() - oleft;
        // E2BIG is no failure: ip and left have advanced, and the next round makes new room for
        // the rest.
        if (r == FAILED && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    // The loop breaks instead of returning, so that the caller's flags come back after a failure
    // too.
    icv_ctl(m.cd, ICV_SET_FLAGS, &flags);
    return ok;
}

} // namespace icvconv
