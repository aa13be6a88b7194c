/*
 * Converts a whole buffer through iconv or through a pair of ICU converters, storing the output
 * size in *written and returning true only when all input was consumed without error. A descriptor
 * or an Icu object can be reused for one text after another, because each call starts from a reset
 * state.
 */
#include "peers.h"

#include <string>

#include "util.h"

namespace bench {

bool glibc_whole(iconv_t cd, const char *in, size_t n, char *out, size_t room, size_t *written)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(in);
    size_t il = n;
    char *op = out;
    size_t ol = room;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    size_t f = iconv(cd, nullptr, nullptr, &op, &ol);
    *written = room - ol;
    return r == 0 && f == 0 && il == 0;
}

Icu::Icu(const char *from_name, const char *to_name)
{
    // ICU calls return at once when e already holds a failure, so one check covers both opens.
    UErrorCode e = U_ZERO_ERROR;
    from = ucnv_open(from_name, &e);
    to = ucnv_open(to_name, &e);
    if (U_FAILURE(e))
        die(std::string("ICU: ") + u_errorName(e));
    ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    if (U_FAILURE(e))
        die(std::string("ICU: ") + u_errorName(e));
}

Icu::~Icu()
{
    ucnv_close(from);
    ucnv_close(to);
}

bool Icu::whole(const char *in, size_t n, char *out, size_t room, size_t *written)
{
    UErrorCode e = U_ZERO_ERROR;
    const char *ip = in;
    char *op = out;
    UChar *ps = pivot.data(), *pt = pivot.data();
    // The two true arguments are reset and flush, making each call a complete conversion.
    ucnv_convertEx(to, from, &op, out + room, &ip, in + n, pivot.data(), &ps, &pt,
                   pivot.data() + pivot.size(), true, true, &e);
    *written = size_t(op - out);
    return U_SUCCESS(e) && ip == in + n;
}

} // namespace bench
