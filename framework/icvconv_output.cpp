// icvconv's output file and signal handling; see icvconv_output.h.
#include "framework/icvconv_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "framework/icvconv_messages.h"

namespace icvconv {

namespace {

// Temporary output file, removed by the signal handler on interruption.
char tmp_path_for_signal[PATH_MAX + 1];
// Raised only after the path above is completely copied, and lowered once the file is removed or
// renamed, so the handler unlinks only a path that was fully written.
volatile sig_atomic_t tmp_path_set = 0;
volatile sig_atomic_t progress_open = 0;

// Runs as a signal handler, so it keeps to calls such as unlink() and write() that are
// async-signal-safe; stdio must not be used here.
void on_fatal_signal(int sig)
{
    if (tmp_path_set)
        unlink(tmp_path_for_signal);
    // Ends an open progress line, so that whatever the terminal shows next starts on a line of its
    // own.
    if (progress_open) {
        ssize_t w = write(STDERR_FILENO, "\n", 1);
        (void)w;
    }
    // With the default action back, the raised signal ends the process once the handler returns,
    // and the parent sees a death by signal and not an ordinary exit.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Takes the error number as a value, so callers can save errno before cleanup changes it. The
// constant false lets them write "return fail(...)".
bool fail(const std::string &name, const char *what, int e)
{
    if (what != nullptr)
        fprintf(stderr, "%s: %s: %s: %s\n", progname, name.c_str(), what, strerror(e));
    else
        fprintf(stderr, "%s: %s: %s\n", progname, name.c_str(), strerror(e));
    return false;
}

} // namespace

// write() may take only part of the data: of 10 bytes with 4 written, the loop goes on at p + 4
// with 6 left. An interrupted call is repeated; any other error returns false with errno still
// set.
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

void progress_line_open(bool open) { progress_open = open ? 1 : 0; }

void remove_output_on_signals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old;
        // A signal ignored at startup, such as SIGHUP under nohup, stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

// A temporary file beside target, with the permissions (and, where the
// system lets us, the owner) of the file it replaces, or those a new file
// would get.
bool Output::open_tmp_beside(const std::string &target, const struct stat *replaced)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // For "/a/out.txt" this gives "/a/.out.txt.icvconv-XXXXXX". Staying in the same directory
    // keeps the later rename() within one file system, where it replaces the target in one step.
    tmp_ = dir + "." + base + ".icvconv-XXXXXX";
    // The signal handler's buffer holds PATH_MAX characters and a terminating null, so a longer
    // path must be refused before the memcpy below.
    if (tmp_.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::vector<char> t(tmp_.begin(), tmp_.end());
    t.push_back('\0');
    // Signals are held back from the file's creation until its path is recorded; one arriving in
    // between would otherwise leave the file behind.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = mkstemp(t.data());
    if (fd >= 0) {
        tmp_.assign(t.data());
        memcpy(tmp_path_for_signal, t.data(), t.size());
        tmp_path_set = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0)
        return false;
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives a
    // new file mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    if (replaced != nullptr) {
        mode = replaced->st_mode & 0777;
        if ((replaced->st_uid != geteuid() || replaced->st_gid != getegid())
            && fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
            // Renaming would give the file another owner.
            close(fd);
            unlink(tmp_.c_str());
            tmp_path_set = 0;
            errno = EPERM;
            return false;
        }
    }
    // mkstemp() creates the file with mode 0600, so the intended permissions must be set
    // explicitly.
    fchmod(fd, mode);
    fd_ = fd;
    return true;
}

// The file itself is kept (its links, owner and mode): the output goes to
// an unnamed temporary file and is copied in on success. Without a
// temporary folder to hold it, the file is written through.
bool Output::open_copy(const std::string &target)
{
    // Opened without O_TRUNC: the old contents stay until finish() copies the new ones in.
    target_fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (target_fd_ < 0)
        return fail(name_, nullptr, errno);
    const char *tmpdir = getenv("TMPDIR");
    std::string dir = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    // Where O_TMPFILE is not supported, a named file is made and unlinked at once, so the signal
    // handler has nothing to remove in either case.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string t = dir + "/icvconv-XXXXXX";
        std::vector<char> v(t.begin(), t.end());
        v.push_back('\0');
        fd = mkstemp(v.data());
        if (fd >= 0)
            unlink(v.data());
    }
    if (fd < 0) {
        if (ftruncate(target_fd_, 0) != 0)
            return fail(name_, nullptr, errno);
        mode_ = Mode::through;
        fd_ = target_fd_;
        // The descriptor now belongs to fd_ alone, which finish() closes in the through mode.
        target_fd_ = -1;
        return true;
    }
    mode_ = Mode::copy;
    fd_ = fd;
    return true;
}

// Picks the mode that finish() later acts on, so each successful path past the first test sets
// mode_ along with its descriptors.
bool Output::open(const std::string &path)
{
    if (path.empty() || path == "-")
        return true;
    path_ = path;
    name_ = shown(path, false);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) // a missing file is made; anything else is reported
            return fail(name_, "cannot create output file", errno);
        if (!open_tmp_beside(path, nullptr))
            return fail(name_, "cannot create output file", errno);
        mode_ = Mode::atomic;
        target_ = path;
        return true;
    }
    if (!S_ISREG(st.st_mode)) {
        // A device, a FIFO, a terminal: written through, as iconv(1) does.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            return fail(name_, nullptr, errno);
        mode_ = Mode::through;
        return true;
    }
    if (access(path.c_str(), W_OK) != 0)
        return fail(name_, nullptr, errno);
    // A symbolic link stays; the file it names is replaced.
    char *real = realpath(path.c_str(), nullptr);
    target_ = real != nullptr ? real : path;
    free(real);
    // A file with two or more hard links is not renamed over, since the other names would keep the
    // old contents. It goes to open_copy(), as does one whose temporary file could not be set up
    // beside it.
    if (st.st_nlink == 1 && open_tmp_beside(target_, &st)) {
        mode_ = Mode::atomic;
        return true;
    }
    return open_copy(target_);
}

// Takes the result of the conversion and returns whether the output was completed; after a failed
// conversion it adds no message of its own.
bool Output::finish(bool ok)
{
    switch (mode_) {
    case Mode::standard:
        return true;
    case Mode::through:
        if (close(fd_) != 0 && ok)
            return fail(name_, "cannot write output file", errno);
        return true;
    case Mode::atomic: {
        if (!ok) {
            close(fd_);
            unlink(tmp_.c_str());
            tmp_path_set = 0;
            return true;
        }
        // EINVAL means that the file does not support syncing, which is no write error. Syncing
        // and closing come before the rename, so a failure in either leaves the old file in place.
        bool done = fsync(fd_) == 0 || errno == EINVAL;
        done = close(fd_) == 0 && done;
        done = done && rename(tmp_.c_str(), target_.c_str()) == 0;
        int e = errno;
        if (!done)
            unlink(tmp_.c_str());
        tmp_path_set = 0;
        return done || fail(name_, "cannot write output file", e);
    }
    case Mode::copy: {
        bool done = true;
        int e = 0;
        if (ok) {
            // Writing left the offset at the end, so the copy rewinds first. The target is emptied
            // only if that worked, and not at all when the conversion failed.
            done = lseek(fd_, 0, SEEK_SET) == 0 && ftruncate(target_fd_, 0) == 0;
            char buf[65536];
            ssize_t n = 0;
            while (done && (n = read(fd_, buf, sizeof buf)) > 0)
                done = write_all(target_fd_, buf, static_cast<size_t>(n));
            // A final n of 0 is the end of the file, while -1 is a read error and makes the copy
            // fail.
            done = done && n == 0 && (fsync(target_fd_) == 0 || errno == EINVAL);
            e = errno;
        }
        close(fd_);
        done = close(target_fd_) == 0 && done;
        if (ok && !done)
            return fail(name_, "cannot write output file", e ? e : errno);
        return true;
    }
    }
    return true;
}

} // namespace icvconv
