// icvconv's converter: streams input texts through an open libicv
// descriptor into an output file descriptor, through fixed buffers, with
// characters split between reads carried over.
#ifndef FRAMEWORK_ICVCONV_CONVERTER_H
#define FRAMEWORK_ICVCONV_CONVERTER_H

#include <stddef.h>

#include <string>
#include <vector>

#include "framework/icv.h"
#include "framework/icvconv_args.h"
#include "framework/icvconv_decode.h"
#include "framework/icvconv_progress.h"

namespace icvconv {

class Converter {
  public:
    // cd converts from UCS-4BE when dec is not none (the input is decoded
    // first), else from the input's own codeset.
    Converter(const Options &opt, icv_t cd, Decode dec, int outfd);

    // Converts one input text; false after a message on failure.
    bool convert(int fd, const std::string &name);
    unsigned long long non_identical() const { return nonid_total_ / 4; }

  private:
    enum class Fed { ok, illegal, failed };

    bool flush_out();
    Fed feed(const char *buf, size_t len, size_t *consumed, bool final_piece);
    bool escape_bytes(const unsigned char *p, size_t n);
    bool decode_and_feed(size_t *have, bool eof);
    bool direct_feed(size_t *have, bool eof);
    bool fail(const char *reason, unsigned long long offset);
    bool io_fail(const char *what);

    const Options &opt_;
    icv_t cd_;
    Decode dec_;
    InputDecoder decoder_;
    int outfd_;
    std::vector<char> out_;
    size_t outlen_ = 0;
    std::vector<char> in_;
    std::vector<char> ucs_;
    size_t ucslen_ = 0;
    // File offset of in_[0], and of the input that produced ucs_[0].
    unsigned long long in_off_ = 0, ucs_off_ = 0;
    unsigned long long nonid_total_ = 0, nonid_file_ = 0;
    std::string name_;
    Progress progress_;
};

} // namespace icvconv

#endif
