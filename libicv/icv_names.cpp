// libicv: codeset names as users spell them, reduced to module-file names.
#include <string.h>

#include "encodings/catalogue.h"
#include "libicv/icv.h"
#include "libicv/icv_internal.h"

namespace icv_internal {

namespace {

bool name_char_ok(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '_' || c == '.' || c == ':';
}

bool ends_with_nocase(const std::string &s, std::string_view suffix)
{
    return s.size() >= suffix.size()
           && equal_nocase(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

} // namespace

// A name that can only ever denote a file name inside a module directory.
bool valid_name(std::string_view name)
{
    if (name.empty() || name.size() > ICV_NAME_MAX)
        return false;
    for (char c : name)
        if (!name_char_ok(c))
            return false;
    return name.find("..") == std::string_view::npos;
}

bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A codeset name reduced for comparing: upper case, without "-_.:".
std::string folded(std::string_view name)
{
    std::string f;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ':')
            continue;
        f += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return f;
}

// The canonical name of a codeset's name or alias, in any case, from the
// codeset catalogue (with the names libicv alone takes: BIG5HKSCS is the
// 2004 edition, as Python's codec of that name; BIG5-HKSCS, the C
// library's name of its own edition, is none); nullptr for another name.
namespace {
const char *catalogue_name(std::string_view v)
{
    for (const icv_codeset &c : icv_codesets) {
        if (equal_nocase(v, c.name))
            return c.name;
        for (const char *const *list : {c.aliases, c.libicv_aliases})
            for (size_t i = 0; i < ICV_CODESET_MAX_ALIASES && list[i] != nullptr; ++i)
                if (equal_nocase(v, list[i]))
                    return c.name;
    }
    return nullptr;
}
} // namespace

// The module-file form of a user's codeset name; false if the name is invalid.
bool canonical(const char *name, std::string &out)
{
    if (name == nullptr)
        return false;
    size_t len = strnlen(name, ICV_NAME_MAX + 1);
    std::string_view v(name, len);
    if (!valid_name(v))
        return false;
    const char *known = catalogue_name(v);
    if (known != nullptr)
        out = known;
    else
        out.assign(v);
    return true;
}

// A name for messages: printable ASCII as it is, other bytes as \xNN, at
// most ICV_NAME_MAX bytes of it.
std::string shown(const char *name)
{
    if (name == nullptr)
        return "(null)";
    std::string s;
    size_t len = strnlen(name, ICV_NAME_MAX + 1);
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            s += "\\x";
            s += digits[c >> 4];
            s += digits[c & 15];
        }
    }
    if (len > ICV_NAME_MAX)
        s += "...";
    return s;
}

// iconv(1)'s suffixes of a codeset name, in any order and case:
// "//TRANSLIT" (ICV_NON_ID_TRANSLITERATE), "//IGNORE" (ICV_ILLEGAL_DISCARD
// and, without //TRANSLIT, ICV_NON_ID_DISCARD), and a bare "//". base receives the name without
// them (a null name stays null); returns the flags they ask for.
int split_suffixes(const char *name, std::string &base, bool *had_suffix)
{
    *had_suffix = false;
    if (name == nullptr)
        return 0;
    base.assign(name);
    int flags = 0;
    while (true) {
        if (ends_with_nocase(base, "//TRANSLIT")) {
            flags |= ICV_NON_ID_TRANSLITERATE;
            base.resize(base.size() - 10);
        } else if (ends_with_nocase(base, "//IGNORE")) {
            flags |= ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD;
            base.resize(base.size() - 8);
        } else if (ends_with_nocase(base, "//")) {
            base.resize(base.size() - 2);
        } else {
            // With //TRANSLIT, //IGNORE leaves out invalid input only: the
            // module lets discarding win over transliteration, which would
            // make //TRANSLIT void.
            if (flags & ICV_NON_ID_TRANSLITERATE)
                flags &= ~ICV_NON_ID_DISCARD;
            return flags;
        }
        *had_suffix = true;
    }
}

} // namespace icv_internal
