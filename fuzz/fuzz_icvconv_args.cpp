// Fuzz target: icvconv's option parsing (icvconv/icvconv_args.cpp). The
// fuzz input is split on NUL bytes into the arguments after the program
// name (at most MAX_ARGS of them, each cut to MAX_ARG_LEN bytes). The parser
// must return (never exit), report a usage error only with one of its
// messages and only when the command line has that fault, and accept
// nothing that the command line did not ask for: every flag bit, every
// value and every operand must come from an argument that can give it.
// Parsing the same command line again, after another one, must give the
// same result, which shows that no getopt state leaks from one parse into
// the next.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "icvconv/icvconv_args.h"

namespace {

using icvconv::Action;
using icvconv::ParsedArgs;
using icvconv::Status;

constexpr size_t MAX_ARGS = 48;
constexpr size_t MAX_ARG_LEN = 200;

// The long options as the manual lists them, and whether they take a value.
struct LongOpt {
    const char *name;
    bool takes_value;
};
const LongOpt LONG_OPTS[] = {
    {"from-code", true},
    {"to-code", true},
    {"output", true},
    {"list", false},
    {"silent", false},
    {"discard-invalid", false},
    {"replace-invalid", false},
    {"hex-invalid", false},
    {"discard-unmapped", false},
    {"replace-unmapped", false},
    {"hex-unmapped", false},
    {"transliterate", false},
    {"restore-hex", false},
    {"verbose", false},
    {"progress", false},
    {"help", false},
    {"version", false},
    {"buffer-size", true},
    {"unicode30-pua", false},
    {"unicode30-to-standard", false},
};
constexpr char SHORT_LETTERS[] = "ftolcs";

bool starts_with(const std::string &s, const std::string &p)
{
    return s.compare(0, p.size(), p) == 0;
}
bool ends_with(const std::string &s, const std::string &p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// "-abc": a group of option letters (a lone "-" is an operand).
bool is_group(const std::string &a) { return a.size() >= 2 && a[0] == '-' && a[1] != '-'; }

// What a "--name[=value]" argument stands for: the option it names
// unambiguously (exactly, or as the only option the name abbreviates), or
// nullptr when the name is unknown or ambiguous.
const LongOpt *resolve_long(const std::string &a, bool *has_value)
{
    if (!starts_with(a, "--") || a.size() == 2)
        return nullptr;
    size_t eq = a.find('=');
    std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    *has_value = eq != std::string::npos;
    const LongOpt *found = nullptr;
    int matches = 0;
    for (const LongOpt &o : LONG_OPTS) {
        if (name == o.name)
            return &o;
        if (!name.empty() && starts_with(o.name, name))
            ++matches, found = &o;
    }
    return matches == 1 ? found : nullptr;
}

struct CommandLine {
    std::vector<std::string> args; // after the program name, in the given order

    // Some argument could be the option: its letter in a group, or a long
    // form that names it. Arguments that are really values or operands are
    // counted too; these checks only look for a possible source.
    bool given(char letter, const char *long_name) const
    {
        for (const std::string &a : args) {
            if (letter && is_group(a) && a.find(letter, 1) != std::string::npos)
                return true;
            bool v;
            const LongOpt *o = resolve_long(a, &v);
            if (o && std::strcmp(o->name, long_name) == 0)
                return true;
        }
        return false;
    }
    // A value can only be a whole argument or the end of one.
    bool value_source(const std::string &v) const
    {
        for (const std::string &a : args)
            if (ends_with(a, v))
                return true;
        return false;
    }
    bool has_arg(const std::string &v) const
    {
        for (const std::string &a : args)
            if (a == v)
                return true;
        return false;
    }
};

// Buffer sizes as the manual states them: a decimal number from 1 to
// MAX_BUFSIZE; like strtoull, leading white space and a '+' are allowed.
bool valid_size(const std::string &s, size_t *value)
{
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    if (i < s.size() && s[i] == '+')
        ++i;
    if (i == s.size())
        return false;
    unsigned long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        if (v > icvconv::MAX_BUFSIZE)
            return false;
    }
    *value = static_cast<size_t>(v);
    return v >= 1;
}

// Text between the quotes of "<prefix>'<text>'<suffix>", or false.
bool quoted(const std::string &msg, const std::string &prefix, const std::string &suffix,
            std::string *text)
{
    if (!starts_with(msg, prefix + "'") || !ends_with(msg, "'" + suffix)
        || msg.size() < prefix.size() + suffix.size() + 2)
        return false;
    *text = msg.substr(prefix.size() + 1, msg.size() - prefix.size() - suffix.size() - 2);
    return true;
}

void check_usage_error(const CommandLine &cl, const std::string &msg)
{
    std::string t;
    if (msg == "both -f FROM and -t TO are needed")
        return;
    if (quoted(msg, "unknown option ", "", &t)) {
        if (t.size() == 2 && t[0] == '-') {
            // A letter that is no option, inside some group ("--" too: a
            // lone "--" ends the options, so it names the letter '-').
            ICV_CHECK(std::strchr(SHORT_LETTERS, t[1]) == nullptr);
            bool in_group = false;
            for (const std::string &a : cl.args)
                in_group |= is_group(a) && a.find(t[1], 1) != std::string::npos;
            ICV_CHECK(in_group);
        } else {
            // A long option as written: unknown, ambiguous, or given a value
            // that it does not take.
            ICV_CHECK(cl.has_arg(t) && starts_with(t, "--") && t.size() > 2);
            bool has_value;
            const LongOpt *o = resolve_long(t, &has_value);
            ICV_CHECK(o == nullptr || (has_value && !o->takes_value));
        }
        return;
    }
    if (quoted(msg, "option ", " needs an argument", &t)) {
        // Only the last argument can lack the value it needs.
        ICV_CHECK(!cl.args.empty() && t == cl.args.back());
        bool has_value;
        const LongOpt *o = resolve_long(t, &has_value);
        ICV_CHECK((is_group(t) && std::strchr("fto", t.back()) != nullptr)
                  || (o && o->takes_value && !has_value));
        return;
    }
    if (msg == "the output file name is empty") {
        // An empty argument after -o, or --output= (or an abbreviation).
        ICV_CHECK(cl.has_arg("") ? cl.given('o', "output") : cl.given(0, "output"));
        return;
    }
    if (quoted(msg, "invalid buffer size ", "", &t)) {
        size_t v;
        ICV_CHECK(!valid_size(t, &v));
        ICV_CHECK(cl.given(0, "buffer-size") && cl.value_source(t));
        return;
    }
    if (msg == "-l takes no file operands") {
        ICV_CHECK(cl.given('l', "list"));
        return;
    }
    if (msg == "--unicode30-to-standard takes no conversion options") {
        ICV_CHECK(cl.given(0, "unicode30-to-standard"));
        return;
    }
    ICV_FAIL("unexpected usage message");
}

void check_accepted(const CommandLine &cl, const ParsedArgs &r)
{
    const icvconv::Options &o = r.options;
    ICV_CHECK((o.flags & ~icvconv::OPTION_FLAGS) == 0);
    // The restore bits come only from --restore-hex, which sets both.
    const int restore = ICV_ILLEGAL_RESTORE_HEX | ICV_NON_ID_RESTORE_HEX;
    ICV_CHECK((o.flags & restore) == 0 || (o.flags & restore) == restore);
    struct {
        int bit;
        char letter;
        const char *name;
    } const sources[] = {
        {ICV_ILLEGAL_DISCARD, 'c', "discard-invalid"},
        {ICV_NON_ID_DISCARD, 'c', "discard-unmapped"},
        {ICV_REPLACE_INVALID, 0, "replace-invalid"},
        {ICV_ILLEGAL_REPLACE_HEX, 0, "hex-invalid"},
        {ICV_NON_ID_REPLACE_HEX, 0, "hex-unmapped"},
        {ICV_NON_ID_TRANSLITERATE, 0, "transliterate"},
        {ICV_ILLEGAL_RESTORE_HEX, 0, "restore-hex"},
    };
    for (const auto &s : sources)
        if (o.flags & s.bit)
            ICV_CHECK(cl.given(s.letter, s.name));
    if (o.replace_unmapped)
        ICV_CHECK(cl.given(0, "replace-unmapped"));
    if (o.silent)
        ICV_CHECK(cl.given('s', "silent"));
    if (o.verbose)
        ICV_CHECK(cl.given(0, "verbose"));
    if (o.progress)
        ICV_CHECK(cl.given(0, "progress"));
    if (o.legacy_pua)
        ICV_CHECK(cl.given(0, "unicode30-pua"));

    if (!o.from.empty())
        ICV_CHECK(cl.given('f', "from-code") && cl.value_source(o.from));
    if (!o.to.empty())
        ICV_CHECK(cl.given('t', "to-code") && cl.value_source(o.to));
    if (!o.output.empty())
        ICV_CHECK(cl.given('o', "output") && cl.value_source(o.output));

    ICV_CHECK(o.bufsize >= 1 && o.bufsize <= icvconv::MAX_BUFSIZE);
    if (o.bufsize != icvconv::DEFAULT_BUFSIZE) {
        ICV_CHECK(cl.given(0, "buffer-size"));
        bool source = false;
        for (const std::string &a : cl.args) {
            size_t eq = a.find('=');
            std::string v = starts_with(a, "--") && eq != std::string::npos ? a.substr(eq + 1) : a;
            size_t n;
            source |= valid_size(v, &n) && n == o.bufsize;
        }
        ICV_CHECK(source);
    }

    // Operands are whole arguments, in their order on the command line.
    size_t next = 0;
    for (const std::string &f : o.files) {
        while (next < cl.args.size() && cl.args[next] != f)
            ++next;
        ICV_CHECK(next < cl.args.size());
        ++next;
    }

    switch (r.action) {
    case Action::convert:
        ICV_CHECK(!o.from.empty() && !o.to.empty());
        break;
    case Action::list:
        ICV_CHECK(cl.given('l', "list") && o.files.empty());
        break;
    case Action::help:
        ICV_CHECK(cl.given(0, "help"));
        break;
    case Action::version:
        ICV_CHECK(cl.given(0, "version"));
        break;
    case Action::to_standard:
        ICV_CHECK(cl.given(0, "unicode30-to-standard"));
        break;
    default:
        ICV_FAIL("action out of range");
    }
}

bool same(const ParsedArgs &a, const ParsedArgs &b)
{
    const icvconv::Options &x = a.options, &y = b.options;
    return a.status == b.status && a.action == b.action && a.error == b.error && x.from == y.from
           && x.to == y.to && x.output == y.output && x.flags == y.flags
           && x.replace_unmapped == y.replace_unmapped && x.silent == y.silent
           && x.verbose == y.verbose && x.progress == y.progress && x.bufsize == y.bufsize
           && x.legacy_pua == y.legacy_pua && x.files == y.files;
}

// Parses a fresh copy of the command line, as a program would get it, and
// checks that the parser neither wrote to the strings nor lost or added an
// argv entry (getopt may reorder them).
ParsedArgs parse(const CommandLine &cl)
{
    std::vector<std::vector<char>> storage;
    storage.reserve(cl.args.size() + 1);
    std::vector<char *> argv;
    static const char prog[] = "icvconv";
    storage.emplace_back(prog, prog + sizeof prog);
    for (const std::string &a : cl.args) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
    }
    for (auto &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char *> before(argv);

    ParsedArgs r = icvconv::parse_args(static_cast<int>(argv.size() - 1), argv.data());

    ICV_CHECK(argv[0] == before[0] && argv.back() == nullptr);
    std::vector<char *> sorted_before(before), sorted_after(argv);
    std::sort(sorted_before.begin(), sorted_before.end());
    std::sort(sorted_after.begin(), sorted_after.end());
    ICV_CHECK(sorted_before == sorted_after);
    for (size_t i = 0; i < cl.args.size(); ++i)
        ICV_CHECK(cl.args[i] == storage[i + 1].data());
    return r;
}

// Set around each parse: an exit from inside the parser is a failure even
// in the plain driver, where it would otherwise end the run quietly.
volatile bool in_parser = false;

void exit_guard()
{
    if (in_parser) {
        static const char msg[] = "violation: the parser called exit\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(70);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::atexit(exit_guard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CommandLine cl;
    const char *p = reinterpret_cast<const char *>(data), *end = p + size;
    while (size > 0 && cl.args.size() < MAX_ARGS) {
        const char *nul =
            static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        const char *stop = nul ? nul : end;
        size_t len = static_cast<size_t>(stop - p);
        cl.args.emplace_back(p, len < MAX_ARG_LEN ? len : MAX_ARG_LEN);
        if (!nul)
            break;
        p = nul + 1;
    }

    in_parser = true;
    ParsedArgs r = parse(cl);
    in_parser = false;

    ICV_CHECK(r.status == Status::ok || r.status == Status::usage_error);
    ICV_CHECK((r.status == Status::ok) == r.error.empty());
    if (r.status == Status::usage_error)
        check_usage_error(cl, r.error);
    else
        check_accepted(cl, r);

    // Another command line that stops inside a group of letters, then this
    // one again: the result must not change.
    CommandLine other;
    other.args = {"-sxo", "-f"};
    in_parser = true;
    ParsedArgs o = parse(other);
    ParsedArgs again = parse(cl);
    in_parser = false;
    ICV_CHECK(o.status == Status::usage_error && o.error == "unknown option '-x'");
    ICV_CHECK(same(r, again));
    return 0;
}
