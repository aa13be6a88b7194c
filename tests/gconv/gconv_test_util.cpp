/*
 * Runs text through three routes, the C library's iconv, the edition module and a spawned command,
 * and hands back output, status and error for tests to compare. The expected result of a bridge
 * conversion is built one character at a time: the module is asked first, then asked again for a
 * transliteration, and the C library's own text fills in where the module has only "?". Code
 * points travel between these helpers as big-endian UCS-4 strings, and the byte swap happens only
 * at the module call. Every conversion opens and closes its own descriptor, so no shift state or
 * held character passes from one to the next.
 */
#include "gconv_test_util.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

extern char **environ;

namespace gconvtest {

// Makes a single iconv call limited to room output bytes, so a small room lets a caller see E2BIG.
// Output written before a failure is still returned, and consumed counts input bytes.
iconv_result glibc_convert(const char *to, const char *from, const std::string &in, size_t room)
{
    iconv_result r;
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        ADD_FAILURE() << "iconv_open(" << to << ", " << from << "): " << strerror(errno);
        return r;
    }
    std::unique_ptr<char[]> inbuf(new char[in.size() + 1]);
    memcpy(inbuf.get(), in.data(), in.size());
    std::unique_ptr<char[]> outbuf(new char[room]);
    char *ip = inbuf.get(), *op = outbuf.get();
    size_t il = in.size(), ol = room;
    errno = 0;
    r.ret = iconv(cd, &ip, &il, &op, &ol);
    // errno means something only after a return of -1, and is read here before the flush or
    // iconv_close can change it.
    r.err = r.ret == (size_t)-1 ? errno : 0;
    r.consumed = in.size() - il;
    if (r.ret != (size_t)-1) {
        // A converter may hold back a character that could combine with the next one; this call
        // writes it through the same op and ol, so it lands in r.out.
        size_t f = iconv(cd, NULL, NULL, &op, &ol);
        EXPECT_EQ(f, 0u) << "flush failed: " << strerror(errno);
    }
    r.out.assign(outbuf.get(), (size_t)(op - outbuf.get()));
    iconv_close(cd);
    return r;
}

namespace {

// The whole-edition module, the one the bridge writes with: UCS-4LE to
// BIG5-HKSCS2004, loaded by the test support's loader.
const icv_module &edition_module() { return *icv_test_load_module(ICV_TEST_ENCODE_MODULE_FILE); }

} // namespace

module_result module_convert(const std::string &ucs4be, int flags)
{
    const icv_module &m = edition_module();
    void *cd = m.open_attr(flags, NULL);
    EXPECT_NE(cd, (void *)-1);
    std::string le = ucs4be;
    // Reverses each group of four: 00 00 4E 00 becomes 00 4E 00 00. A tail shorter than four bytes
    // stays as it is.
    for (size_t i = 0; i + 4 <= le.size(); i += 4) {
        std::swap(le[i], le[i + 3]);
        std::swap(le[i + 1], le[i + 2]);
    }
    std::string out(le.size() * 24 + 16, '\0');
    const char *ip = le.data();
    char *op = out.data();
    size_t il = le.size(), ol = out.size();
    errno = 0;
    module_result r;
    r.ret = m.iconv(cd, &ip, &il, &op, &ol);
    r.err = r.ret == (size_t)-1 ? errno : 0;
    r.consumed = le.size() - il;
    if (r.err == 0) {
        EXPECT_EQ(m.iconv(cd, NULL, NULL, &op, &ol), 0u);
    }
    out.resize(out.size() - ol);
    r.out = out;
    m.close(cd);
    return r;
}

// Works out the result from separate one-character conversions. A zero ret from the module means
// an exact mapping; a nonzero ret without an error means a substitute was used, which counts only
// under translit. Trailing bytes short of a full code point are not looked at.
bridge_expectation bridge_expect(const std::string &ucs4be, bool ignore, bool translit)
{
    bridge_expectation e;
    bool skipped = false;
    size_t i = 0;
    while (i + 4 <= ucs4be.size()) {
        // A letter and a mark of a sequence are one character.
        size_t len = 4;
        if (i + 8 <= ucs4be.size()) {
            auto cp = [&](size_t at) {
                return ((unsigned)(unsigned char)ucs4be[at] << 24)
                       | ((unsigned)(unsigned char)ucs4be[at + 1] << 16)
                       | ((unsigned)(unsigned char)ucs4be[at + 2] << 8)
                       | (unsigned)(unsigned char)ucs4be[at + 3];
            };
            // 00CA followed by 0304 must be converted together, since apart they would give two
            // codes instead of one.
            for (const compose_entry &c : big5hk_compose_tab)
                if (c.seq[0] == cp(i) && c.seq[1] == cp(i + 4))
                    len = 8;
        }
        const std::string ch = ucs4be.substr(i, len);
        module_result m = module_convert(ch);
        if (m.err == 0 && m.ret == 0) {
            e.out += m.out;
        } else if (m.err == 0 && translit) {
            // The transliteration; where our library has nothing (the
            // module's "?"), the C library's text, else "?".
            std::string t = module_convert(ch, NON_ID_TRANSLITERATE).out;
            // The C library lookup takes one code point, so a pair keeps the module's answer.
            if (t == "?" && len == 4) {
                const unsigned c =
                    ((unsigned)(unsigned char)ch[0] << 24) | ((unsigned)(unsigned char)ch[1] << 16)
                    | ((unsigned)(unsigned char)ch[2] << 8) | (unsigned)(unsigned char)ch[3];
                const std::string clib = clib_translit_text(c);
                if (!clib.empty())
                    t = clib;
            }
            e.out += t;
            ++e.ret;
        } else if (!ignore) {
            // Output, ret and chars gathered so far stay in the result and describe what precedes
            // the failing character.
            e.err = EILSEQ;
            return e;
        } else {
            ++e.ret;
            skipped = true;
        }
        i += len;
        // Counts code points, so a letter and mark add two.
        e.chars += len / 4;
    }
    // Skipping does not stop the loop, yet the call as a whole still reports EILSEQ.
    if (skipped)
        e.err = EILSEQ;
    return e;
}

// Returns BIG5-HKSCS bytes, or an empty string when the C library converts the code point directly
// or has only "?" for it.
std::string clib_translit_text(unsigned cp)
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    EXPECT_NE(loc, (locale_t)0) << "no C.UTF-8 locale";
    if (loc == (locale_t)0)
        return "";
    // The C library takes its transliterations from the current locale. uselocale switches this
    // thread alone, and the old locale must be back before loc is freed.
    locale_t old = uselocale(loc);
    const std::string in = {(char)(cp >> 24), (char)(cp >> 16), (char)(cp >> 8), (char)cp};
    std::string text;
    if (glibc_convert("BIG5-HKSCS", "UCS-4BE", in).err != 0) {
        iconv_result t = glibc_convert("BIG5-HKSCS//TRANSLIT", "UCS-4BE", in);
        if (t.err == 0 && t.out != "?")
            text = t.out;
    }
    uselocale(old);
    freelocale(loc);
    return text;
}

// Gives the byte offset of code point n, counted from 0, or the string's size when there are
// fewer. Continuation bytes fail the first test, so n drops only at lead bytes: with a three-byte
// character between A and B, n = 2 gives 4.
size_t utf8_offset(const std::string &utf8, size_t n)
{
    size_t i = 0;
    for (; i < utf8.size(); ++i)
        if (((unsigned char)utf8[i] & 0xC0) != 0x80 && n-- == 0)
            break;
    return i;
}

std::string utf8_to_ucs4be(const std::string &utf8)
{
    // A UTF-8 byte yields at most one code point of four bytes, so this room always suffices.
    iconv_result r = glibc_convert("UCS-4BE", "UTF-8", utf8, utf8.size() * 4 + 4);
    EXPECT_EQ(r.ret, 0u) << "test input is not valid UTF-8";
    return r.out;
}

std::string hex_compact(const std::string &s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// argv must hold at least the program's path, as posix_spawn does no PATH search. Ignoring SIGPIPE
// lasts for the rest of the process and is inherited by the child.
run_result run_command(const std::vector<std::string> &argv, const std::string &in)
{
    signal(SIGPIPE, SIG_IGN); // a child that stops reading must not end the test
    int to_child[2], from_out[2], from_err[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends; holding the write end
    // of its own stdin, it would never see end of file. The dup2 copies on 0, 1 and 2 stay open.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_out, O_CLOEXEC) != 0
        || pipe2(from_err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return {-1, "", ""};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, from_err[1], 2);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(to_child[0]);
    // Unless the parent gives up its write ends, the reads below never reach end of file.
    close(from_out[1]);
    close(from_err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << strerror(rc);
        close(to_child[1]);
        close(from_out[0]);
        close(from_err[0]);
        return {-1, "", ""};
    }
    // Feed and drain at once so that neither side blocks on a full pipe.
    run_result r{-1, "", ""};
    size_t written = 0;
    int in_fd = to_child[1];
    if (in.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int fds_open = 2;
    while (fds_open > 0 || in_fd >= 0) {
        // poll skips entries with a negative fd and leaves their revents at 0, so closed pipes can
        // stay in the array.
        pollfd p[3] = {{from_out[0], POLLIN, 0}, {from_err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (poll(p, 3, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd >= 0 && (p[i].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    close(p[i].fd);
                    (i == 0 ? from_out[0] : from_err[0]) = -1;
                    --fds_open;
                } else {
                    (i == 0 ? r.out : r.err).append(buf, (size_t)n);
                }
            }
        }
        if (in_fd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, in.data() + written, in.size() - written);
            if (n > 0)
                written += (size_t)n;
            // A failed write, such as EPIPE from a child that stopped reading, ends the feeding
            // but not the draining.
            if (n <= 0 || written == in.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported the way a shell does: signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace gconvtest
