// The conversion engine, in parts marked by banners: reading and writing one
// character, composition sequences, output of internal codes, replacement of
// illegal and unmappable characters, hex escape restoration, flush and reset,
// open and close, and the conversion loop, which uses all of them and comes
// last. It names no encoding; both are reached through the encoding
// descriptors bound to the state record.
#include "generic_iconv/generic_iconv.h"

#include <assert.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "generic_iconv/replacement_text.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
// One hex escape: four prefix characters and two digits.
constexpr size_t HEX_ESCAPE_UNITS = 6;
// Most bytes one character's hex replacement can hold.
constexpr size_t HEX_MAX_BYTES = GENERIC_INC_BUF_UNITS / HEX_ESCAPE_UNITS;
constexpr size_t TRANSLIT_BUF_BYTES = TRANSLIT_BUF_UNITS * sizeof(unsigned);

constexpr unsigned RESTORE_HEX_FLAGS = ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX;

// =============================================================================
// Reading and writing one character
// The loop and the steps below reach the encodings only through these:
// the wide-character switches choose the descriptor's operation.
// =============================================================================

size_t read_source_char(generic_iconv_state *st, const unsigned char *in, size_t left,
                        unsigned *inc)
{
    if (st->from_wchar)
        return st->from_enc->read_wchar(st, in, left, inc);
    return st->from_enc->read_char(st, in, left, inc);
}

int write_target_char(generic_iconv_state *st, unsigned inc, unsigned char *out, size_t left)
{
    if (st->to_wchar)
        return st->to_enc->output_wchar(st, inc, out, left);
    return st->to_enc->output_char(st, inc, out, left);
}

// =============================================================================
// Composition
// With a composition table bound, sequences of source characters are read
// as one composite code (mode 0), or composite codes are expanded into their
// sequences while the target is written (mode 1, in the output part).
// =============================================================================

// The first entry, in table order, whose composite code is inc.
const compose_entry *find_composite(const generic_iconv_state *st, unsigned inc)
{
    for (unsigned i = 0; i < st->compose_tab_len; i++)
        if (st->compose_tab[i].inc == inc)
            return &st->compose_tab[i];
    return NULL;
}

// Outcome of one composition step, for the loop.
enum compose_outcome {
    COMPOSE_FIRST_READ, // the step's first read failed or gave no character
    COMPOSE_FULL,       // a whole sequence was read as one code
    COMPOSE_ABANDONED,  // no sequence: the step's first character alone
    COMPOSE_HELD,       // input ran out (or was cut) inside a possible sequence
};

enum compose_match_result { MATCH_NONE, MATCH_PREFIX, MATCH_FULL };

// Matches a buffer of source codes against the table; the first entry that
// qualifies decides.
compose_match_result compose_match(const unsigned *buf, unsigned buf_len, const compose_entry *tab,
                                   unsigned comp_len, unsigned *inc)
{
    assert(buf_len && comp_len && inc);
    for (unsigned i = 0; i < comp_len; i++) {
        const compose_entry &e = tab[i];
        if (e.len < buf_len)
            continue;
        if (memcmp(e.seq, buf, buf_len * sizeof(unsigned)) != 0)
            continue;
        if (e.len == buf_len) {
            *inc = e.inc;
            return MATCH_FULL;
        }
        return MATCH_PREFIX;
    }
    return MATCH_NONE;
}

// The composition reader: reads a sequence of source characters that matches
// a table entry as that entry's code. Reader conventions (result = bytes
// consumed, errors in _errno); *outcome tells the loop how the step ended.
size_t generic_read_compose_char(generic_iconv_state *st, const unsigned char *in, size_t left,
                                 unsigned *inc, compose_outcome *outcome)
{
    const unsigned char *pos = in;
    size_t rem = left, consumed = 0;
    unsigned first_code = NO_CHAR_INC;
    size_t first_len = 0;
    bool first = true;
    for (;;) {
        unsigned code = NO_CHAR_INC;
        size_t r = read_source_char(st, pos, rem, &code);
        pos += r;
        rem -= r;
        consumed += r;
        if (first) {
            first_code = code;
            first_len = r;
        }
        if (st->_errno != 0 || code == NO_CHAR_INC) {
            if (first) {
                *inc = code;
                *outcome = COMPOSE_FIRST_READ;
                return r;
            }
            if (st->_errno == EINVAL && !st->via_iconvstr) {
                // An incomplete character may still complete the sequence:
                // hold what was read, as when the input runs out, and let
                // the next step report the incomplete character.
                st->_errno = 0;
                if (st->from_enc->save_state)
                    st->from_enc->save_state(st->from_enc_udata);
                *outcome = COMPOSE_HELD;
                return consumed;
            }
            // The character that ended matching is read again next step.
            st->compose_pending_len = 0;
            st->_errno = 0;
            *inc = first_code;
            *outcome = COMPOSE_ABANDONED;
            return first_len;
        }
        first = false;
        assert(st->compose_pending_len < 4);
        st->compose_pending[st->compose_pending_len++] = code;
        unsigned matched = 0;
        switch (compose_match(st->compose_pending, st->compose_pending_len, st->compose_tab,
                              st->compose_tab_len, &matched)) {
        case MATCH_FULL:
            st->compose_pending_len = 0;
            *inc = matched;
            *outcome = COMPOSE_FULL;
            return consumed;
        case MATCH_NONE:
            st->compose_pending_len = 0;
            *inc = first_code;
            *outcome = COMPOSE_ABANDONED;
            return first_len;
        case MATCH_PREFIX:
            if (rem > 0)
                continue;
            if (st->via_iconvstr) {
                // In one-shot mode the end of the input ends the text: no
                // call follows that could complete the sequence, and a flush
                // of held characters could fail after they were counted
                // consumed. The first character stands alone.
                st->compose_pending_len = 0;
                *inc = first_code;
                *outcome = COMPOSE_ABANDONED;
                return first_len;
            }
            // Held for the next call; later failures roll back to here.
            if (st->from_enc->save_state)
                st->from_enc->save_state(st->from_enc_udata);
            *outcome = COMPOSE_HELD;
            return left;
        }
    }
}

} // namespace

// =============================================================================
// Output
// Internal codes to the target, all or nothing per call; held source
// characters go through the conversion to target codes first.
// =============================================================================

namespace {

// Most bytes a target writer writes for one internal code (a byte-order
// mark and a character included).
constexpr size_t CODE_MAX_BYTES = 16;
// Room of the staging buffer of a run of several codes: every code of the
// loop's internal-code buffer at its longest.
constexpr size_t RUN_STAGE_BYTES = GENERIC_INC_BUF_UNITS * CODE_MAX_BYTES;

// Writes the codes of a run, composite ones expanded in expansion mode, each
// whole or not at all, into out (room bytes). Returns false at the first
// code that does not fit (the writer's E2BIG in _errno); *written counts the
// bytes of the codes before it.
bool write_codes(generic_iconv_state *st, const unsigned *incs, size_t n, unsigned char *out,
                 size_t room, size_t *written)
{
    const bool expand = st->compose_tab != NULL && st->compose_mode == 1;
    size_t used = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned *codes = &incs[i];
        size_t count = 1;
        if (expand && incs[i] >= COMPOSITE_INC_MIN) {
            const compose_entry *e = find_composite(st, incs[i]);
            if (e == NULL)
                continue;
            assert(e->len <= 4);
            codes = e->seq;
            count = e->len;
        }
        for (size_t j = 0; j < count; j++) {
            int r = write_target_char(st, codes[j], out + used, room - used);
            if (r <= 0) {
                *written = used;
                return false;
            }
            used += (size_t)r;
        }
    }
    *written = used;
    return true;
}

} // namespace

extern "C" {

void generic_output_str(generic_iconv_state *st, const unsigned *incs, size_t len,
                        unsigned char **outbuf, size_t *outbytesleft)
{
    const encoding_desc *to = st->to_enc;
    if (to->save_state)
        to->save_state(st->to_enc_udata);
    const size_t n = len / sizeof(unsigned);
    // A writer writes one code whole or not at all. A run of several (or a
    // composite code) is written into a staging buffer first and copied
    // when all of it fitted, so that nothing of a run that does not fit
    // lands in the output, not even behind the output position.
    const bool several = n > 1 || (n == 1 && incs[0] >= COMPOSITE_INC_MIN);
    unsigned char stage[RUN_STAGE_BYTES];
    unsigned char *const dst = several ? stage : *outbuf;
    const size_t room = several && *outbytesleft > sizeof stage ? sizeof stage : *outbytesleft;
    size_t written = 0;
    if (!write_codes(st, incs, n, dst, room, &written)) {
        assert(room == *outbytesleft); // no run outgrows the staging buffer
        if (to->restore_state)
            to->restore_state(st->to_enc_udata);
        return;
    }
    if (several)
        memcpy(*outbuf, stage, written);
    *outbuf += written;
    *outbytesleft -= written;
}

int incs_to_incs(generic_iconv_state *st, unsigned *out, size_t *out_len, const unsigned *incs,
                 size_t len)
{
    *out_len = 0;
    const size_t n = len / sizeof(unsigned);
    if (n == 0)
        return 1;
    unsigned *pos = out;
    for (size_t i = 0; i < n; i++) {
        int ret_len;
        if (st->direct_conv) {
            ret_len = st->direct_conv(pos, incs[i]);
            assert(ret_len > 0);
            pos++;
        } else {
            unsigned ucs4[GENERIC_UCS4_BUF_UNITS];
            size_t ucs4_len = 0;
            ret_len = st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, incs[i]);
            assert(ret_len > 0);
            ret_len = st->to_enc->ucs4_to_inc(pos, ucs4, ucs4_len);
            assert(ret_len > 0);
            pos += (size_t)ret_len / sizeof(unsigned);
        }
    }
    *out_len = (size_t)(pos - out) * sizeof(unsigned);
    return 1;
}

} // extern "C"

namespace {

// The value of key in the pair's legacy table, 0 when it has none.
unsigned legacy_value(const generic_iconv_state *st, unsigned key)
{
    size_t lo = 0, hi = st->legacy_tab_len;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (st->legacy_tab[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < st->legacy_tab_len && st->legacy_tab[lo].key == key ? st->legacy_tab[lo].value : 0;
}

// Writes held source characters as ordinary text: converted to target codes
// unless both sides are the same encoding. On E2BIG nothing is written.
void write_held(generic_iconv_state *st, const unsigned *codes, size_t n, unsigned char **out,
                size_t *outleft)
{
    if (st->from_enc == st->to_enc) {
        generic_output_str(st, codes, n * sizeof(unsigned), out, outleft);
        return;
    }
    unsigned conv[GENERIC_INC_BUF_UNITS];
    size_t conv_len = 0;
    incs_to_incs(st, conv, &conv_len, codes, n * sizeof(unsigned));
    generic_output_str(st, conv, conv_len, out, outleft);
}

// Writes the held codes of an expanded character, one at a time as they
// fit. Returns false, with E2BIG in _errno, while some are left.
bool write_expand_pending(generic_iconv_state *st, unsigned char **out, size_t *outleft)
{
    while (st->expand_pending_len > 0) {
        generic_output_str(st, st->expand_pending, sizeof(unsigned), out, outleft);
        if (st->_errno == E2BIG)
            return false;
        st->expand_pending_len--;
        memmove(st->expand_pending, st->expand_pending + 1,
                st->expand_pending_len * sizeof(unsigned));
    }
    return true;
}

// Writes the target codes of one character of the input. A character that
// expands into several codes is written as far as they fit, at least its
// first code (else E2BIG, nothing written); the rest is held and written
// before anything else by the next step, the next call or the flush, so that
// a caller with room for one character at a time gets past it. In one-shot
// mode no call follows that could write the rest before the flush, which
// could then fail after the character was counted consumed: there the
// character is written whole or not at all.
void write_char(generic_iconv_state *st, const unsigned *incs, size_t len, unsigned char **out,
                size_t *outleft)
{
    const compose_entry *e = NULL;
    if (st->compose_tab != NULL && st->compose_mode == 1 && len == sizeof(unsigned)
        && incs[0] >= COMPOSITE_INC_MIN && !st->via_iconvstr)
        e = find_composite(st, incs[0]);
    if (e == NULL || e->len < 2) {
        generic_output_str(st, incs, len, out, outleft);
        return;
    }
    assert(st->expand_pending_len == 0 && e->len <= 4);
    generic_output_str(st, e->seq, sizeof(unsigned), out, outleft);
    if (st->_errno == E2BIG)
        return;
    st->expand_pending_len = e->len - 1;
    memcpy(st->expand_pending, e->seq + 1, st->expand_pending_len * sizeof(unsigned));
    if (!write_expand_pending(st, out, outleft))
        st->_errno = 0; // the character is written as far as it goes; the rest waits
}

// =============================================================================
// Replacement
// What becomes of illegal input and of characters without an identical
// counterpart: discarded, replaced by the target's replacement text, hex
// escaped or transliterated, as the flags say.
// =============================================================================

// Builds one hex escape per byte: "NI--" or "IL--" and two uppercase digits,
// every character converted to a target internal code.
void replace_with_hex_string(generic_iconv_state *st, unsigned *incs, size_t *incs_len,
                             const unsigned char *bytes, size_t n, int non_id)
{
    const encoding_desc *to = st->to_enc;
    const unsigned *prefix =
        non_id ? GENERIC_NON_ID_UCS4_REPLACE_PREFIX : GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX;
    assert(n <= HEX_MAX_BYTES);
    unsigned conv_prefix[4];
    int len;
    for (size_t i = 0; i < 4; i++) {
        len = to->ucs4_to_inc(&conv_prefix[i], &prefix[i], sizeof(unsigned));
        assert(len == sizeof(unsigned));
    }
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        memcpy(&incs[k], conv_prefix, sizeof conv_prefix);
        k += 4;
        unsigned digit = (unsigned char)HEX_DIGITS[bytes[i] >> 4];
        len = to->ucs4_to_inc(&incs[k++], &digit, sizeof(unsigned));
        assert(len == sizeof(unsigned));
        digit = (unsigned char)HEX_DIGITS[bytes[i] & 0xF];
        len = to->ucs4_to_inc(&incs[k++], &digit, sizeof(unsigned));
        assert(len == sizeof(unsigned));
    }
    *incs_len = k * sizeof(unsigned);
}

// The bytes a hex replacement escapes: a saved raw copy when there is one,
// otherwise the character's input bytes.
void hex_replace_char(generic_iconv_state *st, unsigned *incs, size_t *incs_len,
                      const unsigned char *in, size_t consumed, int non_id)
{
    if (st->raw_len > 0)
        replace_with_hex_string(st, incs, incs_len, st->raw_bytes, st->raw_len, non_id);
    else
        replace_with_hex_string(st, incs, incs_len, in, consumed, non_id);
}

// The illegal-input policy. Returns true when a flag dealt with the
// character (buffer filled, possibly empty, and no error pending).
bool handle_illegal(generic_iconv_state *st, unsigned *incs, size_t *incs_len,
                    const unsigned char *in, size_t consumed)
{
    *incs_len = 0;
    if (st->flags & ILLEGAL_DISCARD) {
        st->_errno = 0;
        return true;
    }
    if (st->flags & REPLACE_INVALID) {
        const encoding_desc *to = st->to_enc;
        size_t n = to->non_id_chars_len / sizeof(unsigned);
        for (size_t i = 0; i < n; i++)
            to->ucs4_to_inc(&incs[i], &to->non_id_chars[i], sizeof(unsigned));
        *incs_len = n * sizeof(unsigned);
        st->_errno = 0;
        return true;
    }
    if (st->flags & ILLEGAL_REPLACE_HEX) {
        hex_replace_char(st, incs, incs_len, in, consumed, 0);
        st->_errno = 0;
        return true;
    }
    return false;
}

// Converts a transliteration, one target code per call of ucs4_to_inc.
// Returns false when a code point has no counterpart in the target.
bool convert_translit(generic_iconv_state *st, unsigned *incs, size_t *incs_len, const unsigned *tr,
                      size_t tr_len)
{
    size_t pos = 0, remaining = tr_len, slot = 0;
    while (remaining != 0) {
        int r = st->to_enc->ucs4_to_inc(&incs[slot], &tr[pos / sizeof(unsigned)], remaining);
        if (r <= 0 || (size_t)r > remaining)
            return false;
        pos += (size_t)r & ~(sizeof(unsigned) - 1);
        remaining -= (size_t)r;
        slot++;
    }
    *incs_len = slot * sizeof(unsigned);
    return true;
}

// A character without an identical counterpart: counted, then discarded,
// hex-escaped, transliterated or replaced by the target's replacement text.
int process_non_identical(generic_iconv_state *st, unsigned *incs, size_t *incs_len,
                          const unsigned char *in, size_t consumed, const unsigned *ucs4,
                          size_t ucs4_len)
{
    *incs_len = 0;
    st->non_identical_count += (unsigned)consumed;
    if (st->flags & NON_ID_DISCARD)
        return 1;
    if (st->flags & NON_ID_REPLACE_HEX) {
        hex_replace_char(st, incs, incs_len, in, consumed, 1);
        return 1;
    }
    if ((st->flags & NON_ID_TRANSLITERATE) && st->translit_fn != NULL && ucs4_len != 0) {
        unsigned tr[TRANSLIT_BUF_UNITS];
        // Preset out of range: a library that reports success without a
        // length gets the fallback, not an undefined count.
        size_t tr_len = (size_t)-1;
        if (st->translit_fn(tr, &tr_len, ucs4, ucs4_len) != 0
            // A length beyond the buffer or not in whole code points would
            // make us read past the buffer: treated as no transliteration.
            && tr_len <= TRANSLIT_BUF_BYTES && tr_len % sizeof(unsigned) == 0) {
            if (tr_len == 0)
                return 1;
            if (convert_translit(st, incs, incs_len, tr, tr_len))
                return 1;
        }
    }
    const encoding_desc *to = st->to_enc;
    memcpy(incs, to->non_id_chars, to->non_id_chars_len);
    *incs_len = to->non_id_chars_len;
    return 0;
}

// =============================================================================
// Hex restoration
// With a restore flag set, an escape IL--XX or NI--XX in the input becomes
// the byte XX; the characters of an escape still undecided at the end of a
// call are held for the next one.
// =============================================================================

enum hex_outcome {
    HEX_RESTORED, // a byte was restored and written
    HEX_HELD,     // the input ended inside a possible escape
    HEX_NONE,     // no escape here; read the character in the ordinary way
    HEX_FAILED,   // the call fails: E2BIG, or EINVAL inside a possible escape
};

// Value of the byte a complete escape names.
unsigned toDecml(const generic_iconv_state *st)
{
    int i0 = st->from_enc->ascii_hex_to_int(st->hex_pending[4]);
    int i1 = st->from_enc->ascii_hex_to_int(st->hex_pending[5]);
    assert(i0 != -1 && i1 != -1);
    return (unsigned)(i0 * 16 + i1);
}

// Whether c can stand at place n of an escape that begins with first: one
// of the prefix characters of a restore bit that is set, then two digits.
bool escape_char_fits(const generic_iconv_state *st, unsigned first, int n, unsigned c)
{
    const encoding_desc *from = st->from_enc;
    const unsigned *prefix = NULL;
    if ((st->flags & NON_ID_RESTORE_HEX) && first == from->non_id_prefix[0])
        prefix = from->non_id_prefix;
    if ((st->flags & ILLEGAL_RESTORE_HEX) && first == from->illegal_prefix[0])
        prefix = from->illegal_prefix;
    if (prefix == NULL)
        return false;
    return n < 4 ? c == prefix[n] : from->ascii_hex_to_int(c) != -1;
}

// The hex escape recognizer, run where the loop begins a character. pos and
// rem are the loop's working copies; ip and ileft the caller's input.
//
// Characters held from an earlier call are matched as if they still stood
// in front of the input, so that a text cut between calls gives what it
// gives in one call: when no escape begins at the first held character, that
// one is text and the next attempt begins at the second. The held characters
// that turn out to be text are written as one run before anything else, all
// or nothing. An incomplete character inside a possible escape (outside
// one-shot mode) keeps the characters read so far held and ends the call
// with EINVAL in front of it, as an incomplete character does anywhere.
hex_outcome recognize_hex(generic_iconv_state *st, const unsigned char **pos, size_t *rem,
                          const unsigned char **ip, size_t *ileft, unsigned char **op,
                          size_t *oleft)
{
    const encoding_desc *from = st->from_enc;
    const int held_at_entry = st->hex_pending_len;
    unsigned held_copy[6];
    memcpy(held_copy, st->hex_pending, sizeof held_copy);
    unsigned text[6]; // held characters that are text after all
    size_t ntext = 0;
    hex_outcome outcome;

    for (;;) {
        const int held = st->hex_pending_len;
        int n = 0;
        bool fits = true;
        while (n < held && fits) {
            fits = escape_char_fits(st, st->hex_pending[0], n, st->hex_pending[n]);
            n += fits;
        }
        bool incomplete = false;
        while (fits && n < 6 && *rem > 0) {
            unsigned inc = NO_CHAR_INC;
            size_t used = read_source_char(st, *pos, *rem, &inc);
            st->hex_pending[n] = inc;
            if (st->_errno == EINVAL && !st->via_iconvstr) {
                incomplete = true;
                break;
            }
            fits = st->_errno == 0 && used != 0 && escape_char_fits(st, st->hex_pending[0], n, inc);
            if (fits) {
                *pos += used;
                *rem -= used;
                n++;
            }
        }
        if (incomplete) {
            st->hex_pending_len = n;
            outcome = HEX_FAILED;
            break;
        }
        if (fits) {
            st->hex_pending_len = n;
            if (n == 6) {
                outcome = HEX_RESTORED;
            } else {
                // Fewer than six characters only when the input is exhausted.
                size_t src_len = *rem;
                assert(src_len == 0);
                outcome = HEX_HELD;
            }
            break;
        }
        // No escape begins at the first held character, or here.
        st->_errno = 0;
        if (from->restore_state)
            from->restore_state(st->from_enc_udata);
        *pos = *ip;
        *rem = *ileft;
        if (held == 0) {
            st->hex_pending_len = 0;
            outcome = HEX_NONE;
            break;
        }
        text[ntext++] = st->hex_pending[0];
        memmove(st->hex_pending, st->hex_pending + 1, (size_t)(held - 1) * sizeof(unsigned));
        st->hex_pending_len = held - 1;
    }

    if (ntext > 0) {
        // The restored byte must fit after the text, or nothing is written:
        // the text gets the room less the byte's.
        const size_t reserved = outcome == HEX_RESTORED ? 1 : 0;
        assert(*oleft >= reserved);
        size_t text_room = *oleft - reserved;
        write_held(st, text, ntext, op, &text_room);
        *oleft = text_room + reserved;
        if (st->_errno == E2BIG) {
            // Nothing of this character happened: all stays held as it was.
            memcpy(st->hex_pending, held_copy, sizeof held_copy);
            st->hex_pending_len = held_at_entry;
            return HEX_FAILED;
        }
    }

    switch (outcome) {
    case HEX_RESTORED:
        assert(*oleft > 0);
        **op = (unsigned char)toDecml(st);
        (*op)++;
        (*oleft)--;
        st->hex_restored = 1;
        st->hex_pending_len = 0;
        *ip = *pos;
        *ileft = *rem;
        break;
    case HEX_HELD:
        *ip = *pos;
        *ileft = 0;
        break;
    case HEX_FAILED:
        // EINVAL: the held characters are consumed, the incomplete one is
        // not; a later failure of this call rolls back to here.
        *ip = *pos;
        *ileft = *rem;
        if (from->save_state)
            from->save_state(st->from_enc_udata);
        st->_errno = EINVAL;
        break;
    case HEX_NONE:
        break;
    }
    return outcome;
}

// =============================================================================
// Flush and reset
// =============================================================================

// A flush or reset call: writes what is held and the target's reset
// sequence when an output buffer is given, then resets both encodings.
// Without one, what is held stays held for a later flush.
size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft)
{
    st->_errno = 0;
    if (outbuf != NULL && *outbuf != NULL) {
        assert(outbytesleft != NULL);
        unsigned char *op = (unsigned char *)*outbuf;
        size_t oleft = *outbytesleft;
        if (st->from_enc->restore_state)
            st->from_enc->restore_state(st->from_enc_udata);
        if (st->expand_pending_len > 0) {
            const bool done = write_expand_pending(st, &op, &oleft);
            *outbuf = (char *)op;
            *outbytesleft = oleft;
            if (!done) {
                errno = E2BIG;
                return (size_t)-1;
            }
        }
        if (st->hex_pending_len > 0) {
            write_held(st, st->hex_pending, (size_t)st->hex_pending_len, &op, &oleft);
            if (st->_errno == E2BIG) {
                errno = E2BIG;
                return (size_t)-1;
            }
            st->hex_pending_len = 0;
            *outbuf = (char *)op;
            *outbytesleft = oleft;
        }
        if (st->compose_pending_len > 0) {
            assert(st->from_enc != st->to_enc);
            write_held(st, st->compose_pending, st->compose_pending_len, &op, &oleft);
            if (st->_errno == E2BIG) {
                errno = E2BIG;
                return (size_t)-1;
            }
            st->compose_pending_len = 0;
            *outbuf = (char *)op;
            *outbytesleft = oleft;
        }
        if (st->to_enc->output_reset) {
            int r = st->to_enc->output_reset(st, op, oleft);
            if (st->_errno == E2BIG) {
                errno = E2BIG;
                return (size_t)-1;
            }
            if (r > 0) {
                op += r;
                oleft -= (size_t)r;
            }
            *outbuf = (char *)op;
            *outbytesleft = oleft;
        }
    }
    st->_errno = 0;
    if (st->from_enc->init_udata)
        st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata)
        st->to_enc->init_udata(&st->to_enc_udata);
    return 0;
}

} // namespace

// =============================================================================
// Open and close
// =============================================================================

extern "C" {

int _generic_iconv_open(generic_iconv_state *st)
{
    assert(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    assert(!st->from_wchar || !st->to_wchar);
    // The assertion texts are part of the diagnostics callers see.
    // clang-format off
    assert(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    assert(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);
    // clang-format on

    int success = 1;
    if (st->from_enc->init_udata)
        success = st->from_enc->init_udata(&st->from_enc_udata) > 0 ? 1 : 0;
    if (st->to_enc->init_udata && success)
        success = st->to_enc->init_udata(&st->to_enc_udata) > 0 ? 1 : 0;

    // The library is optional and its outcome never changes errno: a failed
    // initialisation keeps the error it set.
    const int saved_errno = errno;
    st->translit_lib = dlopen(TRANSLIT_LIB_PATH, RTLD_LAZY);
    if (st->translit_lib != NULL)
        st->translit_fn = (translit_fn_t)dlsym(st->translit_lib, TRANSLIT_FN_NAME);
    errno = saved_errno;
    return success;
}

void _generic_iconv_close(generic_iconv_state *st)
{
    assert(st != NULL);
    if (st->from_enc_udata != NULL) {
        free(st->from_enc_udata);
        st->from_enc_udata = NULL;
    }
    if (st->to_enc_udata != NULL) {
        free(st->to_enc_udata);
        st->to_enc_udata = NULL;
    }
    if (st->translit_lib != NULL) {
        const int saved_errno = errno;
        dlclose(st->translit_lib);
        errno = saved_errno;
    }
}

// =============================================================================
// The conversion loop
// One call of _generic_iconv: runs through the run converter where nothing
// needs per-character work, otherwise one character per step: read (hex
// restoration and composition first), convert, replace, write.
// =============================================================================

size_t _generic_iconv(generic_iconv_state *st, const char **inbuf, size_t *inbytesleft,
                      char **outbuf, size_t *outbytesleft)
{
    if (st == NULL) {
        errno = EBADF;
        return (size_t)-1;
    }
    if (inbuf == NULL || *inbuf == NULL)
        return generic_iconv_reset(st, outbuf, outbytesleft);
    assert(inbytesleft != NULL && outbuf != NULL && outbytesleft != NULL);

    st->non_identical_count = 0;
    st->_errno = 0;
    errno = 0;

    const encoding_desc *const from = st->from_enc;
    const encoding_desc *const to = st->to_enc;
    const unsigned char *ip = (const unsigned char *)*inbuf;
    size_t ileft = *inbytesleft;
    unsigned char *op = (unsigned char *)*outbuf;
    size_t oleft = *outbytesleft;
    // Composition characters held from an earlier call that the current
    // character's step took over; put back if the character is not consumed.
    unsigned compose_saved[4];
    unsigned compose_saved_len = 0;

    unsigned incs[GENERIC_INC_BUF_UNITS];
    unsigned ucs4[GENERIC_UCS4_BUF_UNITS];

    // Neither the bound descriptors nor the flags change during a call, so
    // what they select is decided once here rather than per character.
    const bool restore_hex = (st->flags & RESTORE_HEX_FLAGS) != 0;
    const bool compose_read = st->compose_tab != NULL && st->compose_mode == 0;
    const bool compose_expand = st->compose_tab != NULL && st->compose_mode == 1;
    // A character of one target code is written by a single writer call
    // when no composite code can need expanding and the target keeps no
    // state to snapshot: the same all-or-nothing outcome as the full path.
    const bool single_write = to->save_state == NULL && to->restore_state == NULL
                              && !(st->compose_tab != NULL && st->compose_mode == 1);
    // The legacy code points, when the setting is on: read from the source
    // (mode 0) or written for source codes (mode 1).
    const bool legacy_on = st->legacy_on && st->legacy_tab != NULL;
    const bool legacy_read = legacy_on && st->legacy_mode == 0;
    const bool legacy_written = legacy_on && st->legacy_mode == 1;

    // Runs of plain characters go through the binding's run converter, when
    // it registered one, while nothing of the per-character work below can
    // act on them (run_converter.h). With a restore flag set, a character can
    // begin an escape only when it is the first character of an active
    // prefix: runs stop in front of those.
    const generic_run_fn run = st->run_converter;
    // In expansion mode a run converter writes no composite code (it stops
    // in front of a character that has one). In reading mode it runs only
    // when its binding says it stops in front of every character that
    // begins a sequence, and only while no character of one is held
    // (checked per character below).
    const bool use_run = run != NULL && (!compose_read || st->run_stops_at_sequences)
                         && !st->from_wchar && !st->to_wchar && st->direct_conv == NULL
                         && from->save_state == NULL && from->restore_state == NULL
                         && to->save_state == NULL && to->restore_state == NULL
                         && !legacy_on; // run converters know no legacy code points
    const unsigned stop1 =
        (st->flags & ILLEGAL_RESTORE_HEX) ? from->illegal_prefix[0] : NO_CHAR_INC;
    const unsigned stop2 = (st->flags & NON_ID_RESTORE_HEX) ? from->non_id_prefix[0] : NO_CHAR_INC;

    while (ileft > 0 && oleft > 0) {
        if (st->expand_pending_len > 0) {
            // The rest of an expanded character comes before anything else;
            // the failure rolls the source back to here, past that character.
            if (!write_expand_pending(st, &op, &oleft)) {
                if (from->save_state)
                    from->save_state(st->from_enc_udata);
                goto end;
            }
            if (oleft == 0)
                break;
        }
        if (use_run && st->hex_pending_len == 0 && st->raw_len == 0
            && !(compose_read && st->compose_pending_len > 0)) {
            run(st, &ip, &ileft, &op, &oleft, stop1, stop2);
            if (ileft == 0 || oleft == 0)
                break;
        }
        const unsigned char *pos = ip;
        size_t rem = ileft;
        unsigned inc = NO_CHAR_INC;
        size_t incs_len = 0;
        size_t ucs4_len = 0;
        size_t consumed;
        compose_saved_len = 0;

        if (from->save_state)
            from->save_state(st->from_enc_udata);

        // Within one call an escape is never looked for while a composition
        // sequence is open, so neither is it while one is held from an
        // earlier call: the sequence is resolved first.
        if (restore_hex && !(compose_read && st->compose_pending_len > 0)) {
            hex_outcome h = recognize_hex(st, &pos, &rem, &ip, &ileft, &op, &oleft);
            if (h == HEX_RESTORED)
                continue;
            if (h == HEX_HELD || h == HEX_FAILED)
                break;
        }

        if (compose_read) {
            const unsigned held = st->compose_pending_len;
            memcpy(compose_saved, st->compose_pending, sizeof compose_saved);
            compose_outcome outcome;
            consumed = generic_read_compose_char(st, pos, rem, &inc, &outcome);
            if (held > 0 && outcome == COMPOSE_FULL) {
                compose_saved_len = held;
            } else if (held > 0 && outcome != COMPOSE_HELD
                       && !(outcome == COMPOSE_FIRST_READ && st->_errno == EINVAL
                            && !st->via_iconvstr)) {
                // The step ended a sequence begun in an earlier call without
                // completing it: write those characters out first, as a flush
                // would, then begin this character afresh. (An incomplete
                // character ends the call instead, with what is held kept.)
                st->_errno = 0;
                st->compose_pending_len = 0;
                write_held(st, compose_saved, held, &op, &oleft);
                if (st->_errno == E2BIG) {
                    memcpy(st->compose_pending, compose_saved, sizeof compose_saved);
                    st->compose_pending_len = held;
                    goto end;
                }
                if (from->restore_state)
                    from->restore_state(st->from_enc_udata);
                continue;
            }
        } else {
            consumed = read_source_char(st, pos, rem, &inc);
        }

        if (st->_errno != 0) {
            const bool incomplete = st->_errno == EINVAL;
            if (st->_errno != EILSEQ && !(incomplete && st->via_iconvstr))
                goto end;
            if (!handle_illegal(st, incs, &incs_len, pos, consumed))
                goto end;
            if (incomplete)
                assert(st->via_iconvstr);
            generic_output_str(st, incs, incs_len, &op, &oleft);
            if (st->_errno == E2BIG)
                goto end;
            if (incomplete)
                consumed = ileft; // the whole incomplete tail
            goto consume;
        }

        if (inc == 0) {
            if (st->via_iconvstr) {
                if (!(st->flags & IGNORE_NULL))
                    goto end; // a NUL ends a one-shot conversion, unconsumed
            } else {
                incs[0] = 0;
                incs_len = sizeof(unsigned);
            }
            goto write;
        }
        if (inc == NO_CHAR_INC)
            goto consume;

        if (from == to) {
            incs[0] = inc;
            incs_len = sizeof(unsigned);
        } else if (st->direct_conv) {
            int r = st->direct_conv(incs, inc);
            if (r == -1) {
                if (!handle_illegal(st, incs, &incs_len, pos, consumed)) {
                    st->_errno = EILSEQ;
                    goto end;
                }
            } else if (r == 0) {
                if (from->inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0)
                    ucs4_len = 0;
                process_non_identical(st, incs, &incs_len, pos, consumed, ucs4, ucs4_len);
            } else {
                incs_len = sizeof(unsigned);
            }
        } else {
            // A composite code stands for a sequence of the composition
            // table; only the table and the encoding with such codes know
            // it, so it never travels the other side's UCS-4 step as if it
            // were a code point: one the composition reader read goes to
            // the target's mapping as it is, one the source maps to
            // (expansion mode) to the output step, which writes its
            // sequence.
            const bool composite_read = compose_read && inc >= COMPOSITE_INC_MIN;
            // A source code with a legacy code point is written as that code
            // point (mode 1), a legacy code point of the source is read as
            // its target code (mode 0): neither takes the usual mapping.
            const unsigned legacy_out = legacy_written ? legacy_value(st, inc) : 0;
            unsigned legacy_in = 0;
            if (composite_read || legacy_out != 0) {
                ucs4[0] = composite_read ? inc : legacy_out;
                ucs4_len = sizeof(unsigned);
            }
            if (!composite_read && legacy_out == 0
                && from->inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) {
                if (!handle_illegal(st, incs, &incs_len, pos, consumed)) {
                    st->_errno = EILSEQ;
                    goto end;
                }
            } else if (compose_expand && ucs4[0] >= COMPOSITE_INC_MIN) {
                incs[0] = ucs4[0];
                incs_len = sizeof(unsigned);
            } else if (legacy_read && !composite_read && ucs4_len == sizeof(unsigned)
                       && (legacy_in = legacy_value(st, ucs4[0])) != 0) {
                incs[0] = legacy_in;
                incs_len = sizeof(unsigned);
            } else {
                int r = to->ucs4_to_inc(incs, ucs4, ucs4_len);
                if (r > 0)
                    incs_len = (size_t)r;
                else // a composite code is no code point to transliterate
                    process_non_identical(st, incs, &incs_len, pos, consumed, ucs4,
                                          composite_read ? 0 : ucs4_len);
            }
        }

    write:
        if (single_write && incs_len == sizeof(unsigned)) {
            int w = write_target_char(st, incs[0], op, oleft);
            if (w <= 0)
                goto end; // E2BIG, nothing written
            op += w;
            oleft -= (size_t)w;
        } else {
            write_char(st, incs, incs_len, &op, &oleft);
            if (st->_errno == E2BIG)
                goto end;
        }
    consume:
        st->raw_len = 0;
        ip += consumed;
        ileft -= consumed;
        compose_saved_len = 0;
    }

end:
    if (st->_errno != 0) {
        if (from->restore_state)
            from->restore_state(st->from_enc_udata);
        if (compose_saved_len > 0) {
            memcpy(st->compose_pending, compose_saved, sizeof compose_saved);
            st->compose_pending_len = compose_saved_len;
        }
    }
    *inbuf = (const char *)ip;
    *inbytesleft = ileft;
    *outbuf = (char *)op;
    *outbytesleft = oleft;
    if (st->_errno == 0) {
        if (ileft > 0 && oleft == 0)
            st->_errno = E2BIG;
        else
            return st->non_identical_count;
    }
    errno = st->_errno;
    return (size_t)-1;
}

} // extern "C"
