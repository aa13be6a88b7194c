// How icvconv converts between two codesets; see icvconv_plan.h.
#include "icvconv/icvconv_plan.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "icvconv/icvconv_codeset.h"
#include "icvconv/icvconv_messages.h"

namespace icvconv {

namespace {

bool ends_with_nocase(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// iconv(1)'s suffixes of a codeset name: "//TRANSLIT" transliterates,
// "//IGNORE" leaves out what cannot be converted (as -c), in any order and
// case; a bare trailing "//" means nothing. Returns the name without them.
std::string strip_suffixes(std::string name, int *flags)
{
    while (true) {
        if (ends_with_nocase(name, "//TRANSLIT")) {
            *flags |= ICV_NON_ID_TRANSLITERATE;
            name.resize(name.size() - 10);
        } else if (ends_with_nocase(name, "//IGNORE")) {
            *flags |= ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD;
            name.resize(name.size() - 8);
        } else if (ends_with_nocase(name, "//")) {
            name.resize(name.size() - 2);
        } else if (ends_with_nocase(name, "/TRANSLIT") || ends_with_nocase(name, "/IGNORE")) {
            // The second suffix of "//TRANSLIT//IGNORE" may be written "/IGNORE".
            size_t slash = name.rfind('/');
            std::string s = name.substr(slash + 1);
            *flags |= strcasecmp(s.c_str(), "TRANSLIT") == 0
                          ? ICV_NON_ID_TRANSLITERATE
                          : (ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD);
            name.resize(slash);
        } else {
            // With //TRANSLIT, //IGNORE leaves out invalid input only (as in
            // libicv): discarding would win over transliteration.
            if (*flags & ICV_NON_ID_TRANSLITERATE)
                *flags &= ~ICV_NON_ID_DISCARD;
            return name;
        }
    }
}

std::string canonical(const std::string &name)
{
    char canon[ICV_NAME_MAX + 1];
    return icv_canonical_name(name.c_str(), canon, sizeof canon) == 0 ? canon : name;
}

// Whether a module of the module directories converts from or to name.
bool a_module_knows(const std::string &name)
{
    struct Ctx {
        std::string canon;
        bool found;
    } ctx{canonical(name), false};
    icv_list(
        [](const char *from, const char *to, const char *, void *c) {
            Ctx &x = *static_cast<Ctx *>(c);
            x.found = canonical(from) == x.canon || canonical(to) == x.canon;
            return x.found ? 1 : 0;
        },
        &ctx);
    return ctx.found;
}

bool c_library_knows(const std::string &to, const char *from)
{
    iconv_t t = iconv_open(to.c_str(), from);
    if (t == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(t);
    return true;
}

// Whether the input can be decoded into `into` before a module: by the C
// library, or by a module (from one edition of Big5-HKSCS to UTF-8, for the
// other edition's module: the editions convert into each other through
// Unicode, as the gconv bridge converts them).
bool decodable(const char *into, const char *from)
{
    if (c_library_knows(into, from))
        return true;
    icv_t cd = icv_open(into, from);
    if (cd == reinterpret_cast<icv_t>(-1))
        return false;
    icv_close(cd);
    return true;
}

} // namespace

int make_plan(Options &opt, Plan &plan)
{
    int unused = 0;
    const std::string from = strip_suffixes(opt.from, &unused);
    const std::string to = strip_suffixes(opt.to, &opt.flags);
    const int flags = opt.flags;
    // Whether the module's own flags decide on characters without a
    // counterpart; otherwise the tool stops at the first one.
    const bool module_decides =
        (flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX | ICV_NON_ID_TRANSLITERATE))
        || opt.replace_unmapped;
    const bool tool_hex = (flags & ICV_NON_ID_REPLACE_HEX) && !(flags & ICV_NON_ID_DISCARD);

    plan.to_name = shown(opt.to);
    plan.unmapped = module_decides ? Unmapped::module : Unmapped::fail;
    // A module for the pair itself; else one from a codeset the C library
    // decodes the input into (UTF-8 first, where the edition's encoder
    // takes it); else one to UCS-4BE with its output encoded by the C
    // library. UCS-4BE into BIG5-HKSCS2004 goes the second way too, so that
    // it gets the whole edition as every other input does; the designed
    // module, which covers its own table, only when asked for.
    const icv_t NONE = reinterpret_cast<icv_t>(-1);
    plan.module_from = canonical(from);
    const bool designed_pair = plan.module_from == "UCS-4BE" && canonical(to) == "BIG5-HKSCS2004";
    if (opt.designed_module && !designed_pair)
        return usage_error("--designed-module is for -f UCS-4BE -t BIG5-HKSCS2004");
    // Transliterating into Big5-HKSCS (every edition has every composed
    // letter of the table: the 2001 edition lacks ideographs only), the
    // decoded text is composed first: the input goes through the C
    // library's decoding, UTF-8 too.
    const bool compose = (flags & ICV_NON_ID_TRANSLITERATE)
                         && !(flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX))
                         && is_big5hkscs(codeset_of(canonical(to))) && !opt.designed_module;
    std::string why;
    int open_errno = EINVAL;
    if ((!designed_pair || opt.designed_module) && !compose) {
        // A codeset with a mark (UTF-16): the module of the same codeset
        // without one in the order it writes (UTF-16LE), and the mark
        // written by the converter once at the start of a text. The module
        // of the marked codeset itself would write it again after every
        // reset, and the tool resets the descriptor between pieces where it
        // must know what the descriptor holds.
        const Codeset target = codeset_of(canonical(to));
        const icv_codeset *plain =
            target.row != nullptr && target.row->mark ? icv_codeset_unmarked(*target.row) : nullptr;
        if (plain != nullptr) {
            plan.cd = icv_open_flags(plain->name, from.c_str(), flags);
            if (plan.cd != NONE) {
                std::vector<char> mark;
                put_mark(target, mark);
                plan.mark.assign(mark.begin(), mark.end());
            }
        }
        if (plan.cd == NONE)
            plan.cd = icv_open_flags(to.c_str(), from.c_str(), flags);
        open_errno = errno;
        why = plan.cd == NONE ? icv_strerror() : "";
    }
    if (plan.cd == NONE && open_errno == EINVAL && !opt.designed_module) {
        // The module sees the decoded text; escapes of characters without a
        // counterpart must name the file's own bytes, which only the tool
        // knows.
        int dflags = tool_hex ? flags & ~ICV_NON_ID_REPLACE_HEX : flags;
        std::string tried;
        for (const char *into : {"UTF-8", "UCS-4BE"}) {
            if ((into == plan.module_from && !designed_pair && !compose)
                || !decodable(into, from.c_str()))
                continue;
            plan.cd = icv_open_flags(to.c_str(), into, dflags);
            if (plan.cd != NONE) {
                plan.decode_from = from;
                plan.module_from = into;
                plan.compose = compose && plan.module_from == "UTF-8";
                if (tool_hex)
                    plan.unmapped = Unmapped::hex;
                break;
            }
            // Name every module that was looked for.
            std::string second = icv_strerror();
            const std::string no = "no module ";
            size_t cut = second.find(" in ");
            if (second.compare(0, no.size(), no) == 0 && cut != std::string::npos)
                second = second.substr(no.size(), cut - no.size());
            tried += (tried.empty() ? "" : " or ") + second;
        }
        if (plan.cd == NONE && !tried.empty())
            why +=
                (why.empty() ? "" : "; nor ") + tried + " for the input decoded by the C library";
    }
    if (plan.cd == NONE && open_errno == EINVAL && c_library_knows(to, "UCS-4BE")) {
        icv_t cd = icv_open_flags("UCS-4BE", from.c_str(), flags);
        if (cd != reinterpret_cast<icv_t>(-1)) {
            // Escapes of the input's bytes, and bytes restored from escapes,
            // are the module's output; the C library would read them as text.
            const char *needs = tool_hex ? "--hex-unmapped"
                                : (flags & (ICV_ILLEGAL_RESTORE_HEX | ICV_NON_ID_RESTORE_HEX))
                                    ? "--restore-hex"
                                    : nullptr;
            if (needs != nullptr) {
                icv_close(cd);
                fprintf(stderr,
                        "%s: %s needs a module that writes %s; the C library"
                        " writes it here\n",
                        progname, needs, shown(to).c_str());
                return EXIT_USAGE;
            }
            plan.cd = cd;
            plan.post = to;
        }
    }
    if (plan.cd != NONE && opt.legacy_pua) {
        int on = 1;
        if (icv_ctl(plan.cd, ICV_SET_LEGACY_PUA, &on) != 0) {
            icv_close(plan.cd);
            plan.cd = NONE;
            return usage_error("--unicode30-pua is for conversions into or from Big5-HKSCS");
        }
    }
    if (plan.cd == NONE) {
        // Whether the C library knows the names either.
        std::string unknown;
        if (!c_library_knows(to, "UTF-8") && !a_module_knows(to))
            unknown = shown(to);
        if (!c_library_knows("UTF-8", from.c_str()) && !a_module_knows(from))
            unknown += (unknown.empty() ? "" : " and ") + shown(from);
        if (!unknown.empty())
            why += "; the C library's iconv does not know " + unknown + " either";
        fprintf(stderr, "%s: cannot convert from %s to %s: %s\n", progname, shown(opt.from).c_str(),
                shown(opt.to).c_str(), why.c_str());
        return 1;
    }
    if (opt.verbose && *icv_strerror() != '\0')
        fprintf(stderr, "%s: %s\n", progname, icv_strerror());
    // The converter warns at the first character that needs transliterating.
    plan.module_transliterates = (flags & ICV_NON_ID_TRANSLITERATE) && plan.post.empty()
                                 && !(flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX));

    return -1;
}

} // namespace icvconv
