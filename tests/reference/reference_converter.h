// A plain UCS-4BE to BIG5-HKSCS2004 converter for differential tests: the
// module's observable behaviour written out directly, one character at a
// time, with no index, no fast path and no shared code with the engine. It
// maps through the module's exported unicode_big5hk_tab (the data under test
// elsewhere), looked up in a std::map.
#ifndef ICV_REFERENCE_CONVERTER_H
#define ICV_REFERENCE_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace icvref {

// "transliterate" of the transliteration library.
using translit_fn = int (*)(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len);

// Code point to Big5 code (lead * 256 + trail) of the mapping table.
class Table {
  public:
    struct entry {
        unsigned ucs4;
        unsigned big5;
    };
    Table(const entry *tab, size_t len);
    std::optional<uint32_t> find(uint32_t cp) const;

  private:
    std::map<uint32_t, uint32_t> map_;
};

// One conversion descriptor. Results follow the module's entry points: a
// size, (size_t)-1 on failure with the error in err (the C library's errno is
// not touched). err_set tells whether the call would have written errno:
// successful flushes leave it as it was.
class Converter {
  public:
    Converter(const Table &tab, unsigned flags, translit_fn tr);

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

    size_t read_char(const unsigned char *p, size_t left, uint32_t *inc);
    bool write_run(const std::vector<uint32_t> &codes, char **out, size_t *outleft);
    bool illegal_policy(std::vector<uint32_t> &buf, const unsigned char *p, size_t n);
    void non_identical(std::vector<uint32_t> &buf, const unsigned char *p, size_t n, uint32_t cp);
    bool escape_fits(uint32_t first, size_t n, uint32_t c) const;
    static void hex_escape(std::vector<uint32_t> &buf, const char *prefix, const unsigned char *p,
                           size_t n);
    hex_outcome recognize(const unsigned char *&pos, size_t &rem, const char **in, size_t *inleft,
                          char **out, size_t *outleft);
    size_t fail(int e);

    const Table &tab_;
    unsigned flags_;
    translit_fn tr_;
    bool one_shot_ = false;
    int err_ = 0;
    bool err_set_ = false;
    uint32_t non_identical_ = 0;
    std::vector<uint32_t> hex_pending_;
};

// One-shot conversion of a whole string, as _icv_iconvstr does it. *err
// holds the caller's errno on entry and receives the errno that the call
// leaves.
size_t iconvstr(const Table &tab, const char *in, size_t *inlen, char *out, size_t *outlen,
                int flags, int *err);

} // namespace icvref

#endif
