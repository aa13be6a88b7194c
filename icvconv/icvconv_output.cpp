// icvconv's output file and signal handling; see icvconv_output.h.
#include "icvconv/icvconv_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "icvconv/icvconv_messages.h"

namespace icvconv {

namespace {

// Temporary output file, removed by the signal handler on interruption.
char tmp_path_for_signal[PATH_MAX + 1];
volatile sig_atomic_t tmp_path_set = 0;
volatile sig_atomic_t progress_open = 0;

void on_fatal_signal(int sig)
{
    if (tmp_path_set)
        unlink(tmp_path_for_signal);
    if (progress_open) {
        ssize_t w = write(STDERR_FILENO, "\n", 1);
        (void)w;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

bool fail(const std::string &name, const char *what, int e)
{
    if (what != nullptr)
        fprintf(stderr, "%s: %s: %s: %s\n", progname, name.c_str(), what, strerror(e));
    else
        fprintf(stderr, "%s: %s: %s\n", progname, name.c_str(), strerror(e));
    return false;
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a path to no existing file names, following symbolic
// links: the output creates it there, as open(2) with O_CREAT does through
// a link. False with errno set (ELOOP).
bool follow_links(const std::string &path, std::string *out)
{
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return true;
        }
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
            if (n >= 0)
                errno = ENAMETOOLONG;
            return false;
        }
        std::string link(buf.data(), static_cast<size_t>(n));
        p = link[0] == '/' ? link : folder_of(p) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// An unnamed temporary file in dir (a named one unlinked at once where the
// file system has no unnamed ones); -1 with errno set.
int unnamed_tmp(const std::string &dir)
{
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string t = dir + "/.icvconv-XXXXXX";
    std::vector<char> v(t.begin(), t.end());
    v.push_back('\0');
    fd = mkostemp(v.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(v.data());
    return fd;
}

// Room for size bytes in the file at fd, whose old content is old_size
// bytes long, without changing it: reserved where the file system can,
// else judged from its free blocks.
bool room_for(int fd, off_t size, off_t old_size)
{
    if (size <= old_size)
        return true;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0)
        return true; // nothing to judge by: written and checked as it goes
    unsigned long long avail =
        static_cast<unsigned long long>(geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * vfs.f_frsize;
    if (avail >= static_cast<unsigned long long>(size - old_size))
        return true;
    errno = ENOSPC;
    return false;
}

// The descriptor that path names (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, this process's /proc/PID/fd/N, or a link to one of
// them), or -1.
int descriptor_named(const std::string &path)
{
    std::string p = path;
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (int depth = 0; depth < 40; ++depth) {
        if (p == "/dev/stdin" || p == "/dev/stdout" || p == "/dev/stderr")
            return p == "/dev/stdin" ? 0 : p == "/dev/stdout" ? 1 : 2;
        for (const std::string &prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                          std::string("/proc/thread-self/fd/"), own}) {
            if (p.compare(0, prefix.size(), prefix) != 0 || p.size() == prefix.size())
                continue;
            std::string n = p.substr(prefix.size());
            if (n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
                return -1;
            return std::stoi(n);
        }
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return -1;
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return -1;
        std::string link(buf, static_cast<size_t>(n));
        p = link[0] == '/' ? link : folder_of(p) + "/" + link;
    }
    return -1;
}

// Copies the extended attributes of the file at from onto to (ACLs and
// security labels are such attributes); false where one cannot be carried.
bool copy_xattrs(const char *from, int to)
{
    ssize_t len = listxattr(from, nullptr, 0);
    if (len < 0)
        return errno == ENOTSUP;
    if (len == 0)
        return true;
    std::vector<char> names(static_cast<size_t>(len));
    len = listxattr(from, names.data(), names.size());
    if (len < 0)
        return false;
    for (size_t i = 0; i < static_cast<size_t>(len); i += strlen(names.data() + i) + 1) {
        const char *name = names.data() + i;
        ssize_t vlen = getxattr(from, name, nullptr, 0);
        if (vlen < 0)
            return false;
        std::vector<char> value(static_cast<size_t>(vlen) + 1);
        vlen = getxattr(from, name, value.data(), value.size());
        if (vlen < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(vlen), 0) != 0)
            return false;
    }
    return true;
}

// Writes the content of from over the file at to, whose old content is
// old_size bytes long: the old content stays until the new one has room,
// is written over, and the file cut to its new length last. False with a
// message.
bool copy_over(int from, int to, off_t old_size, const std::string &name)
{
    off_t size = lseek(from, 0, SEEK_END);
    bool done = size >= 0 && lseek(from, 0, SEEK_SET) == 0;
    if (done && !room_for(to, size, old_size)) {
        fprintf(stderr, "%s: %s: not written, left as it was: %s\n", progname, name.c_str(),
                strerror(errno));
        return false;
    }
    char buf[65536];
    ssize_t n = 0;
    off_t at = 0;
    while (done && (n = read(from, buf, sizeof buf)) > 0) {
        for (ssize_t w = 0; done && w < n;) {
            ssize_t k = pwrite(to, buf + w, static_cast<size_t>(n - w), at);
            if (k < 0 && errno == EINTR)
                continue;
            done = k > 0;
            if (done) {
                w += k;
                at += k;
            }
        }
    }
    done = done && n == 0 && ftruncate(to, size) == 0 && (fsync(to) == 0 || errno == EINVAL);
    return done || fail(name, "cannot write output file", errno);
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

void progress_line_open(bool open) { progress_open = open ? 1 : 0; }

void remove_output_on_signals()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

// A temporary file beside target, with the permissions (and, where the
// system lets us, the owner) of the file it replaces, or those a new file
// would get. Its name is short and fixed in length, so that it fits
// wherever the target's name does.
bool Output::open_tmp_beside(const std::string &target, const struct stat *replaced)
{
    tmp_ = folder_of(target) + "/.icvconv-XXXXXX";
    if (tmp_.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::vector<char> t(tmp_.begin(), tmp_.end());
    t.push_back('\0');
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    int fd = mkostemp(t.data(), O_CLOEXEC);
    if (fd >= 0) {
        tmp_.assign(t.data());
        memcpy(tmp_path_for_signal, t.data(), t.size());
        tmp_path_set = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0)
        return false;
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
    fchmod(fd, mode);
    fd_ = fd;
    return true;
}

// The file itself is kept (its links, owner and mode): the output goes to
// an unnamed temporary file, beside the file where its folder takes one,
// else in TMPDIR (/tmp when it is not set), and is copied in on success. Without any, the
// run stops here, before the file is touched.
bool Output::open_copy(const std::string &target, const struct stat &st)
{
    target_fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (target_fd_ < 0)
        return fail(name_, nullptr, errno);
    old_size_ = st.st_size;
    std::vector<std::string> dirs = {folder_of(target)};
    const char *tmpdir = getenv("TMPDIR");
    dirs.emplace_back(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp");
    std::string why;
    for (const std::string &d : dirs) {
        int fd = unnamed_tmp(d);
        if (fd >= 0) {
            mode_ = Mode::copy;
            fd_ = fd;
            if (d != dirs[0])
                write_name_ = shown(d, false) + " (the temporary copy of " + name_ + ")";
            return true;
        }
        why += (why.empty() ? "" : ", ") + shown(d, false) + ": " + strerror(errno);
    }
    close(target_fd_);
    target_fd_ = -1;
    fprintf(stderr,
            "%s: %s: not written: it has to keep its links or owner, so the output is copied"
            " into it from a temporary file, and none can be made (%s)\n",
            progname, name_.c_str(), why.c_str());
    return false;
}

bool Output::open(const std::string &path)
{
    if (path.empty() || path == "-")
        return true;
    name_ = shown(path, false);
    // A name of one of the program's own descriptors: written through it,
    // as iconv(1) does, so that what the descriptor's file holds before and
    // after the run stays (the file is never replaced or cut).
    if (int d = descriptor_named(path); d >= 0) {
        fd_ = fcntl(d, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0)
            return fail(name_, nullptr, errno == EINVAL ? EBADF : errno);
        mode_ = Mode::through;
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // A missing file is made, also through a symbolic link that names
        // it; anything else is reported.
        if (errno != ENOENT || !follow_links(path, &target_) || !open_tmp_beside(target_, nullptr))
            return fail(name_, "cannot create output file", errno);
        mode_ = Mode::atomic;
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
    if (st.st_nlink == 1 && open_tmp_beside(target_, &st)) {
        // Its extended attributes (ACLs, security labels) go to the new
        // file; where one cannot be carried, the file is written in place.
        if (copy_xattrs(target_.c_str(), fd_)) {
            mode_ = Mode::atomic;
            return true;
        }
        close(fd_);
        fd_ = 1;
        unlink(tmp_.c_str());
        tmp_path_set = 0;
    }
    return open_copy(target_, st);
}

bool Output::write_in_place()
{
    struct stat st;
    int t = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (t < 0 || fstat(t, &st) != 0) {
        int e = errno;
        if (t >= 0)
            close(t);
        return fail(name_, "cannot write output file", e);
    }
    bool done = copy_over(fd_, t, st.st_size, name_);
    if (close(t) != 0 && done)
        return fail(name_, "cannot write output file", errno);
    return done;
}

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
        bool done = fsync(fd_) == 0 || errno == EINVAL;
        done = done && rename(tmp_.c_str(), target_.c_str()) == 0;
        int e = errno;
        if (!done && e == EBUSY) {
            // The file is a mount point (a bind-mounted file), which no
            // rename replaces: the output is written into it in place.
            done = write_in_place();
            close(fd_);
            unlink(tmp_.c_str());
            tmp_path_set = 0;
            return done;
        }
        done = close(fd_) == 0 && done;
        if (!done)
            unlink(tmp_.c_str());
        tmp_path_set = 0;
        return done || fail(name_, "cannot write output file", e);
    }
    case Mode::copy: {
        if (!ok) {
            close(fd_);
            close(target_fd_);
            return true;
        }
        bool done = copy_over(fd_, target_fd_, old_size_, name_);
        close(fd_);
        if (close(target_fd_) != 0 && done)
            return fail(name_, "cannot write output file", errno);
        return done;
    }
    }
    return true;
}

} // namespace icvconv
