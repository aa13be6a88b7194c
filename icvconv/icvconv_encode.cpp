// The C library's encoding after the module; see icvconv_encode.h.
#include "icvconv/icvconv_encode.h"

#include <errno.h>

namespace icvconv {

namespace {

// Encodes UCS-4BE text through iconv into a buffer that the caller empties. Control returns from
// encode whenever the caller must act: to write the buffer out, to deal with a character the
// target lacks, or to report errno. Each text ends with end_encoding, so that the next starts from
// the initial state.
const iconv_t NONE = reinterpret_cast<iconv_t>(-1);

} // namespace

bool open_encoder(OutputEncoder &e, const std::string &to, bool translit)
{
    std::string name = to + (translit ? "//TRANSLIT" : "");
    e.cd = iconv_open(name.c_str(), "UCS-4BE");
    e.out.resize(512 * 1024);
    e.outlen = 0;
    return e.cd != NONE;
}

void close_encoder(OutputEncoder &e)
{
    if (e.cd != NONE)
        iconv_close(e.cd);
    e.cd = NONE;
}

Encoded encode(OutputEncoder &e, char **p, size_t *left)
{
    while (*left > 0) {
        // With a 512 KiB buffer, a flush is asked for once more than 256 KiB is held.
        if (e.out.size() - e.outlen < e.out.size() / 2)
            return Encoded::full;
        char *o = e.out.data() + e.outlen;
        size_t oleft = e.out.size() - e.outlen;
        size_t r = iconv(e.cd, p, left, &o, &oleft);
        int err = errno;
        e.outlen = e.out.size() - oleft;
        if (r != static_cast<size_t>(-1))
            return Encoded::done;
        if (err == E2BIG) {
            // An empty buffer cannot be flushed for room, so only growing it lets the loop
            // advance.
            if (e.outlen == 0)
                e.out.resize(e.out.size() * 2);
            else
                return Encoded::full;
            continue;
        }
        // A UCS-4 character takes four bytes; with fewer left there is no whole character to call
        // unencodable.
        if (err == EILSEQ && *left >= 4)
            return Encoded::unencodable;
        errno = err;
        return Encoded::failed;
    }
    return Encoded::done;
}

void encode_replacement(OutputEncoder &e)
{
    char q[] = {0, 0, 0, '?'}; // UCS-4BE, as the encoder reads
    char *qp = q;
    size_t qleft = sizeof q;
    char *o = e.out.data() + e.outlen;
    size_t oleft = e.out.size() - e.outlen;
    iconv(e.cd, &qp, &qleft, &o, &oleft);
    e.outlen = e.out.size() - oleft;
}

void end_encoding(OutputEncoder &e)
{
    char *o = e.out.data() + e.outlen;
    size_t oleft = e.out.size() - e.outlen;
    // Null input with an output buffer makes iconv write the bytes that return a stateful target
    // to its initial state.
    iconv(e.cd, nullptr, nullptr, &o, &oleft);
    e.outlen = e.out.size() - oleft;
    iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
}

} // namespace icvconv
