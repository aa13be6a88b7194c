#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Run from anywhere: python3 fuzz/make_seeds.py. The seeds follow the input
layouts described at the top of each fuzz_<target>.cpp.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def ucs4(*cps):
    return b"".join(struct.pack(">I", c) for c in cps)


def text(s):
    return ucs4(*(ord(c) for c in s))


# Bits of the first flag byte of fuzz_stream: IGNORE_NULL, REPLACE_INVALID,
# ILLEGAL_DISCARD, ILLEGAL_REPLACE_HEX, ILLEGAL_RESTORE_HEX, NON_ID_DISCARD,
# NON_ID_REPLACE_HEX, NON_ID_RESTORE_HEX. Second byte: 1 transliterate,
# 2 test transliterator (translit_branches), 4 shaped text, 8 plain open, 0x10 meaningless bits.
def stream(lo, hi, steps, body):
    out = bytes([lo, hi, len(steps)])
    for add, flush, room, ctl in steps:
        out += bytes([add | flush << 6, room | ctl << 6])
    return out + body


MIXED = ucs4(0x41, 0x4E00, 0x0E01, 0xFEFF, 0x20021, 0xD800, 0x0, 0xF303, 0x2F9D4, 0x110000) + b"\x00\x00"
SPLITS = [(5, 0, 1, 0), (3, 1, 2, 3), (9, 0, 0, 1), (13, 3, 7, 2), (2, 2, 24, 0), (8, 0, 23, 3)]

STREAM = {
    "plain": stream(0, 0, SPLITS, MIXED),
    "replace-hex": stream(0x08 | 0x40, 0, SPLITS, MIXED),
    "discard": stream(0x04 | 0x20, 0x08, SPLITS, MIXED),
    "restore": stream(0x10 | 0x80, 0, [(12, 0, 3, 0), (12, 0, 1, 0), (24, 1, 4, 0), (4, 3, 0, 3)],
                      text("IL--41NI--a4IL-X") + ucs4(0x4E00) + text("IL--4G")),
    "translit": stream(0, 0x01 | 0x02, SPLITS, ucs4(*range(0x0E00, 0x0E10)) + ucs4(0x30000, 0x1FFFE)),
    "shaped": stream(0x02, 0x04 | 0x10, SPLITS, bytes(range(7, 7 + 96))),
}


def iconvstr(flags, mode, trim, room, body):
    return struct.pack(">IBHH", flags, mode, trim, room) + body


ICONVSTR = {
    "plain": iconvstr(0, 0, 0, 64, MIXED),
    "ignore-null": iconvstr(1, 0, 0, 64, ucs4(0x41, 0, 0x42)),
    "replace": iconvstr(3, 0, 1, 64, MIXED),
    "all-bits": iconvstr(0xFFFFFFFF, 0, 0, 3, MIXED),
    "shaped": iconvstr(2, 2, 0, 200, bytes(range(3, 3 + 80))),
    "null-input": iconvstr(0, 1, 0, 8, b""),
}

# fuzz_codeset_name: a buffer size byte, then tocode NUL fromcode.
CODESET_NAME = {
    "canonical": b"\x40BIG5-HKSCS2004\0UCS-4BE",
    "aliases": b"\x08big5hkscs:2004\0utf-32be",
    "traversal": b"\x40../../etc/passwd\0UCS-4BE",
    "empty-from": b"\x40BIG5-HKSCS2004\0",
    "odd": b"\x02x.y_z:w\0..",
}

# fuzz_icvconv_args: the arguments after the program name, NUL-separated.
def argv(*args):
    return b"\0".join(a.encode() if isinstance(a, str) else a for a in args)


ICVCONV_ARGS = {
    "convert": argv("-f", "UTF-8", "-t", "BIG5-HKSCS2004", "in.txt"),
    "long-output": argv("--from-code=UCS-4BE", "--to-code", "BIG5-HKSCS2004", "--output=out.txt", "a", "-", "b"),
    "behaviour": argv("-cs", "-fUTF-16", "-t", "big5hkscs2004", "--hex-unmapped", "--restore-hex",
                      "--transliterate", "--verb", "--progress", "--buffer-size=7", "--", "-c"),
    "list": argv("-l", "--verbose"),
    "help-version": argv("--he", "--vers"),
    "bad-size": argv("-f", "A", "-t", "B", "--buffer-size", "67108865"),
    "unknown-letter": argv("-f", "A", "-t", "B", "-sxc"),
    "ambiguous": argv("-f", "A", "-t", "B", "--h"),
    "value-not-taken": argv("-l", "--list=1"),
    "no-value": argv("-f", "A", "-t", "B", "-co"),
    "replace-unmapped": argv("-f", "UTF-8", "-t", "BIG5-HKSCS2004//TRANSLIT", "--replace-u", "-o", "-"),
    "empty-output": argv("-f", "A", "-t", "B", "-o", "", "--output="),
    "no-to": argv("in.txt", "-f", "UTF-8", "--replace-invalid", "--hex-invalid", "--discard-invalid",
                  "--discard-unmapped"),
}

# fuzz_decode_ucs4be, fuzz_decode_utf8: a byte choosing the harness (0 the
# stream harness, 1 the one-shot one), then that harness's input, with
# Big5-HKSCS text: ASCII, codes of the edition, a 2004 addition, the four
# codes of two code points, a lead before ASCII, an unassigned pair, 80, FF,
# NUL, hex escapes and a lead byte at the end.
BIG5_MIXED = (b"A\xa4\x40\x87\x40\x88\x62\x88\x30\x81\x40\x80\xff\x9e\xe5\x00"
              b"IL--41\x88\xa5NI--a4B\xfe\xfe\x88")
DECODE = {
    "plain": b"\0" + stream(0, 0, SPLITS, BIG5_MIXED),
    "replace-hex": b"\0" + stream(0x08 | 0x40, 0, SPLITS, BIG5_MIXED),
    "discard": b"\0" + stream(0x04 | 0x20, 0x08, SPLITS, BIG5_MIXED),
    "restore": b"\0" + stream(0x10 | 0x80, 0, [(3, 0, 3, 0), (5, 0, 1, 0), (9, 1, 4, 0), (4, 3, 0, 3)],
                              b"IL--88IL--62IL-XNI--a4\xa4\x40IL--4G"),
    "translit": b"\0" + stream(0x02, 0x01 | 0x02, SPLITS, BIG5_MIXED),
    "shaped": b"\0" + stream(0x02, 0x04 | 0x10, SPLITS, bytes(range(7, 7 + 96))),
    "oneshot": b"\1" + iconvstr(0, 0, 0, 200, BIG5_MIXED),
    "oneshot-replace": b"\1" + iconvstr(3, 0, 1, 200, BIG5_MIXED),
    "oneshot-shaped": b"\1" + iconvstr(2, 2, 0, 200, bytes(range(3, 3 + 80))),
    "oneshot-small-room": b"\1" + iconvstr(2, 0, 0, 5, BIG5_MIXED),
}

# fuzz_gconv_bridge: mode byte (code set index, 8 decode, 0x10 2008,
# 0x20 //TRANSLIT, 0x40 //IGNORE, 0x80 reset first), the (piece, room)
# steps, the text in the source code set.
def bridge(mode, steps, body):
    out = bytes([mode, len(steps)])
    for piece, room in steps:
        out += bytes([piece - 1, room - 1])
    return out + body


BRIDGE_TEXT = "A\u4e00\u5605\u00ca\u0304\u00ea\u00ea\u00ca\u00ea\u00ca \U00028be2\u00a9\u00bc\u4eec\U0001f600\u3875z"
BRIDGE_STEPS = [(1, 1), (3, 2), (5, 1), (2, 7), (7, 3), (1, 16)]
BIG5_TEXT = b"A\xa4\x40\x88\x62\x88\x66\x88\xa7\x87\x7a\xfe\xfe\x80\x88"
BRIDGE = {}
for i, (name, enc) in enumerate((("utf8", "utf-8"), ("utf16le", "utf-16-le"), ("utf16be", "utf-16-be"),
                                 ("ucs4le", "utf-32-le"), ("ucs4be", "utf-32-be"), ("utf16", "utf-16"))):
    BRIDGE["encode-" + name] = bridge(i, BRIDGE_STEPS, BRIDGE_TEXT.encode(enc))
    BRIDGE["decode-" + name] = bridge(i | 0x08, BRIDGE_STEPS, BIG5_TEXT)
BRIDGE["encode-2008-translit"] = bridge(0x10 | 0x20, BRIDGE_STEPS, BRIDGE_TEXT.encode("utf-8"))
BRIDGE["encode-ignore-invalid"] = bridge(0x40 | 1, BRIDGE_STEPS,
                                         BRIDGE_TEXT.encode("utf-16-le") + b"\x00\xd8A\x00")
BRIDGE["encode-translit-ignore-reset"] = bridge(0x80 | 0x40 | 0x20 | 3, BRIDGE_STEPS,
                                                BRIDGE_TEXT.encode("utf-32-le"))
BRIDGE["decode-2008-ignore-reset"] = bridge(0x80 | 0x40 | 0x10 | 0x08, BRIDGE_STEPS, BIG5_TEXT)
BRIDGE["encode-letters-end"] = bridge(0, [(2, 2), (1, 1)], "\u00ea\u00ea\u00ca\u00ea\u00ca".encode("utf-8"))

# fuzz_icvconv_feed: input codeset, option, target, buffer size (0: 64 KiB)
# and 8 bytes of the read sizes' seed, then the text. The seeds put an
# invalid unit before the start of a character, a character without a
# counterpart after one, a cut character at the end, around small reads.
FEED_INPUTS = ["UTF-8", "UTF-16LE", "UTF-16BE", "UTF-16", "UCS-4LE", "UCS-4BE", "GB18030",
               "BIG5-HKSCS2004", "BIG5-HKSCS2008", "BIG5-HKSCS2001"]
FEED_OPTIONS = ["", "-c", "--discard-invalid", "--replace-invalid", "--hex-invalid",
                "--replace-unmapped", "--discard-unmapped", "--hex-unmapped", "--restore-hex"]


def feed(codeset, option, target, bufsize, seed, body):
    return bytes([FEED_INPUTS.index(codeset), FEED_OPTIONS.index(option), target, bufsize]) + \
        struct.pack("<Q", seed) + body


FEED_TEXT = "AB\u4e2d\u0e01\U000282e2\u00ca\u0304z"
FEED = {
    "utf8-lead-before-char": feed("UTF-8", "-c", 0, 3, 7, b"AA\xdc\xcc\x81\xe4\xb8\xadtext"),
    "utf8-unmapped-after-invalid": feed("UTF-8", "--replace-invalid", 1, 2, 11,
                                        b"A\xdc\xe0\xb8\x81B"),
    "utf8-cut-end": feed("UTF-8", "--hex-invalid", 0, 1, 5, b"A\xdc\xe4\xb8"),
    "utf8-five-byte": feed("UTF-8", "--discard-invalid", 0, 4, 3,
                           b"A\xf9\x80\x80\x80\x83\xfc\x8c\x80\x80\x80\x80B"),
    "utf16le-lone-high": feed("UTF-16LE", "-c", 0, 3, 9,
                              b"A\x00\x00\xd8\x60\xd8\xe2\xdeB\x00"),
    "utf16-marked": feed("UTF-16", "--hex-unmapped", 1, 5, 13,
                         b"\xfe\xff" + FEED_TEXT.encode("utf-16-be")),
    "ucs4le-above": feed("UCS-4LE", "--replace-invalid", 0, 6, 17,
                         FEED_TEXT.encode("utf-32-le") + b"\x00\x00\x11\x00"),
    "ucs4be-text": feed("UCS-4BE", "", 1, 7, 19, FEED_TEXT.encode("utf-32-be")),
    "gb18030": feed("GB18030", "--discard-unmapped", 0, 2, 23, FEED_TEXT.encode("gb18030") + b"\xff"),
    "big5-lead-before-char": feed("BIG5-HKSCS2004", "--replace-invalid", 1, 2, 29,
                                  b"A\xf9\x88\xa5\x88\x62\xa4\x40B"),
    "big5-2008-editions": feed("BIG5-HKSCS2008", "--restore-hex", 4, 3, 31,
                               b"A\x87\x7a\x88\x62IL--41\xa4\x40"),
    "big5-2001-to-2004": feed("BIG5-HKSCS2001", "--replace-invalid", 4, 3, 41,
                              b"A\xf9\x88\xa5\x88\x62\xa4\x40\x87\x40B"),
    "big5-utf16-target": feed("BIG5-HKSCS2004", "--hex-invalid", 1, 0, 37,
                              b"A\xff" * 40 + b"\xa4\x40"),
}

for name, seeds in (("stream", STREAM), ("iconvstr", ICONVSTR), ("codeset_name", CODESET_NAME),
                    ("icvconv_args", ICVCONV_ARGS), ("decode_ucs4be", DECODE), ("decode_utf8", DECODE),
                    ("gconv_bridge", BRIDGE), ("icvconv_feed", FEED)):
    d = os.path.join(HERE, "corpus", name)
    os.makedirs(d, exist_ok=True)
    for k, v in seeds.items():
        with open(os.path.join(d, k), "wb") as f:
            f.write(v)
