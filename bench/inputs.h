// The inputs every row converts. Peers are compared only on characters that
// each of them converts to the same bytes: the texts are filtered once, up
// front, and the number of characters dropped is printed with the table.
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "util.h"

namespace bench {

struct Input {
    std::string name;
    std::string what;
    Bytes ucs4; // UCS-4BE bytes
    size_t chars = 0;
    size_t dropped = 0; // characters removed by the common filter
    size_t dropped_distinct = 0;
    std::vector<uint32_t> dropped_sample; // the first few distinct ones
};

// The three texts: the zh_TW manual pages as run.sh prepared them in
// data_dir ("real"), the same without ASCII ("ideographs"), and code points
// drawn evenly from the module's table ("table"); each filtered and checked.
struct Inputs {
    Input real, ideo, table;
};
void load_inputs(Inputs &out, const std::string &data_dir);

// The group header of an input: what it is, its size, what the filter
// dropped.
std::string input_header(const Input &in);

} // namespace bench

#endif
