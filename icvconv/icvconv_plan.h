// How icvconv converts between the codesets of the command line: a module
// for the pair itself, or the C library's decoding before a module or its
// encoding after one, with the descriptor opened.
#ifndef ICVCONV_PLAN_H
#define ICVCONV_PLAN_H

#include "icvconv/icvconv_args.h"
#include "icvconv/icvconv_converter.h"

namespace icvconv {

// Fills plan for opt (whose flags take the target's //TRANSLIT and
// //IGNORE); -1 when the conversion can go ahead, else the exit status,
// after a message.
int make_plan(Options &opt, Plan &plan);

} // namespace icvconv

#endif
