// A plain reference converter for differential tests and fuzz targets: a
// module's observable behaviour written out directly, one character at a
// time, with no index, no fast path and no shared code with the engine.
//
// The conversion rules (flags, hex escapes and their restoration, held
// characters, transliteration, one-shot conversion) are the engine's and do
// not depend on the codesets; what a codeset pair adds is how a source
// character is read and how a character is written in the target, given as
// a Codesets. Ucs4beToBig5hk is the one of UCS-4BE%BIG5-HKSCS2004; another
// pair derives its own and reuses Converter and iconvstr as they are.
#ifndef ICV_REFERENCE_CONVERTER_H
#define ICV_REFERENCE_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace icvref {

// "transliterate" of the transliteration library.
using translit_fn = int (*)(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len);

// A code point that yields no character (a byte-order mark).
constexpr uint32_t kNoChar = 0xFFFFFFFFu;

// The two codesets of a pair, as the reference converter sees them.
class Codesets {
  public:
    enum class read_result { ok, illegal, incomplete };
    virtual ~Codesets() = default;
    // Reads the source character at p (left > 0 bytes). ok: *cp is its code
    // point (kNoChar for one that yields no character), *len its bytes;
    // illegal: *len is the number of bytes refused (and hex-escaped);
    // incomplete: the bytes left may begin a character but do not hold one.
    virtual read_result read(const unsigned char *p, size_t left, uint32_t *cp,
                             size_t *len) const = 0;
    // Appends the target bytes of cp; false (and nothing appended) when the
    // target has no identical counterpart.
    virtual bool write(uint32_t cp, std::vector<unsigned char> &out) const = 0;
};

// UCS-4BE to BIG5-HKSCS2004: four bytes per source character; U+FEFF yields
// no character; surrogates, U+FFFE, U+FFFF and values with the top bit set
// are refused. ASCII is its own code; everything else maps through the
// module's exported unicode_big5hk_tab (the data under test elsewhere),
// looked up in a std::map.
class Ucs4beToBig5hk : public Codesets {
  public:
    struct entry {
        unsigned ucs4;
        unsigned big5;
    };
    Ucs4beToBig5hk(const entry *tab, size_t len);
    read_result read(const unsigned char *p, size_t left, uint32_t *cp, size_t *len) const override;
    bool write(uint32_t cp, std::vector<unsigned char> &out) const override;

  private:
    std::map<uint32_t, uint32_t> map_;
};

// BIG5-HKSCS2004 (whole edition) to UCS-4BE or to UTF-8, by the decoding
// modules' byte rules: 00-7F single bytes, 80 and FF illegal, a lead byte
// (81-FE) before a byte that is no trail byte illegal alone, a pair the
// edition does not assign illegal as two bytes, a lead byte at the end
// incomplete. Codes map through the module's exported big5hk_decode_tab,
// looked up in a std::map; a composite code is written as the two code
// points of its entry of big5hk_compose_tab.
class Big5hkDecoding : public Codesets {
  public:
    struct entry {
        unsigned big5;
        unsigned ucs4;
    };
    struct sequence {
        unsigned inc, first, second;
    };
    Big5hkDecoding(const entry *tab, size_t len, const sequence *seqs, size_t nseqs, bool utf8);
    read_result read(const unsigned char *p, size_t left, uint32_t *cp, size_t *len) const override;
    bool write(uint32_t cp, std::vector<unsigned char> &out) const override;

  private:
    void put(uint32_t c, std::vector<unsigned char> &out) const;
    bool utf8_;
    std::map<uint32_t, uint32_t> map_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> seqs_;
};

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
    size_t held() const { return hex_pending_.size(); }

  private:
    enum class hex_outcome { restored, held, none, failed, incomplete };
    using bytes = std::vector<unsigned char>;

    size_t read_char(const unsigned char *p, size_t left, uint32_t *inc);
    void put(bytes &buf, uint32_t ascii) const;
    bool write_run(const bytes &b, char **out, size_t *outleft);
    bool illegal_policy(bytes &buf, const unsigned char *p, size_t n);
    void non_identical(bytes &buf, const unsigned char *p, size_t n, uint32_t cp);
    bool escape_fits(uint32_t first, size_t n, uint32_t c) const;
    void hex_escape(bytes &buf, const char *prefix, const unsigned char *p, size_t n) const;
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
};

// One-shot conversion of a whole string, as _icv_iconvstr does it. *err
// holds the caller's errno on entry and receives the errno that the call
// leaves.
size_t iconvstr(const Codesets &cs, const char *in, size_t *inlen, char *out, size_t *outlen,
                int flags, int *err);

} // namespace icvref

#endif
