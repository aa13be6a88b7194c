// Roll-back of the source's private data, seen through a source bound for
// the test: the module's UCS-4BE reader with a read counter that save_state
// snapshots and restore_state puts back (UCS-4BE itself keeps no state that
// a roll-back would show).
#include <errno.h>

#include "behaviour_util.h"

namespace behaviour {
namespace {

const size_t FAIL = (size_t)-1;

unsigned reads;    // characters read since the descriptor was bound
unsigned snapshot; // reads at the last save_state

const encoding_desc *ucs4be()
{
    return (const encoding_desc *)icv_test_module_symbol("ucs4be_desc");
}

size_t counting_read(generic_iconv_state *st, const unsigned char *in, size_t left, unsigned *inc)
{
    reads++;
    return ucs4be()->read_char(st, in, left, inc);
}
void save(void *) { snapshot = reads; }
void restore(void *) { reads = snapshot; }

struct counting_source : descriptor {
    explicit counting_source(int flags) : descriptor(flags)
    {
        desc = *ucs4be();
        desc.read_char = counting_read;
        desc.save_state = save;
        desc.restore_state = restore;
        st()->from_enc = &desc;
        reads = snapshot = 0;
    }
    encoding_desc desc;
};

// Held hex-escape characters that do not fit at a failed attempt: the call
// fails and rolls the source back to where the character began.
TEST(SourceState, RolledBackWhenHeldEscapeDoesNotFit)
{
    ASSERT_NE(ucs4be(), nullptr);
    counting_source d(ILLEGAL_RESTORE_HEX);
    ASSERT_EQ(d.convert(T("IL-"), 16).ret, 0u);
    const unsigned before = reads;
    call_result r = d.convert(T("X"), 2);
    ASSERT_EQ(r.ret, FAIL);
    ASSERT_EQ(r.err, E2BIG);
    EXPECT_EQ(reads, before);
}

// A flush with an output buffer rolls the source back first; a reset
// without one does not.
TEST(SourceState, FlushRollsBackOnlyWithOutputBuffer)
{
    ASSERT_NE(ucs4be(), nullptr);
    const struct {
        long room;
        bool rolled_back;
    } cases[] = {{16, true}, {0, true}, {-1, false}, {-2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        counting_source d(0);
        ASSERT_EQ(d.convert(T("A"), 16).out, "A");
        ASSERT_EQ(reads, snapshot + 1);
        ASSERT_EQ(d.flush(c.room).ret, 0u);
        EXPECT_EQ(reads, c.rolled_back ? snapshot : snapshot + 1);
    }
}

} // namespace
} // namespace behaviour
