// Generated sources regenerated and compared: the committed output of a
// generator must be exactly what a fresh run makes.
#ifndef ICV_TEST_GENERATED_H
#define ICV_TEST_GENERATED_H

#include <string>
#include <vector>

namespace icvtest {

// Whether prog is an executable file in a folder of PATH.
bool on_path(const char *prog);
// The bytes of a file ("" when it cannot be read).
std::string read_file(const std::string &path);

// Runs `python script -q -o OUT`, OUT a fresh temporary folder or, with
// out_file, the file of that name in it, and compares each of files that
// it wrote with the committed one of the same name in committed_dir.
// Returns "" when the run succeeded and every file is equal, else what went
// wrong: the generator's failure, or each file's first differing line.
std::string regenerate_and_compare(const std::string &python, const std::string &script,
                                   const char *out_file, const std::vector<std::string> &files,
                                   const std::string &committed_dir);

} // namespace icvtest

#endif
