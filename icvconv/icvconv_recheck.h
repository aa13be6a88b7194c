// Going through a piece of input again, one character at a time, where the
// tool itself must act on a character the module only counted (stop at
// it, escape the bytes it had in the input file, count it).
//
// A module writes its "?" for a character without a counterpart and only
// counts it; a piece whose call counted one, or failed after converting
// part of it, is converted again one character at a time from the state
// the descriptor had before the piece. That state is known: after every
// piece a flush into no room at all tells whether the descriptor holds
// anything (a partly read hex escape or composition sequence fails to fit,
// an empty state flushes), and the input since it last held nothing is
// kept, so that a flushed descriptor fed that input again is where the
// piece began. Pieces end on character boundaries, so that no piece fails
// on an incomplete character at its end.
#ifndef FRAMEWORK_ICVCONV_RECHECK_H
#define FRAMEWORK_ICVCONV_RECHECK_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "icvconv/icvconv_codeset.h"
#include "libicv/icv.h"

namespace icvconv {

// Generous bound on the module's output bytes per input byte: hex escapes
// of a character's bytes, a transliteration of up to eleven characters, an
// escape of six UCS-4 characters per byte.
inline constexpr size_t OUT_PER_BYTE = 24;

// The module's descriptor, its output not yet passed on, and what is known
// of its state.
struct ModuleStage {
    icv_t cd = reinterpret_cast<icv_t>(-1);
    // The codeset the module reads; for one with a mark (UTF-16), in the
    // byte order the current text's mark settled (see begin_text).
    Codeset reads;
    // The module reads a codeset with a mark: a reset forgets the byte
    // order, so the mark of that order is fed again after each one.
    bool marked = false;
    std::vector<char> out;
    size_t outlen = 0;
    // Input since the descriptor last held nothing (while tracked), to
    // bring a fresh state back to where it was.
    std::vector<char> since_clean;
    bool track = false;
    std::vector<char> scratch;
};

// A character found by going through a piece one character at a time.
struct Found {
    enum Kind { none, unmapped, unencodable, illegal, incomplete } kind = none;
    size_t pos = 0, len = 0; // in the piece
    // Where the input the descriptor held before the character began: in
    // the piece, before it (the piece began in a state that held
    // something), or nowhere.
    static constexpr size_t NONE = SIZE_MAX, BEFORE = SIZE_MAX - 1;
    size_t held_from = NONE;
};

// At the start of a text, p[0..len) its first bytes (at least two, or all
// of a shorter text): where the module reads UTF-16 with a mark, settles
// the byte order as the module does (FE FF big-endian, else
// little-endian), for finding character ends and naming characters.
void begin_text(ModuleStage &m, const char *p, size_t len);

// After the descriptor was reset: where it reads UTF-16 with a mark, feeds
// it the mark of the text's byte order again, so that the rest of the text
// is read in that order.
void resettle(ModuleStage &m);

// Room for at least n more bytes of module output.
void out_room(ModuleStage &m, size_t n);

// A flush into no room: true exactly when the descriptor holds something
// it would have to write; else it has reset a state that held nothing.
bool held_state(ModuleStage &m);

// After a piece converted: keeps its input while the descriptor holds
// something, forgets the kept input once it holds nothing.
void note_state(ModuleStage &m, const char *piece, size_t len);

// Goes through p[0..len) one character at a time, writing the output as the
// whole piece would have; restore: the piece begins in the state the kept
// input gives, which the descriptor is brought back to first. Stops at the
// first character without a counterpart (unless count is given: then it is
// counted there and the module's replacement stays), invalid character or
// incomplete tail, with the output up to it written; or, when stop_at_out
// is not SIZE_MAX, at the character whose output covers byte stop_at_out
// of the piece's output (for the C library's encoding after the module).
Found one_at_a_time(ModuleStage &m, const char *p, size_t len, size_t stop_at_out, bool restore,
                    unsigned long long *count);

// The character found at f.pos was consumed with what the descriptor held
// before it (a letter waiting for its mark): the descriptor is brought back
// to where that input began, fed it again and flushed, so that its code is
// written as the whole text would have written it before the character.
void write_held(ModuleStage &m, const char *piece, const Found &f);

// Writes what the descriptor holds into the output, and resets it.
void write_state(ModuleStage &m);

// Hands prefix and two hex digits per byte of p[0..n) to the module as
// characters of the codeset it reads, with the restore bits off so that the
// escape is written, not turned back. The tool's own escapes of a decoded
// input's bytes, as the module writes escapes.
bool module_escapes(ModuleStage &m, const char *prefix, const unsigned char *p, size_t n);

} // namespace icvconv

#endif
