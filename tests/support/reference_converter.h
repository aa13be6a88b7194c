// A plain reference converter for differential tests and fuzz targets: a
// module's observable behaviour written out directly, one character at a
// time, with no index, no fast path and no shared code with the engine.
//
// The conversion rules (flags, hex escapes and their restoration, held
// characters, sequences read as one character, transliteration, one-shot
// conversion) are the engine's and do not depend on the codesets; what a
// codeset pair adds is how a source character is read and how a character
// is written in the target, given as a Codesets. make_pair() builds the
// Codesets of a module pair from its name ("FROM%TO"), with the encodings
// written from their standard definitions and Big5-HKSCS mapped through
// tables the caller reads from the modules' exports (the data under test
// elsewhere).
#ifndef ICV_REFERENCE_CONVERTER_H
#define ICV_REFERENCE_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace icvref {

// "transliterate" of the transliteration library.
using translit_fn = int (*)(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len);

// A code point that yields no character (a byte-order mark).
constexpr uint32_t kNoChar = 0xFFFFFFFFu;

// What a descriptor remembers of its codesets between characters: the byte
// order of UTF-16 input once its first two bytes have decided it, and
// whether UTF-16 output has had its byte-order mark.
struct codeset_state {
    int read_order = 0; // 0 undecided, 1 big-endian, 2 little-endian
    bool mark_written = false;
};

// The two codesets of a pair, as the reference converter sees them.
class Codesets {
  public:
    enum class read_result { ok, illegal, incomplete };
    virtual ~Codesets() = default;
    // Reads the source character at p (left > 0 bytes). ok: *cp is its code
    // point (kNoChar for one that yields no character), *len its bytes;
    // illegal: *len is the number of bytes refused (and hex-escaped);
    // incomplete: the bytes left may begin a character but do not hold one.
    virtual read_result read(const unsigned char *p, size_t left, uint32_t *cp, size_t *len,
                             codeset_state &st) const = 0;
    // Appends the target bytes of cp; false (and nothing appended) when the
    // target has no identical counterpart.
    virtual bool write(uint32_t cp, std::vector<unsigned char> &out, codeset_state &st) const = 0;
    // Sequences of two source characters that the target writes as one:
    // whether cp begins one, and the value that first and second make
    // together (kNoChar when they make none).
    virtual bool begins_sequence(uint32_t) const { return false; }
    virtual uint32_t sequence(uint32_t, uint32_t) const { return kNoChar; }
    // A source character that the target writes as two code points: those.
    virtual bool expansion(uint32_t, uint32_t *, uint32_t *) const { return false; }

    // The same with a fresh state, for callers that look at one character
    // (where characters begin, what was refused).
    read_result read(const unsigned char *p, size_t left, uint32_t *cp, size_t *len) const
    {
        codeset_state st;
        return read(p, left, cp, len, st);
    }
};

// The mapping data of a Big5-HKSCS edition, from the exported tables.
struct Big5Edition {
    // Code to code point, as decoding gives it (for a code that stands for
    // two code points, a value of its own, a key of sequences).
    std::map<uint32_t, uint32_t> decode;
    // Such a value and the two code points it stands for.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sequences;
    // Code point to code of the designed table, which encoding keeps as it
    // is; empty for an edition without one.
    std::map<uint32_t, uint32_t> designed;
};

// The Codesets of the module pair "FROM%TO", or null for a name it does
// not know. Unicode forms: UCS-4BE, UCS-4LE, UTF-8, UTF-16BE, UTF-16LE,
// UTF-16 (input: a byte-order mark first decides the byte order, none
// means little-endian, as the C library reads it; output: a mark, then
// little-endian, as the C library writes it). BIG5-HKSCS<year>: the
// edition's data. UCS-4BE to the designed table's edition writes that
// table alone ("designed"); every other pair to Big5-HKSCS writes the
// whole edition and reads the sequences as one character.
std::unique_ptr<Codesets> make_pair(const std::string &from, const std::string &to,
                                    const Big5Edition &edition, bool designed);

// One conversion descriptor. Results follow the module's entry points: a
// size, (size_t)-1 on failure with the error in err (the C library's errno is
// not touched). err_set tells whether the call would have written errno:
// successful flushes leave it as it was.
class Converter {
  public:
    Converter(const Codesets &cs, unsigned flags, translit_fn tr);

    void set_flags(unsigned f) { flags_ = f; }
    unsigned flags() const { return flags_; }
    void set_one_shot(bool on) { one_shot_ = on; }

    // A conversion call with input; in may be a pointer to a null pointer
    // only through flush().
    size_t convert(const char **in, size_t *inleft, char **out, size_t *outleft);
    // A flush or reset call: out null, or *out null, means no output buffer.
    size_t flush(char **out, size_t *outleft);

    int err() const { return err_; }
    bool err_set() const { return err_set_; }
    size_t held() const { return hex_pending_.size() + (letter_ != kNoChar) + (rest_ != kNoChar); }

  private:
    enum class hex_outcome { restored, held, none, failed, incomplete };
    using bytes = std::vector<unsigned char>;

    size_t read_char(const unsigned char *p, size_t left, uint32_t *inc);
    void put(bytes &buf, uint32_t ascii);
    bool write_run(const bytes &b, char **out, size_t *outleft);
    bool illegal_policy(bytes &buf, const unsigned char *p, size_t n);
    void non_identical(bytes &buf, const unsigned char *p, size_t n, uint32_t cp);
    void character(bytes &buf, const unsigned char *p, size_t n, uint32_t cp);
    bool write_char(bytes &buf, const unsigned char *p, size_t n, uint32_t cp, char **out,
                    size_t *outleft);
    bool write_rest(char **out, size_t *outleft);
    bool escape_fits(uint32_t first, size_t n, uint32_t c) const;
    void hex_escape(bytes &buf, const char *prefix, const unsigned char *p, size_t n);
    hex_outcome recognize(const unsigned char *&pos, size_t &rem, const char **in, size_t *inleft,
                          char **out, size_t *outleft);
    size_t fail(int e);

    const Codesets &cs_;
    unsigned flags_;
    translit_fn tr_;
    bool one_shot_ = false;
    int err_ = 0;
    bool err_set_ = false;
    uint32_t non_identical_ = 0;
    std::vector<uint32_t> hex_pending_; // held escape characters (code points)
    uint32_t letter_ = kNoChar;         // held first character of a sequence
    bytes letter_bytes_;                // its source bytes
    uint32_t rest_ = kNoChar;           // second code point of a character written in part
    codeset_state st_;                  // as of the last character written
    codeset_state work_;                // while a character is being written
    bytes buf_;                         // a character's bytes, kept between calls for its room
};

// One-shot conversion of a whole string, as _icv_iconvstr does it. *err
// holds the caller's errno on entry and receives the errno that the call
// leaves.
size_t iconvstr(const Codesets &cs, const char *in, size_t *inlen, char *out, size_t *outlen,
                int flags, int *err);

} // namespace icvref

#endif
