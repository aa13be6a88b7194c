// icvconv run as a process, as a user runs it: arguments, standard input
// (all at once, or in pieces while the program runs), environment, and what
// it writes to standard output and standard error; files and folders for
// the tests of the output file.
#ifndef TESTS_ICVCONV_PROCESS_H
#define TESTS_ICVCONV_PROCESS_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Spawns a program with pipes on its standard streams and a chosen environment, and collects what
// it writes until it ends. A test fills an Invocation, or passes just arguments and input to the
// shorter overload, and gets a Result back. One poll loop on the calling thread feeds the input
// and drains both outputs, so a full pipe in one direction does not stall the others. The file
// helpers prepare inputs and read outputs, usually inside a TempDir that is deleted with its
// scope.
extern char **environ;

namespace icvconv_process {

namespace fs = std::filesystem;

// A status still at -1 means the program never started; run has then already recorded a test
// failure.
struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
    long maxrss_kb = 0;
};

struct Invocation {
    std::vector<std::string> args;
    std::string input;
    // Called for more input after `input` until it returns false.
    std::function<bool(std::string &)> more_input;
    std::map<std::string, std::string> env; // "" value: unset
    std::string program = FW_ICVCONV;
    bool discard_stdout = false;
    // Stays the caller's: run duplicates it onto descriptor 2 without closing it, and Result::err
    // is then empty.
    int stderr_fd = -1; // given instead of a pipe
    // Called once on the calling thread, before any input is sent, so the child gets none until
    // this returns.
    std::function<void(pid_t)> while_running;
};

inline Result run(const Invocation &r)
{
    std::map<std::string, std::string> env_map;
    for (char **e = environ; *e; ++e) {
        std::string kv(*e);
        size_t eq = kv.find('=');
        env_map[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Set before r.env is applied, so that a test can replace it or, with an empty value, remove
    // it.
    env_map["ICV_MODULE_PATH"] = FW_MODULE_DIR;
    for (const auto &[k, v] : r.env) {
        if (v.empty())
            env_map.erase(k);
        else
            env_map[k] = v;
    }
    std::vector<std::string> env_strs;
    for (const auto &[k, v] : env_map)
        env_strs.push_back(k + "=" + v);
    // Raw pointers are taken only once the string vectors are complete; a later insertion could
    // move the strings and leave them dangling.
    std::vector<char *> envp, argv;
    for (auto &s : env_strs)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = r.args;
    args.insert(args.begin(), r.program);
    for (auto &s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // Close-on-exec keeps the child from inheriting the write end of its own input, which would
    // hide the end of input from it. The copies made by dup2 stay open across exec.
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (r.discard_stdout)
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, r.stderr_fd >= 0 ? r.stderr_fd : err[1], 2);
    pid_t pid;
    int rc = posix_spawn(&pid, r.program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held out[1] or err[1], its reads would never see end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Result res;
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << r.program << ": " << strerror(rc);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return res;
    }
    if (r.while_running)
        r.while_running(pid);

    std::string pending = r.input;
    size_t sent = 0;
    bool more = static_cast<bool>(r.more_input);
    int in_fd = in[1];
    // A blocking write of a large input could wait on a child that is itself waiting for its
    // output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
    // Writing to a child that has gone then fails with EPIPE instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open || in_fd >= 0) {
        if (in_fd >= 0 && sent == pending.size()) {
            pending.clear();
            sent = 0;
            // A last piece delivered together with false is still sent; the pipe closes on the
            // next pass, when pending is empty.
            if (!more || !r.more_input(pending)) {
                more = false;
                if (pending.empty()) {
                    close(in_fd);
                    in_fd = -1;
                    continue;
                }
            }
        }
        struct pollfd fds[3];
        int n = 0;
        if (in_fd >= 0)
            fds[n++] = {in_fd, POLLOUT, 0};
        if (out_open)
            fds[n++] = {out[0], POLLIN, 0};
        if (err_open)
            fds[n++] = {err[0], POLLIN, 0};
        if (poll(fds, n, -1) < 0)
            continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, pending.data() + sent, pending.size() - sent);
                if (w > 0)
                    sent += static_cast<size_t>(w);
                else if (w < 0 && errno != EAGAIN) {
                    close(in_fd); // the tool stopped reading
                    in_fd = -1;
                }
            } else {
                ssize_t got = read(fds[i].fd, buf, sizeof buf);
                bool is_out = fds[i].fd == out[0];
                if (got <= 0) {
                    close(fds[i].fd);
                    (is_out ? out_open : err_open) = false;
                } else {
                    (is_out ? res.out : res.err).append(buf, static_cast<size_t>(got));
                }
            }
        }
    }
    int status;
    struct rusage ru;
    // Waiting comes after both outputs reach end of file; wait4 gives the resource usage of this
    // child alone.
    wait4(pid, &status, 0, &ru);
    // A child killed by signal 9 gives 137.
    res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    res.maxrss_kb = ru.ru_maxrss;
    return res;
}

inline Result run(std::vector<std::string> args, const std::string &input = "")
{
    Invocation r;
    r.args = std::move(args);
    r.input = input;
    return run(r);
}

// Big-endian, four bytes per code point: 0x282E2 becomes 00 02 82 E2.
inline std::string ucs4(std::initializer_list<unsigned> cps)
{
    std::string s;
    for (unsigned c : cps)
        for (int sh = 24; sh >= 0; sh -= 8)
            s += static_cast<char>((c >> sh) & 0xFF);
    return s;
}

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path &p, const std::string &s)
{
    std::ofstream f(p, std::ios::binary);
    f << s;
}

// The unsigned loop variable matters: a negative char would be sign-extended and print as more
// than two digits.
inline std::string printable(const std::string &s)
{
    std::string o;
    char b[5];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            o += static_cast<char>(c);
        } else {
            snprintf(b, sizeof b, "\\x%02X", c);
            o += b;
        }
    }
    return o;
}

class TempDir {
  public:
    TempDir()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char t[] = "/tmp/icvconv-test-XXXXXX";
        path_ = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> v;
        for (const auto &e : fs::directory_iterator(path_))
            v.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare with a fixed list.
        std::sort(v.begin(), v.end());
        return v;
    }

  private:
    fs::path path_;
};

inline const std::string TO = "BIG5-HKSCS2004";
// Big5-HKSCS bytes of 嘅 U+5605 and 𨋢 U+282E2.
inline const std::string KE = "\x9D\xEF", LIFT = "\x9D\xF2";

} // namespace icvconv_process

#endif
