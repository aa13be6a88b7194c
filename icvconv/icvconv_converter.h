// icvconv's converter: streams input texts through an open libicv
// descriptor into an output file descriptor, through fixed buffers, with
// characters split between reads carried over. Around the module the C
// library may decode the input into the codeset the module reads
// (icvconv_decode) or encode the module's UCS-4BE output into another
// codeset (icvconv_encode). Where the tool must act on a character that the
// module only counted, the piece is gone through again one character at a
// time (icvconv_recheck); the counts of --verbose are in icvconv_counts.
#ifndef FRAMEWORK_ICVCONV_CONVERTER_H
#define FRAMEWORK_ICVCONV_CONVERTER_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "icvconv/icvconv_args.h"
#include "icvconv/icvconv_compose.h"
#include "icvconv/icvconv_counts.h"
#include "icvconv/icvconv_decode.h"
#include "icvconv/icvconv_encode.h"
#include "icvconv/icvconv_progress.h"
#include "icvconv/icvconv_recheck.h"
#include "libicv/icv.h"

namespace icvconv {

// What becomes of a character without a counterpart in the target.
enum class Unmapped {
    module, // the module's flags decide (discard, "?", hex, transliteration)
    fail,   // the conversion stops with a message (the default)
    hex,    // "NI--XX" for each byte of the character in the input file
};

// How a conversion is carried out; chosen by main.
struct Plan {
    icv_t cd = reinterpret_cast<icv_t>(-1);
    // Codeset the module reads (canonical name), for character boundaries
    // and the code points named in messages.
    std::string module_from;
    // The input's codeset, when the C library decodes it into module_from
    // first ("" for none).
    std::string decode_from;
    // Codeset the C library encodes the module's UCS-4BE output into, after
    // the module ("" for none).
    std::string post;
    Unmapped unmapped = Unmapped::module;
    // The module transliterates: the first character it had to is the
    // moment to check that the transliteration library is there.
    bool module_transliterates = false;
    // A letter and a combining mark in the decoded text are composed where
    // the target has the composed letter (icvconv_compose), before the
    // module transliterates.
    bool compose = false;
    // Written before the first byte of each text's output (the mark of
    // UTF-16, whose little-endian module converts).
    std::string mark;
    std::string to_name;  // the target as the user named it, for messages
    std::string out_name; // the output as write errors name it
};

class Converter {
  public:
    Converter(const Options &opt, const Plan &plan, int outfd);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // False when the C library cannot decode or encode as planned (errno
    // set).
    bool ready() const { return ready_; }
    // Converts one input text; false after a message on failure.
    bool convert(int fd, const std::string &name);
    // The same from any source of bytes: in.read is called as read(2) is,
    // for at most --buffer-size bytes at a time, and may return fewer.
    struct Reader {
        ssize_t (*read)(void *ctx, char *buf, size_t n);
        void *ctx;
        unsigned long long size; // for the progress line; 0: not known
    };
    bool convert(const Reader &in, const std::string &name);
    // The --verbose line of the counts over all texts.
    std::string total_text() const
    {
        return count_text(opt_, plan_.to_name, counts_.chars_total, counts_.bytes_total);
    }

  private:
    enum class Fed { ok, illegal, failed };
    // Where the bytes handed to the module came from: the input file at
    // base (direct), or the text decoded from it (decoded).
    struct Origin {
        unsigned long long base;
        bool decoded;
    };

    bool flush_out();
    bool encode_out(const char *piece, size_t piece_len, const Origin &origin);
    Fed feed(const char *buf, size_t len, size_t *consumed, bool final_piece, const Origin &origin);
    Fed find_in_piece(const char *buf, size_t len, const char *piece, size_t chunk,
                      size_t *consumed, bool final_piece, const Origin &origin, size_t *left);
    bool escape_bytes(const unsigned char *p, size_t n);
    bool decode_and_feed(size_t *have, bool eof);
    Fed feed_decoded(size_t len, bool at_end, size_t *consumed);
    bool direct_feed(size_t *have, bool eof);
    unsigned long long file_offset(const Origin &origin, size_t pos);
    bool fail(const char *reason, unsigned long long offset);
    bool io_fail(const std::string &name, const char *what);

    const Options &opt_;
    Plan plan_;
    bool ready_ = true;
    bool check_;    // the tool looks for characters the module lacks
    bool counting_; // --verbose counts characters where the module counts bytes
    bool ucs4_in_;  // the module reads UCS-4, counting 4 bytes per character
    ModuleStage mod_;
    InputDecoder decoder_;
    OutputEncoder enc_;
    int outfd_;
    size_t out_per_byte_; // bound on output bytes per input byte
    std::vector<char> in_;
    std::vector<char> decoded_;
    Composer composer_;
    std::vector<char> composed_;
    // File offset of in_[0]; of the input that gave decoded_[0], which is at
    // in_[decoded_in_].
    unsigned long long in_off_ = 0, decoded_off_ = 0;
    size_t decoded_in_ = 0, in_have_ = 0;
    bool mark_due_ = false; // plan_.mark is still to be written for this text
    Counts counts_;
    std::string name_;
    Progress progress_;
};

} // namespace icvconv

#endif
