// The engine of the built module with small encoding descriptors of this
// test, for what the module's own two encodings cannot show: snapshots of a
// source and of a stateful target around failed calls and failed runs,
// characters of several target codes, 3- and 4-byte internal codes,
// direct_conv, a record whose source and target are one descriptor, the
// wide-character switches, init_udata failures, and the engine's asserted
// invariants.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"
#include "icv_test_support.h"

namespace {

using icvtest::bytes;
using icvtest::call_result;
using icvtest::convert;
using icvtest::hex;
using icvtest::ucs4be;

const size_t FAIL = (size_t)-1;

// Calls into the test descriptors, reset by every test.
struct counters {
    int src_inits, tgt_inits;
    int src_inc_to_ucs4, src_ucs4_to_inc, tgt_ucs4_to_inc;
    bool src_init_fails, tgt_init_fails;
} g;

// --- a byte source: one byte per character, with a snapshot-able counter of
// reads as private data. 0xFF is invalid, 0xFE starts a two-byte character,
// 0xFD yields no character, 0xF0 has no Unicode value.

struct src_data {
    unsigned reads, saved, saves, restores;
};

int src_init(void **udata)
{
    g.src_inits++;
    if (g.src_init_fails) {
        errno = ENOMEM;
        return 0;
    }
    if (*udata == NULL)
        *udata = calloc(1, sizeof(src_data));
    ((src_data *)*udata)->reads = 0;
    return 1;
}

void src_save(void *udata)
{
    src_data *d = (src_data *)udata;
    d->saved = d->reads;
    d->saves++;
}

void src_restore(void *udata)
{
    src_data *d = (src_data *)udata;
    d->reads = d->saved;
    d->restores++;
}

size_t src_read_common(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned *inc,
                       bool wide)
{
    ((src_data *)st->from_enc_udata)->reads++;
    const unsigned b = in[0];
    if (b == 0xFF) {
        st->_errno = EILSEQ;
        return 1;
    }
    if (b == 0xFE) {
        if (left < 2) {
            st->_errno = EINVAL;
            return 0;
        }
        *inc = 0xFE00 | in[1];
        return 2;
    }
    if (b == 0xFD) {
        *inc = NO_CHAR_INC;
        return 1;
    }
    // The wide reader upper-cases, so that tests see which one ran.
    *inc = wide && b >= 'a' && b <= 'z' ? b - 0x20 : b;
    return 1;
}

size_t src_read(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    return src_read_common(st, in, left, inc, false);
}

size_t src_read_wide(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    return src_read_common(st, in, left, inc, true);
}

int src_inc_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    g.src_inc_to_ucs4++;
    if (inc == 0xF0)
        return 0;
    ucs4[0] = inc;
    *len = 4;
    return 4;
}

int src_ucs4_to_inc(unsigned *incs, const unsigned *ucs4, size_t)
{
    g.src_ucs4_to_inc++;
    incs[0] = ucs4[0];
    return 4;
}

// One byte, or two for the two-byte characters.
int src_output(generic_iconv_state *st, unsigned inc, unsigned char *out, size_t left)
{
    const size_t n = inc > 0xFF ? 2 : 1;
    if (n > left) {
        st->_errno = E2BIG;
        return 0;
    }
    if (n == 2)
        *out++ = (unsigned char)(inc >> 8);
    *out = (unsigned char)inc;
    return (int)n;
}

int hex_digit(unsigned inc)
{
    if (inc >= '0' && inc <= '9')
        return (int)(inc - '0');
    if (inc >= 'A' && inc <= 'F')
        return (int)(inc - 'A' + 10);
    return -1;
}

const unsigned QUESTION[1] = {'?'};
const unsigned NI[4] = {'N', 'I', '-', '-'};
const unsigned IL[4] = {'I', 'L', '-', '-'};

encoding_desc make_src()
{
    return encoding_desc{QUESTION,
                         4,
                         NI,
                         16,
                         IL,
                         16,
                         hex_digit,
                         src_init,
                         src_save,
                         src_restore,
                         src_read,
                         src_read_wide,
                         src_output,
                         NULL,
                         NULL,
                         src_inc_to_ucs4,
                         src_ucs4_to_inc};
}

// --- a shift target: codes from 0x100 up are written as two bytes after a
// shift-out byte 0E, the others as one byte after a shift-in byte 0F when
// shifted out. Its private data is the shift and a snapshot of it.
// Its mapping: U+0080-U+00BF become two codes, 0x3000|c and "X"; U+00C0 to
// U+00C7 one 3-byte code AB CD c, U+00C8 to U+00CF one 4-byte code
// FE DC BA c; U+00E0-U+00EF have no counterpart; the rest map to themselves.

struct tgt_data {
    int wide, saved, saves, restores;
};

int tgt_init(void **udata)
{
    g.tgt_inits++;
    if (g.tgt_init_fails) {
        errno = EMFILE;
        return -1;
    }
    if (*udata == NULL)
        *udata = calloc(1, sizeof(tgt_data));
    ((tgt_data *)*udata)->wide = 0;
    return 1;
}

void tgt_save(void *udata)
{
    tgt_data *d = (tgt_data *)udata;
    d->saved = d->wide;
    d->saves++;
}

void tgt_restore(void *udata)
{
    tgt_data *d = (tgt_data *)udata;
    d->wide = d->saved;
    d->restores++;
}

int tgt_output(generic_iconv_state *st, unsigned inc, unsigned char *out, size_t left)
{
    tgt_data *d = (tgt_data *)st->to_enc_udata;
    const bool wide = inc >= 0x100;
    const size_t n = (wide ? 2 : 1) + (wide != (d->wide != 0) ? 1 : 0);
    if (n > left) {
        st->_errno = E2BIG;
        return 0;
    }
    if (wide != (d->wide != 0))
        *out++ = wide ? 0x0E : 0x0F;
    if (wide)
        *out++ = (unsigned char)(inc >> 8);
    *out = (unsigned char)inc;
    d->wide = wide;
    return (int)n;
}

int tgt_ucs4_to_inc(unsigned *incs, const unsigned *ucs4, size_t)
{
    g.tgt_ucs4_to_inc++;
    const unsigned c = ucs4[0];
    if (c >= 0x80 && c <= 0xBF) {
        incs[0] = 0x3000 | c;
        incs[1] = 'X';
        return 8;
    }
    if (c >= 0xE0 && c <= 0xEF)
        return 0;
    if (c >= 0xC0 && c <= 0xC7)
        incs[0] = 0x00ABCD00u | c;
    else if (c >= 0xC8 && c <= 0xCF)
        incs[0] = 0xFEDCBA00u | c;
    else
        incs[0] = c;
    return 4;
}

int tgt_inc_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    ucs4[0] = inc;
    *len = 4;
    return 4;
}

// The shift target, with or without its snapshot operations.
encoding_desc make_tgt(bool snapshots)
{
    return encoding_desc{QUESTION,
                         4,
                         NI,
                         16,
                         IL,
                         16,
                         hex_digit,
                         tgt_init,
                         snapshots ? tgt_save : NULL,
                         snapshots ? tgt_restore : NULL,
                         NULL,
                         NULL,
                         tgt_output,
                         NULL,
                         NULL,
                         tgt_inc_to_ucs4,
                         tgt_ucs4_to_inc};
}

const encoding_desc &module_desc(const char *name)
{
    return *(const encoding_desc *)icv_test_module_symbol(name);
}

// The module's BIG5-HKSCS2004 writer behind the shift target's mapping.
encoding_desc make_big5_writer_tgt()
{
    encoding_desc d = module_desc("big5hk_desc");
    d.ucs4_to_inc = tgt_ucs4_to_inc;
    return d;
}

// The engine's exported operations.
using open_fn = int (*)(generic_iconv_state *);
using close_fn = void (*)(generic_iconv_state *);

int engine_open(generic_iconv_state *st)
{
    return ((open_fn)icv_test_module_symbol("_generic_iconv_open"))(st);
}

void engine_close(generic_iconv_state *st)
{
    ((close_fn)icv_test_module_symbol("_generic_iconv_close"))(st);
}

// A state record of the test, calloc'ed as the binding does, opened by the
// engine. _icv_iconv passes a record to the engine unchanged, so the test
// support's convert() drives it.
struct record {
    generic_iconv_state *st;
    record(const encoding_desc *from, const encoding_desc *to, unsigned flags = 0,
           direct_conv_fn_t direct = NULL)
    {
        st = (generic_iconv_state *)calloc(1, sizeof *st);
        st->from_enc = from;
        st->to_enc = to;
        st->direct_conv = direct;
        EXPECT_EQ(engine_open(st), 1);
        st->flags = flags;
    }
    ~record()
    {
        engine_close(st);
        free(st);
    }
    src_data &src() { return *(src_data *)st->from_enc_udata; }
    tgt_data &tgt() { return *(tgt_data *)st->to_enc_udata; }
};

class Engine : public ::testing::Test {
  protected:
    void SetUp() override { g = counters{}; }
};

// --- target snapshots around a failed run ---------------------------------

// A character of two codes whose second one does not fit: nothing of it
// stays written, and the target's shift returns to where the run began, so
// the retried character is written from the right state.
TEST_F(Engine, TargetSnapshotRollsBackAFailedRun)
{
    const encoding_desc from = module_desc("ucs4be_desc"), to = make_tgt(true);
    record r(&from, &to);
    const std::string in = ucs4be({'a', 0x81, 'b'});
    call_result c = convert(r.st, in, 4); // a, then 0E 30 81 fits but 0F 58 not
    EXPECT_EQ(c.ret, FAIL);
    EXPECT_EQ(c.err, E2BIG);
    EXPECT_EQ(hex(c.out), "61");
    EXPECT_EQ(c.in_consumed, 4u);
    EXPECT_EQ(r.tgt().wide, 0);
    EXPECT_EQ(r.tgt().restores, 1);

    c = convert(r.st, in.substr(4), 16);
    EXPECT_EQ(c.err, 0);
    EXPECT_EQ(hex(c.out), "0E 30 81 0F 58 62");
    EXPECT_EQ(r.tgt().restores, 1) << "no rollback after a complete run";
    // One snapshot per character written: a, the failed 0x81, 0x81, b.
    EXPECT_EQ(r.tgt().saves, 4);
}

// Without snapshot operations a run is still all or nothing.
TEST_F(Engine, MultiCodeCharacterIsWrittenWholeOrNotAtAll)
{
    for (bool snapshots : {false, true}) {
        SCOPED_TRACE(snapshots ? "with snapshots" : "without snapshots");
        const encoding_desc from = module_desc("ucs4be_desc"), to = make_tgt(snapshots);
        record r(&from, &to);
        const struct {
            size_t room;
            const char *out;
            int err;
            size_t consumed;
        } cases[] = {
            {0, "", E2BIG, 0},
            {1, "", E2BIG, 0},
            {4, "", E2BIG, 0},
            {5, "0E 30 81 0F 58", 0, 4},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << "room " << k.room);
            call_result c = convert(r.st, ucs4be({0x81}), k.room);
            EXPECT_EQ(hex(c.out), hex(bytes(k.out)));
            EXPECT_EQ(c.err, k.err);
            EXPECT_EQ(c.in_consumed, k.consumed);
            EXPECT_EQ(c.out_left, k.room - c.out.size());
            r.tgt().wide = 0;
        }
    }
}

// --- 3- and 4-byte internal codes through the module's writer -------------

TEST_F(Engine, WideInternalCodesReachTheWriterWhole)
{
    const encoding_desc from = module_desc("ucs4be_desc"), to = make_big5_writer_tgt();
    record r(&from, &to);
    const struct {
        uint32_t cp;
        size_t room;
        const char *out;
        size_t ret;
        int err;
    } cases[] = {
        {0xC1, 3, "AB CD C1", 0, 0}, {0xC1, 2, "", FAIL, E2BIG},  {0xC9, 4, "FE DC BA C9", 0, 0},
        {0xC9, 3, "", FAIL, E2BIG},  {0x81, 3, "30 81 58", 0, 0}, // two codes
        {0x81, 2, "", FAIL, E2BIG}, // 30 81 would fit, the run does not
        {0xE5, 1, "3F", 4, 0},      // no counterpart: the module's "?"
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "U+" << k.cp << std::dec << " room " << k.room);
        call_result c = convert(r.st, ucs4be({k.cp}), k.room);
        EXPECT_EQ(hex(c.out), hex(bytes(k.out)));
        EXPECT_EQ(c.ret, k.ret);
        EXPECT_EQ(c.err, k.err);
    }
    call_result c = convert(r.st, ucs4be({0xC1, 'a', 0xCF}), 8);
    EXPECT_EQ(hex(c.out), "AB CD C1 61 FE DC BA CF");
}

// --- source snapshots around a failed call --------------------------------

TEST_F(Engine, SourceSnapshotRollsBackTheFailingCharacter)
{
    const encoding_desc from = make_src(), to = make_tgt(false);
    const struct {
        const char *label;
        std::string in;
        size_t room;
        int err;
        size_t consumed;
        unsigned reads_after; // reads of the characters consumed
        unsigned restores;
    } cases[] = {
        {"success", "abc", 8, 0, 3, 3, 0},
        {"invalid",
         "ab\xFF"
         "c",
         8, EILSEQ, 2, 2, 1},
        {"incomplete", "ab\xFE", 8, EINVAL, 2, 2, 1},
        {"no_unicode_value", "a\xF0", 8, EILSEQ, 1, 1, 1},
        {"output_does_not_fit", "a\xC1", 2, E2BIG, 1, 1, 1}, // a fits, 0E CD C1 not
        // The output filled up with input left: no error was pending when
        // the loop ended, so nothing is rolled back.
        {"output_full", "abc", 2, E2BIG, 2, 2, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        record r(&from, &to);
        call_result c = convert(r.st, k.in, k.room);
        EXPECT_EQ(c.err, k.err);
        EXPECT_EQ(c.in_consumed, k.consumed);
        EXPECT_EQ(r.src().reads, k.reads_after);
        EXPECT_EQ(r.src().restores, k.restores);
        EXPECT_EQ(r.src().saves, k.restores ? k.consumed + 1 : k.consumed)
            << "one snapshot before every character read";
    }
}

// --- direct_conv -----------------------------------------------------------

// Lower-case letters become upper-case; 0xF1 is illegal, 0xF2 has no
// counterpart; 'z' reports an unusual success value.
int direct(unsigned *out, unsigned inc)
{
    if (inc == 0xF1)
        return -1;
    if (inc == 0xF2)
        return 0;
    if (inc == 'z') {
        *out = 'Z';
        return 7;
    }
    *out = inc >= 'a' && inc <= 'y' ? inc - 0x20 : inc;
    return 1;
}

TEST_F(Engine, DirectConvReplacesThePathThroughUcs4)
{
    const encoding_desc from = make_src(), to = make_tgt(false);
    const struct {
        const char *label;
        unsigned flags;
        std::string in;
        const char *out;
        size_t ret;
        int err;
        size_t consumed;
        int inc_to_ucs4_calls, ucs4_to_inc_calls;
    } cases[] = {
        {"converted", 0, "abz", "41 42 5A", 0, 0, 3, 0, 0},
        {"illegal", 0,
         "a\xF1"
         "b",
         "41", FAIL, EILSEQ, 1, 0, 0},
        {"illegal_discarded", ILLEGAL_DISCARD,
         "a\xF1"
         "b",
         "41 42", 0, 0, 3, 0, 0},
        // The replacement text goes through the target's mapping.
        {"illegal_replaced", REPLACE_INVALID, "\xF1", "3F", 0, 0, 1, 0, 1},
        // No counterpart: counted; the code point is looked up for the
        // non-identical handling, the target's mapping is not asked.
        {"non_identical", 0, "a\xF2", "41 3F", 1, 0, 2, 1, 0},
        {"non_identical_hex", NON_ID_REPLACE_HEX, "\xF2", "4E 49 2D 2D 46 32", 1, 0, 1, 1, 4 + 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        g = counters{};
        record r(&from, &to, k.flags, direct);
        call_result c = convert(r.st, k.in, 16);
        EXPECT_EQ(hex(c.out), hex(bytes(k.out)));
        EXPECT_EQ(c.ret, k.ret);
        EXPECT_EQ(c.err, k.err);
        EXPECT_EQ(c.in_consumed, k.consumed);
        EXPECT_EQ(g.src_inc_to_ucs4, k.inc_to_ucs4_calls);
        EXPECT_EQ(g.tgt_ucs4_to_inc, k.ucs4_to_inc_calls);
    }
}

// --- composite codes ---------------------------------------------------------

// A source whose 'c' maps to the composite code 0xFFFF0001.
int src_composite_inc_to_ucs4(unsigned *ucs4, size_t *len, unsigned inc)
{
    g.src_inc_to_ucs4++;
    ucs4[0] = inc == 'c' ? 0xFFFF0001u : inc;
    *len = 4;
    return 4;
}

// A composite code stands for a sequence of the composition table; only the
// table and the side with such codes know it, so the other side's mapping
// never sees it. Expansion: the source maps 'c' to the composite code, whose
// sequence "xy" the output step writes without the target's mapping.
// Reading: "ab" reads as the composite code, which the target maps (to
// itself, a wide code here) without the source's inc_to_ucs4.
TEST_F(Engine, CompositeCodesNeverReachTheOtherSidesMapping)
{
    const compose_entry expand_tab[] = {{{'x', 'y', 0, 0}, 2, 0xFFFF0001u}};
    const compose_entry read_tab[] = {{{'a', 'b', 0, 0}, 2, 0xFFFF0002u}};
    encoding_desc composite_src = make_src();
    composite_src.inc_to_ucs4 = src_composite_inc_to_ucs4;
    const encoding_desc plain_src = make_src(), to = make_tgt(false);
    const struct {
        const char *label;
        const encoding_desc *from;
        const compose_entry *tab;
        int mode;
        const char *in, *out;
        int inc_to_ucs4_calls, ucs4_to_inc_calls;
    } cases[] = {
        {"expansion", &composite_src, expand_tab, 1, "c", "78 79", 1, 0},
        {"reading", &plain_src, read_tab, 0, "ab", "0E 00 02", 0, 1},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        g = counters{};
        record r(k.from, &to);
        r.st->compose_tab = k.tab;
        r.st->compose_tab_len = 1;
        r.st->compose_mode = k.mode;
        call_result c = convert(r.st, k.in, 16);
        EXPECT_EQ(hex(c.out), hex(bytes(k.out)));
        EXPECT_EQ(c.in_consumed, strlen(k.in));
        EXPECT_EQ(g.src_inc_to_ucs4, k.inc_to_ucs4_calls);
        EXPECT_EQ(g.tgt_ucs4_to_inc, k.ucs4_to_inc_calls);
    }
}

// --- one descriptor as source and target -----------------------------------

TEST_F(Engine, SameDescriptorCopiesInternalCodes)
{
    const encoding_desc d = make_src();
    record r(&d, &d, 0, direct); // direct_conv is not consulted either
    // 0xF0 has no Unicode value and would be illegal on the UCS-4 path.
    call_result c = convert(r.st,
                            "a\xF0\xFE"
                            "A\xFD"
                            "b",
                            16);
    EXPECT_EQ(c.err, 0);
    EXPECT_EQ(c.ret, 0u);
    EXPECT_EQ(hex(c.out), "61 F0 FE 41 62");
    EXPECT_EQ(g.src_inc_to_ucs4, 0);
    EXPECT_EQ(g.src_ucs4_to_inc, 0);
}

// --- wide-character switches ------------------------------------------------

int output_wide(generic_iconv_state *st, unsigned inc, unsigned char *out, size_t left)
{
    if (left < 1) {
        st->_errno = E2BIG;
        return 0;
    }
    *out = (unsigned char)(inc | 0x80);
    return 1;
}

TEST_F(Engine, WideSwitchesSelectTheAlternativeOperations)
{
    const encoding_desc from = make_src();
    encoding_desc to = make_src();
    to.output_wchar = output_wide;
    const struct {
        int from_wchar, to_wchar;
        const char *out;
    } cases[] = {{0, 0, "61 62"}, {1, 0, "41 42"}, {0, 1, "E1 E2"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.from_wchar << k.to_wchar);
        generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
        st->from_enc = &from;
        st->to_enc = &to;
        st->from_wchar = k.from_wchar;
        st->to_wchar = k.to_wchar;
        ASSERT_EQ(engine_open(st), 1);
        call_result c = convert(st, "ab", 8);
        EXPECT_EQ(hex(c.out), hex(bytes(k.out)));
        engine_close(st);
        free(st);
    }
}

// --- initialisation and closing --------------------------------------------

TEST_F(Engine, InitUdataFailuresFailTheOpen)
{
    const encoding_desc from = make_src(), to = make_tgt(true);
    const struct {
        const char *label;
        bool src_fails, tgt_fails;
        int result;
        int src_inits, tgt_inits;
        int err;
    } cases[] = {
        {"both_succeed", false, false, 1, 1, 1, 1234},
        {"source_fails", true, false, 0, 1, 0, ENOMEM}, // the target's is not called
        {"target_fails", false, true, 0, 1, 1, EMFILE},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        g = counters{};
        g.src_init_fails = k.src_fails;
        g.tgt_init_fails = k.tgt_fails;
        generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof *st);
        st->from_enc = &from;
        st->to_enc = &to;
        errno = 1234;
        EXPECT_EQ(engine_open(st), k.result);
        EXPECT_EQ(errno, k.err) << "errno as init_udata left it";
        EXPECT_EQ(g.src_inits, k.src_inits);
        EXPECT_EQ(g.tgt_inits, k.tgt_inits);
        EXPECT_EQ(st->from_enc_udata != NULL, !k.src_fails);
        EXPECT_EQ(st->to_enc_udata != NULL, !k.src_fails && !k.tgt_fails);

        const void *src_block = st->from_enc_udata, *tgt_block = st->to_enc_udata;
        icv_trace_begin();
        engine_close(st);
        icv_trace_end();
        EXPECT_EQ(st->from_enc_udata, nullptr);
        EXPECT_EQ(st->to_enc_udata, nullptr);
        if (icv_test_allocs_interposed()) {
            std::vector<const void *> freed;
            for (size_t i = 0; i < icv_trace_count(); i++)
                if (icv_trace_at(i)->kind == ICV_TRACE_FREE)
                    freed.push_back(icv_trace_at(i)->ptr);
            std::vector<const void *> want;
            if (src_block)
                want.push_back(src_block);
            if (tgt_block)
                want.push_back(tgt_block);
            EXPECT_EQ(freed, want) << "source's block first, then the target's";
        }
        free(st);
    }
}

// --- asserted invariants -----------------------------------------------------

std::string assertion_in(const std::string &function, const std::string &expr)
{
    std::string re;
    for (char c : expr) {
        if (strchr("\\^$.|?*+()[]{}", c))
            re += '\\';
        re += c;
    }
    return "generic_iconv/generic_iconv\\.cpp:[0-9]+: .*" + function + ".*Assertion `" + re
           + "' failed";
}

using EngineDeathTest = Engine;

TEST_F(EngineDeathTest, OpenPreconditions)
{
    const encoding_desc plain = make_src();
    encoding_desc no_wide = make_src();
    no_wide.read_wchar = NULL;
    no_wide.output_wchar = NULL;
    static int dummy;
    const struct {
        const char *expr;
        void *from_udata, *to_udata;
        int from_wchar, to_wchar;
        const encoding_desc *from, *to;
    } cases[] = {
        {"st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL", &dummy, NULL, 0, 0,
         &plain, &plain},
        {"st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL", NULL, &dummy, 0, 0,
         &plain, &plain},
        {"!st->from_wchar || !st->to_wchar", NULL, NULL, 1, 1, &plain, &plain},
        {"st->from_wchar? (NULL != st->from_enc->read_wchar): 1", NULL, NULL, 1, 0, &no_wide,
         &plain},
        {"st->to_wchar? (NULL != st->to_enc->output_wchar): 1", NULL, NULL, 0, 1, &plain, &no_wide},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.expr);
        EXPECT_DEATH(
            {
                generic_iconv_state st{};
                st.from_enc = k.from;
                st.to_enc = k.to;
                st.from_enc_udata = k.from_udata;
                st.to_enc_udata = k.to_udata;
                st.from_wchar = k.from_wchar;
                st.to_wchar = k.to_wchar;
                engine_open(&st);
            },
            assertion_in("_generic_iconv_open", k.expr));
    }
    EXPECT_DEATH(
        engine_open(NULL),
        assertion_in("_generic_iconv_open",
                     "st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL"));
}

// Held escape characters that the source cannot turn into code points break
// the engine's conversion of held characters.
TEST_F(EngineDeathTest, HeldCharacterWithoutCodePoint)
{
    encoding_desc from = make_src();
    static const unsigned F0_PREFIX[4] = {0xF0, 'L', '-', '-'};
    from.illegal_prefix = F0_PREFIX;
    const encoding_desc to = make_tgt(false);
    EXPECT_DEATH(
        {
            record r(&from, &to, ILLEGAL_RESTORE_HEX);
            call_result c = convert(r.st, "\xF0L-", 8); // held: a possible escape
            if (c.err == 0 && r.st->hex_pending_len == 3)
                icvtest::flush(r.st, 8);
        },
        assertion_in("incs_to_incs", "ret_len > 0"));
}

TEST_F(EngineDeathTest, ComposePendingWithOneDescriptor)
{
    const encoding_desc d = make_src();
    EXPECT_DEATH(
        {
            record r(&d, &d);
            r.st->compose_pending[0] = 'a';
            r.st->compose_pending_len = 1;
            icvtest::flush(r.st, 8);
        },
        assertion_in("generic_iconv_reset", "st->from_enc != st->to_enc"));
}

} // namespace
