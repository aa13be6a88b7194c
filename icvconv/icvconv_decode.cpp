// Decoding of the input by the C library for icvconv; see icvconv_decode.h.
#include "icvconv/icvconv_decode.h"

#include <errno.h>

namespace icvconv {

namespace {

// Decodes texts into the codeset the module reads, through iconv where it knows the pair and
// through module descriptors otherwise. The route is picked once in prepare; begin then opens or
// resets the descriptor for each text before decode may run. A second descriptor of the same kind
// lets input_len replay input without disturbing the state of the decoding in progress.
const iconv_t NONE = reinterpret_cast<iconv_t>(-1);

// A codeset name reduced for comparing: upper case, without "-" and "_".
std::string folded(const std::string &name)
{
    std::string n;
    // Letters are mapped by range, so the locale has no say: "utf-16le" becomes "UTF16LE".
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
    return n;
}

void close_cd(iconv_t &cd)
{
    if (cd != NONE)
        iconv_close(cd);
    cd = NONE;
}

} // namespace

InputDecoder::~InputDecoder()
{
    close_cd(cd_);
    close_cd(again_);
    for (icv_t cd : {mcd_, magain_})
        if (cd != reinterpret_cast<icv_t>(-1))
            icv_close(cd);
}

bool InputDecoder::prepare(const std::string &from, const std::string &into)
{
    iconv_t t = iconv_open(into.c_str(), from.c_str());
    // The trial descriptor only shows that iconv knows the pair; begin opens the working ones once
    // the byte order is settled.
    if (t != NONE) {
        iconv_close(t);
    } else {
        mcd_ = icv_open(into.c_str(), from.c_str());
        // A failed first open is copied into magain_, so the one test below covers both.
        magain_ = mcd_ != reinterpret_cast<icv_t>(-1) ? icv_open(into.c_str(), from.c_str()) : mcd_;
        if (magain_ == reinterpret_cast<icv_t>(-1))
            return false;
        by_module_ = true;
    }
    from_ = from;
    into_ = into;
    std::string f = folded(from);
    unit_ = f.rfind("UTF16", 0) == 0 || f.rfind("UCS2", 0) == 0                    ? 2
            : f.rfind("UTF32", 0) == 0 || f.rfind("UCS4", 0) == 0 || f == "WCHART" ? 4
                                                                                   : 1;
    return true;
}

InputDecoder::Begin InputDecoder::begin(char **p, size_t *left, bool eof)
{
    if (by_module_) {
        icv_iconv(mcd_, nullptr, nullptr, nullptr, nullptr);
        started_ = true;
        return Begin::ready;
    }
    std::string f = folded(from_);
    bool bom16 = f == "UTF16", bom32 = f == "UTF32";
    size_t mark = bom16 ? 2 : bom32 ? 4 : 0;
    // Neither *p nor started_ has changed here, so the caller can read more and call again.
    if (mark > 0 && *left < mark && !eof)
        return Begin::need_more;
    settled_ = from_;
    if (mark > 0) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(*p);
        bool have = *left >= mark;
        bool le = have
                  && (bom16 ? b[0] == 0xFF && b[1] == 0xFE
                            : b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0);
        bool be = have
                  && (bom16 ? b[0] == 0xFE && b[1] == 0xFF
                            : b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF);
        // Little-endian without a mark, as the modules of UTF-16 and the C
        // library here read it.
        settled_ = std::string(bom16 ? "UTF-16" : "UTF-32") + (be ? "BE" : "LE");
        if (le || be) {
            *p += mark;
            *left -= mark;
        }
    }
    // Reopened for each text, since its mark may give another byte order than the last one's.
    close_cd(cd_);
    close_cd(again_);
    cd_ = iconv_open(into_.c_str(), settled_.c_str());
    again_ = iconv_open(into_.c_str(), settled_.c_str());
    if (cd_ == NONE || again_ == NONE)
        return Begin::failed;
    started_ = true;
    return Begin::ready;
}

size_t InputDecoder::input_len(const char *in, size_t inlen, size_t out_pos)
{
    decode_again(nullptr, nullptr, nullptr, nullptr);
    char buf[64];
    size_t used = 0, produced = 0;
    // For a two-byte character that decodes to three bytes and out_pos 3, n = 1 ends in EINVAL
    // with nothing taken, n = 2 takes both, and the result is 2.
    while (produced < out_pos && used < inlen) {
        size_t n = 1;
        while (true) {
            char *ip = const_cast<char *>(in) + used;
            size_t ileft = n;
            char *o = buf;
            size_t oleft = sizeof buf;
            size_t r = decode_again(&ip, &ileft, &o, &oleft);
            // Input taken counts even when the call reports an error, or used would fall behind
            // the descriptor's state.
            if (r != static_cast<size_t>(-1) || n - ileft > 0) {
                used += n - ileft;
                produced += sizeof buf - oleft;
                break;
            }
            if (errno != EINVAL || used + n >= inlen)
                return used; // not reached for input that decoded before
            ++n;
        }
    }
    return used;
}

} // namespace icvconv
