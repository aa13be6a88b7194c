// Input in a codeset that no module reads, decoded by the C library's iconv
// into one that a module reads (UTF-8, where the edition's encoder takes
// it), before the module sees the text: one path for every such codeset.
#ifndef FRAMEWORK_ICVCONV_DECODE_H
#define FRAMEWORK_ICVCONV_DECODE_H

#include <iconv.h>
#include <stddef.h>

#include <string>

#include "libicv/icv.h"

namespace icvconv {

// The decoding of one text after another, from the codeset the user named
// into the codeset a module reads. UTF-16 and UTF-32 take their byte order
// from a byte order mark (little-endian without one), settled by the decoder
// itself so that a character's place in the file can be found again; the
// mark is no character of the text.
class InputDecoder {
  public:
    InputDecoder() = default;
    ~InputDecoder();
    InputDecoder(const InputDecoder &) = delete;
    InputDecoder &operator=(const InputDecoder &) = delete;

    // Prepares the decoding of from into into by the C library, else by a
    // module (the editions of Big5-HKSCS, which the C library does not
    // know, decoded for the other edition's module); false (errno set)
    // when neither can.
    bool prepare(const std::string &from, const std::string &into);
    bool prepared() const { return !from_.empty(); }

    // Forgets the byte order: the next begin() starts a new text.
    void restart() { started_ = false; }
    bool started() const { return started_; }
    // Smallest unit of the input codeset in bytes, the step over invalid
    // input (1 where the codeset does not tell).
    unsigned unit() const { return unit_; }

    enum class Begin { ready, need_more, failed };
    // At the start of a text: settles the byte order from [*p, *p + *left)
    // and steps over a byte order mark. need_more: too few bytes and not at
    // the end of the input yet. failed: the C library cannot decode (errno
    // set).
    Begin begin(char **p, size_t *left, bool eof);

    // iconv(3) on the current decoding.
    size_t decode(char **in, size_t *inleft, char **out, size_t *outleft)
    {
        return by_module_ ? icv_iconv(mcd_, in, inleft, out, outleft)
                          : iconv(cd_, in, inleft, out, outleft);
    }

    // Of the input in[0..inlen), which began on a character boundary and
    // decoded to a text of at least out_pos bytes, the bytes that gave its
    // first out_pos bytes (out_pos on a character boundary): found by
    // decoding it again, one character at a time.
    size_t input_len(const char *in, size_t inlen, size_t out_pos);

  private:
    std::string from_, into_, settled_;
    unsigned unit_ = 1;
    bool started_ = false;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    iconv_t again_ = reinterpret_cast<iconv_t>(-1);
    // The module's descriptors in place of cd_ and again_.
    bool by_module_ = false;
    icv_t mcd_ = reinterpret_cast<icv_t>(-1);
    icv_t magain_ = reinterpret_cast<icv_t>(-1);
    size_t decode_again(char **in, size_t *inleft, char **out, size_t *outleft)
    {
        return by_module_ ? icv_iconv(magain_, in, inleft, out, outleft)
                          : iconv(again_, in, inleft, out, outleft);
    }
};

} // namespace icvconv

#endif
