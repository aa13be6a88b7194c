// icvconv's converter: streams input texts through an open libicv
// descriptor into an output file descriptor, through fixed buffers, with
// characters split between reads carried over. Around the module the C
// library may decode the input (UTF-8, UTF-16 to UCS-4BE) or encode the
// module's UCS-4BE output into another codeset.
#ifndef FRAMEWORK_ICVCONV_CONVERTER_H
#define FRAMEWORK_ICVCONV_CONVERTER_H

#include <iconv.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "framework/icv.h"
#include "framework/icvconv_args.h"
#include "framework/icvconv_decode.h"
#include "framework/icvconv_progress.h"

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
    // Decoding of the input to UCS-4BE by the C library, before the module.
    Decode pre = Decode::none;
    // Codeset the C library encodes the module's UCS-4BE output into, after
    // the module ("" for none).
    std::string post;
    Unmapped unmapped = Unmapped::module;
    // The module transliterates: the first character it had to is the
    // moment to check that the transliteration library is there.
    bool module_transliterates = false;
    std::string to_name;  // the target as the user named it, for messages
    std::string out_name; // the output as messages name it
};

class Converter {
  public:
    Converter(const Options &opt, const Plan &plan, int outfd);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // False when the C library cannot encode into plan.post (errno set).
    bool ready() const { return plan_.post.empty() || enc_ != reinterpret_cast<iconv_t>(-1); }
    // Converts one input text; false after a message on failure.
    bool convert(int fd, const std::string &name);
    // The --verbose line of the counts over all texts.
    std::string total_text() const { return count_text(nonid_total_, nonid_bytes_total_); }
    // What --verbose reports for a count of characters without counterpart.
    std::string count_text(unsigned long long chars, unsigned long long bytes) const;

  private:
    enum class Fed { ok, illegal, failed };
    // Where the bytes handed to the module came from: the input file at
    // base (direct), or the decoded UCS-4BE text in ucs_ (decoded).
    struct Origin {
        unsigned long long base;
        bool decoded;
    };
    // A character found by going through a piece one character at a time.
    struct Found {
        enum Kind { none, unmapped, unencodable, illegal, incomplete } kind = none;
        size_t pos = 0, len = 0; // in the piece
        // Where the input the descriptor held before the character began.
        static constexpr size_t NONE = SIZE_MAX, BEFORE = SIZE_MAX - 1;
        size_t held_from = NONE;
    };

    bool flush_out();
    bool encode_out(const char *piece, size_t piece_len, const Origin &origin);
    Fed feed(const char *buf, size_t len, size_t *consumed, bool final_piece, const Origin &origin);
    Found one_at_a_time(const char *p, size_t len, size_t stop_at_out, bool restore, bool count);
    void back_to_clean_state();
    void write_held(const char *piece, const Found &f);
    void write_state();
    bool held_state();
    void note_state(const char *piece, size_t len);
    bool module_escapes(const char *prefix, const unsigned char *p, size_t n);
    bool escape_bytes(const unsigned char *p, size_t n);
    bool decode_and_feed(size_t *have, bool eof);
    bool direct_feed(size_t *have, bool eof);
    unsigned long long file_offset(const Origin &origin, size_t pos) const;
    size_t complete_prefix(const char *p, size_t len) const;
    std::string describe(const char *p, size_t len) const;
    bool fail(const char *reason, unsigned long long offset);
    bool io_fail(const std::string &name, const char *what);
    void end_text();

    const Options &opt_;
    Plan plan_;
    bool check_;    // the tool looks for characters the module lacks
    bool counting_; // --verbose counts characters where the module counts bytes
    bool track_;    // it may have to go through a piece again
    InputDecoder decoder_;
    iconv_t enc_ = reinterpret_cast<iconv_t>(-1);
    int outfd_;
    std::vector<char> out_; // module output
    size_t outlen_ = 0;
    std::vector<char> fin_; // C library's encoding of it (post only)
    size_t finlen_ = 0;
    size_t out_per_byte_; // bound on output bytes per input byte
    std::vector<char> in_;
    std::vector<char> ucs_;
    // Input since the descriptor last held nothing (check_ only), to bring
    // a fresh state back to where it was.
    std::vector<char> since_clean_;
    std::vector<char> scratch_;
    // File offset of in_[0], and of the input that produced ucs_[0].
    unsigned long long in_off_ = 0, ucs_off_ = 0;
    // Characters without a counterpart, and input bytes of such characters
    // where the module counts bytes of an input that is not UCS-4.
    unsigned long long nonid_total_ = 0, nonid_file_ = 0;
    unsigned long long nonid_bytes_total_ = 0, nonid_bytes_file_ = 0;
    std::string name_;
    Progress progress_;
};

} // namespace icvconv

#endif
