// icvconv's output file and signal handling; see icvconv_output.h.
#include "framework/icvconv_output.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace icvconv {

namespace {

// Temporary output file, removed by the signal handler on interruption.
char tmp_path_for_signal[PATH_MAX + 1];
volatile sig_atomic_t tmp_path_set = 0;

void on_fatal_signal(int sig)
{
    if (tmp_path_set)
        unlink(tmp_path_for_signal);
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

bool write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void remove_output_on_signals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(sig, &sa, nullptr);
}

bool OutputFile::open_tmp()
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    tmp = dir + "." + base + ".icvconv-XXXXXX";
    if (tmp.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::vector<char> t(tmp.begin(), tmp.end());
    t.push_back('\0');
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    fd = mkstemp(t.data());
    if (fd >= 0) {
        tmp.assign(t.data());
        memcpy(tmp_path_for_signal, t.data(), t.size());
        tmp_path_set = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0)
        return false;
    // The permissions a newly created file would get, or those of the
    // file being replaced.
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 0777;
    fchmod(fd, mode);
    return true;
}

bool OutputFile::commit()
{
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    ok = close(fd) == 0 && ok;
    fd = -1;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    int e = errno;
    if (!ok)
        unlink(tmp.c_str());
    tmp_path_set = 0;
    errno = e;
    return ok;
}

void OutputFile::discard()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    unlink(tmp.c_str());
    tmp_path_set = 0;
}

} // namespace icvconv
