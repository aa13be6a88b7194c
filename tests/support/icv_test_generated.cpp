/*
 * A generator script is run in a forked child that writes into a fresh temporary folder, and each
 * listed file is then read back and compared with the committed copy. Failures and differences
 * gather in one report string, which stays empty when all is equal. The folder is emptied and
 * removed on every path after the fork succeeds.
 */
#include "icv_test_generated.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace icvtest {

bool on_path(const char *prog)
{
    const char *path = getenv("PATH");
    if (!path)
        return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + prog).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string regenerate_and_compare(const std::string &python, const std::string &script,
                                   const char *out_file, const std::vector<std::string> &files,
                                   const std::string &committed_dir)
{
    char dir[] = "/tmp/icv_generated_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "cannot make a temporary folder";
    const std::string out = out_file ? std::string(dir) + "/" + out_file : std::string(dir);
    const pid_t pid = fork();
    if (pid < 0)
        return "cannot fork";
    if (pid == 0) {
        // No PATH search happens here, so python must be a path that opens as it stands.
        execl(python.c_str(), python.c_str(), script.c_str(), "-q", "-o", out.c_str(),
              (char *)nullptr);
        // Reached when execl fails; _exit skips the exit handlers and buffered output copied from
        // the parent, and 127 makes the parent report a failure.
        _exit(127);
    }
    int status = 0;
    std::string report;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report = script + " failed";
    // The loop runs even after a failed generator, because rmdir below removes only an empty
    // folder.
    for (const std::string &name : files) {
        const std::string path = std::string(dir) + "/" + name;
        const std::string fresh = read_file(path);
        unlink(path.c_str());
        const std::string committed = read_file(committed_dir + "/" + name);
        if (!report.empty())
            continue;
        if (committed.empty()) {
            report += name + " is not committed; ";
        } else if (fresh != committed) {
            const size_t i =
                std::mismatch(fresh.begin(), fresh.end(), committed.begin(), committed.end()).second
                - committed.begin();
            report +=
                name + " differs from a fresh run from line "
                + std::to_string(std::count(committed.begin(), committed.begin() + i, '\n') + 1)
                + "; ";
        }
    }
    rmdir(dir);
    return report;
}

} // namespace icvtest
