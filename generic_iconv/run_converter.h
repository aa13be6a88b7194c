// The contract of a run converter: an optional fast path that a binding may
// register for its codeset pair, and that the engine's conversion loop calls
// where the per-character work has nothing to do.
//
// Registration. The pair's record (icv_pair.h) names its run converter;
// icv_pair_open (pair_open.cpp) stores the one chosen for this CPU in the
// run_converter field of the state record at every open (_icv_open,
// _icv_open_attr and _icv_iconvstr all open through it). NULL, the value of
// a zeroed record, means none: the per-character loop then does everything,
// with the same results. Code that binds other encoding descriptors to an
// open record clears the field.
//
// When the engine calls it. At a character boundary of a conversion call with
// input and output left (*inbytesleft > 0, *outbytesleft > 0) and no error
// pending, and only while none of the per-character work can act: no
// composition table bound in reading mode, unless the binding also set
// run_stops_at_sequences (the run converter then stops in front of every
// first code of a sequence of the table, and is called only while no
// character of a sequence is held); one in expansion mode acts only on
// composite target codes, which a run converter never writes: it stops in
// front of such a character; neither wide-character switch set, no direct
// conversion, no snapshot operation (save_state / restore_state) in either
// encoding descriptor, no held hex-escape character and no raw byte copy.
// The record is bound to the descriptors of the pair the converter was
// registered for.
//
// What it does. From the start of the input it converts a run of characters
// that need none of the engine's per-character work: each one read without
// error and yielding a character, mapped to exactly one identical target
// character and written whole into the room left, with the bytes the loop
// would write for it. It stops in front of the first character that is
// anything else (refused, a byte-order mark or other input yielding no
// character, no identical counterpart, does not fit, and with
// run_stops_at_sequences the first code of a sequence), in front of a NUL in
// one-shot mode (via_iconvstr), in front of the source internal codes stop1
// and stop2 (the first characters of the active hex-restore prefixes, or
// NO_CHAR_INC), and at the end of the input or of the room. It may stop
// earlier, and may convert nothing: the loop goes on from where it stopped.
//
// What it leaves. It advances *inbuf and *outbuf past what it converted and
// lowers the counts by as much, and returns the number of input bytes
// consumed. It reads nothing beyond *inbytesleft and writes nothing beyond
// *outbytesleft. Of the record it may only settle the source's private data
// as the source reader would before reading the next character (a change the
// loop's next read would make all the same); every other field (_errno,
// flags, non_identical_count, the held characters ...) and errno stay as
// they were.
#ifndef GENERIC_ICONV_RUN_CONVERTER_H
#define GENERIC_ICONV_RUN_CONVERTER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct generic_iconv_state;

typedef size_t (*generic_run_fn)(struct generic_iconv_state *st, const unsigned char **inbuf,
                                 size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft,
                                 unsigned stop1, unsigned stop2);

#ifdef __cplusplus
}
#endif

#endif
