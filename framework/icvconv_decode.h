// Input codesets that icvconv decodes to UCS-4BE itself, with the C
// library's iconv, before a module sees the text.
#ifndef FRAMEWORK_ICVCONV_DECODE_H
#define FRAMEWORK_ICVCONV_DECODE_H

#include <iconv.h>
#include <stddef.h>

#include <string>

namespace icvconv {

enum class Decode { none, utf8, utf16, utf16le, utf16be };

// The decoding that a -f name asks for (any case, "-" and "_" ignored), or
// none.
Decode decoder_for(const std::string &name);

// The decoding of one text after another. UTF-16 takes its byte order from
// a byte order mark (big-endian without one); the mark itself is no
// character of the text.
class InputDecoder {
  public:
    explicit InputDecoder(Decode requested) : requested_(requested) {}
    ~InputDecoder();
    InputDecoder(const InputDecoder &) = delete;
    InputDecoder &operator=(const InputDecoder &) = delete;

    // Forgets the byte order: the next begin() starts a new text.
    void restart() { current_ = Decode::none; }
    bool started() const { return current_ != Decode::none; }
    // The decoding in use for the current text (utf16 settled to one order).
    Decode current() const { return current_; }
    // Smallest unit of the current decoding in bytes (1 for UTF-8).
    unsigned unit() const { return current_ == Decode::utf8 ? 1 : 2; }

    enum class Begin { ready, need_more, failed };
    // At the start of a text: settles the byte order from [*p, *p + *left)
    // and steps over a byte order mark. need_more: fewer than two bytes and
    // not at the end of the input yet. failed: the C library cannot decode
    // (errno set).
    Begin begin(char **p, size_t *left, bool eof);

    // iconv(3) on the current decoding.
    size_t decode(char **in, size_t *inleft, char **out, size_t *outleft)
    {
        return iconv(cd_, in, inleft, out, outleft);
    }

  private:
    Decode requested_;
    Decode current_ = Decode::none;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

} // namespace icvconv

#endif
