// Decoding of UTF-8 and UTF-16 input for icvconv; see icvconv_decode.h.
#include "framework/icvconv_decode.h"

namespace icvconv {

// Settles how input becomes UCS-4BE: the name, stripped of "-" and "_" and uppercased ("utf-16_le"
// gives "UTF16LE"), must match in full. begin() then fixes the byte order and opens the iconv
// descriptor that decode() uses, so decode() needs a begin() that returned ready.
Decode decoder_for(const std::string &name)
{
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    if (n == "UTF8")
        return Decode::utf8;
    if (n == "UTF16")
        return Decode::utf16;
    if (n == "UTF16LE")
        return Decode::utf16le;
    if (n == "UTF16BE")
        return Decode::utf16be;
    return Decode::none;
}

InputDecoder::~InputDecoder()
{
    if (cd_ != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd_);
}

InputDecoder::Begin InputDecoder::begin(char **p, size_t *left, bool eof)
{
    // Returning before current_ is set lets the caller read more and call again; at end of input a
    // lone byte goes on as big-endian.
    if (requested_ == Decode::utf16 && *left < 2 && !eof)
        return Begin::need_more;
    current_ = requested_;
    if (requested_ == Decode::utf16) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(*p);
        current_ = Decode::utf16be;
        if (*left >= 2 && b[0] == 0xFF && b[1] == 0xFE)
            current_ = Decode::utf16le;
        // FF FE and FE FF are both skipped, but only FF FE changes the order chosen above.
        if (*left >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            *p += 2;
            *left -= 2;
        }
    }
    const char *code = current_ == Decode::utf8      ? "UTF-8"
                       : current_ == Decode::utf16le ? "UTF-16LE"
                                                     : "UTF-16BE";
    // Each text gets a fresh descriptor, so no conversion state carries over from the previous
    // one.
    if (cd_ != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd_);
    cd_ = iconv_open("UCS-4BE", code);
    return cd_ == reinterpret_cast<iconv_t>(-1) ? Begin::failed : Begin::ready;
}

} // namespace icvconv
