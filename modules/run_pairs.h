// A pair's run converter, composed from its record's two encodings: the
// kernels of its source (a reader) instantiated with its target (a writer,
// or the table the target writes from), on every path. A binding names its
// encodings' descriptors, and the composition finds the rest:
//
//   icv_run::decoding<reader_desc, unicode_desc>   Big5-HKSCS to Unicode:
//       the Big5 kernels (kernels/decode_big5.h) with the Unicode writer
//       (kernels/unicode_writers.h)
//   icv_run::encoding<unicode_desc, writer_desc>   Unicode to Big5-HKSCS:
//       the Unicode reader's kernels (kernels/encode_fixed.h for UCS-4 and
//       UTF-16, kernels/encode_utf8.h for UTF-8) with the word table of the
//       target (the designed one, or the whole edition's)
//
// Each gives converter, what the record registers (the best path for this
// CPU, chosen at the first open and kept; generic_iconv/run_converter.h
// has the contract), and chosen and list, which a test build's entries
// report (ICV_RUN_TEST_ENTRIES). A pair of encodings with no kernels fails
// to compile.
#ifndef MODULES_RUN_PAIRS_H
#define MODULES_RUN_PAIRS_H

#include <stddef.h>

#include "encodings/UCS-4.h"
#include "encodings/UTF-16.h"
#include "encodings/UTF-16_internal.h"
#include "encodings/UTF-8.h"
#include "encodings/big5hkscs/BIG5-HKSCS2001.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_words.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_read.h"
#include "encodings/big5hkscs/BIG5-HKSCS2008.h"
#include "modules/kernels/decode_big5.h"
#include "modules/kernels/encode_fixed.h"
#include "modules/kernels/encode_utf8.h"
#include "modules/kernels/unicode_readers.h"
#include "modules/kernels/unicode_writers.h"
#include "modules/run_paths.h"

namespace icv_run {

// The name of a pair, "FROM%TO", for the path choice's messages.
constexpr size_t name_length(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        n++;
    return n;
}
template <class From, class To> struct pair_name {
    static constexpr size_t from_len = name_length(From::name), to_len = name_length(To::name);
    struct text {
        char s[from_len + to_len + 2];
    };
    static constexpr text build()
    {
        text t{};
        for (size_t i = 0; i < from_len; i++)
            t.s[i] = From::name[i];
        t.s[from_len] = '%';
        for (size_t i = 0; i < to_len; i++)
            t.s[from_len + 1 + i] = To::name[i];
        return t;
    }
    static constexpr text value = build();
};

// A list of paths as the composition hands it on.
template <const auto &List, class Name> struct composed {
    static constexpr const auto &list = List;
    static const path *chosen() { return icv_run::chosen<List>(Name::value.s); }
    static generic_run_fn converter(void) { return chosen()->run; }
};

// -----------------------------------------------------------------------------
// Big5-HKSCS to Unicode.

// The editions as sources, through their byte pairs: the 2008 edition's
// kernels read the 2004 edition's (BIG5-HKSCS2004_byte_pairs.h).
template <const encoding_desc &D> struct big5_source;
template <> struct big5_source<big5hk_read_desc> {
    static constexpr const char *name = "BIG5-HKSCS2004";
    static constexpr const big5hk_pair_table &pairs = BIG5HK_PAIRS;
};
template <> struct big5_source<big5hk2008_read_desc> {
    static constexpr const char *name = "BIG5-HKSCS2008";
    static constexpr const big5hk_pair_table &pairs = BIG5HK_PAIRS;
};
template <> struct big5_source<big5hk2001_read_desc> {
    static constexpr const char *name = "BIG5-HKSCS2001";
    static constexpr const big5hk_pair_table &pairs = BIG5HK2001_PAIRS;
};

// The Unicode encodings as targets.
template <const encoding_desc &D> struct unicode_target;
template <> struct unicode_target<ucs4be_desc> {
    static constexpr const char *name = "UCS-4BE";
    using writer = big5hk_run::ucs4_writer<true>;
};
template <> struct unicode_target<ucs4le_desc> {
    static constexpr const char *name = "UCS-4LE";
    using writer = big5hk_run::ucs4_writer<false>;
};
template <> struct unicode_target<utf8_desc> {
    static constexpr const char *name = "UTF-8";
    using writer = big5hk_run::utf8_writer;
};
template <> struct unicode_target<utf16le_desc> {
    static constexpr const char *name = "UTF-16LE";
    using writer = big5hk_run::utf16_writer<false>;
};
template <> struct unicode_target<utf16be_desc> {
    static constexpr const char *name = "UTF-16BE";
    using writer = big5hk_run::utf16_writer<true>;
};
// The marked form writes little-endian after its mark (its writer's).
template <> struct unicode_target<utf16_desc> {
    static constexpr const char *name = "UTF-16";
    using writer = big5hk_run::utf16_writer<false>;
};

template <const encoding_desc &From, const encoding_desc &To>
struct decoding
    : composed<
          big5hk_run::paths<typename unicode_target<To>::writer, big5_source<From>::pairs>::list,
          pair_name<big5_source<From>, unicode_target<To>>> {
};

// -----------------------------------------------------------------------------
// Unicode to Big5-HKSCS.

// The targets' word tables: the designed module's own, the whole
// edition's, which the 2008 edition shares, and the 2001 edition's
// (BIG5-HKSCS2004_edition_words.h).
template <const encoding_desc &D> struct big5_target;
template <> struct big5_target<big5hk_desc> {
    static constexpr const char *name = "BIG5-HKSCS2004";
    static constexpr const big5hk_word_table &table = BIG5HK_WORDS;
};
template <> struct big5_target<big5hk_edition_writer_desc> {
    static constexpr const char *name = "BIG5-HKSCS2004";
    static constexpr const big5hk_word_table &table = BIG5HK_EDITION_WORDS;
};
template <> struct big5_target<big5hk2008_writer_desc> {
    static constexpr const char *name = "BIG5-HKSCS2008";
    static constexpr const big5hk_word_table &table = BIG5HK_EDITION_WORDS;
};
template <> struct big5_target<big5hk2001_writer_desc> {
    static constexpr const char *name = "BIG5-HKSCS2001";
    static constexpr const big5hk_word_table &table = BIG5HK2001_EDITION_WORDS;
};

// The marked form of UTF-16: the kernels of the byte order its reader has
// settled on; before that (the first character decides) none.
template <const big5hk_word_table &T, class Kernel>
size_t marked_utf16_run(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                        unsigned char **outbuf, size_t *outbytesleft, unsigned stop1,
                        unsigned stop2)
{
    const int order = utf16_read_order(st->from_enc_udata);
    if (order < 0)
        return 0;
    return order ? icv_encode::run_with<icv_unicode::utf16_reader<true>, T, Kernel>(
               st, inbuf, inbytesleft, outbuf, outbytesleft, stop1, stop2)
                 : icv_encode::run_with<icv_unicode::utf16_reader<false>, T, Kernel>(
                     st, inbuf, inbytesleft, outbuf, outbytesleft, stop1, stop2);
}
template <const big5hk_word_table &T> struct marked_utf16_paths {
    static constexpr path list[] = {
#if defined(__x86_64__)
        {"avx512", marked_utf16_run<T, icv_encode::avx512_kernel>, has_avx512,
         "AVX-512 F/BW/VL/VBMI2"},
        {"avx2", marked_utf16_run<T, icv_encode::avx2_kernel>, has_avx2, "AVX2"},
#endif
#if defined(__SSE2__)
        {"sse2", marked_utf16_run<T, icv_encode::sse2_kernel>, always, "SSE2"},
#endif
        {"scalar", marked_utf16_run<T, icv_encode::scalar_kernel>, always, ""},
    };
};

// The Unicode encodings as sources: their kernels over a table.
template <const encoding_desc &D> struct unicode_source;
template <> struct unicode_source<ucs4be_desc> {
    static constexpr const char *name = "UCS-4BE";
    template <const big5hk_word_table &T>
    using paths = icv_encode::paths<icv_unicode::ucs4_reader<true>, T>;
};
template <> struct unicode_source<ucs4le_desc> {
    static constexpr const char *name = "UCS-4LE";
    template <const big5hk_word_table &T>
    using paths = icv_encode::paths<icv_unicode::ucs4_reader<false>, T>;
};
template <> struct unicode_source<utf16le_desc> {
    static constexpr const char *name = "UTF-16LE";
    template <const big5hk_word_table &T>
    using paths = icv_encode::paths<icv_unicode::utf16_reader<false>, T>;
};
template <> struct unicode_source<utf16be_desc> {
    static constexpr const char *name = "UTF-16BE";
    template <const big5hk_word_table &T>
    using paths = icv_encode::paths<icv_unicode::utf16_reader<true>, T>;
};
template <> struct unicode_source<utf16_desc> {
    static constexpr const char *name = "UTF-16";
    template <const big5hk_word_table &T> using paths = marked_utf16_paths<T>;
};
template <> struct unicode_source<utf8_desc> {
    static constexpr const char *name = "UTF-8";
    template <const big5hk_word_table &T> using paths = icv_encode_utf8::paths<T>;
};

template <const encoding_desc &From, const encoding_desc &To>
struct encoding : composed<unicode_source<From>::template paths<big5_target<To>::table>::list,
                           pair_name<unicode_source<From>, big5_target<To>>> {
};

} // namespace icv_run

// The entries of a test build (ICV_TEST_RUN_PATHS) over a composed run
// converter: the path it takes, and whether this CPU can run one.
#ifdef ICV_TEST_RUN_PATHS
#define ICV_RUN_TEST_ENTRIES(Run) ICV_RUN_PATH_TEST_ENTRIES(Run::list, Run::chosen)
#else
#define ICV_RUN_TEST_ENTRIES(Run)
#endif

#endif
