#!/usr/bin/env python3
"""Python's strict UTF-8 decoder as an oracle: reads records (4-byte
little-endian length, then the bytes) from the file named by argv[1] and
prints one line per record: the decoded code points in hex, 'bom' for
U+FEFF, '!START:END' for each invalid sequence and '?START' for a sequence
cut by the end of the data, in order."""
import codecs
import struct
import sys

errors = []


def record(e):
    # A lone surrogate cannot come out of strict UTF-8 decoding, so it marks
    # the place of the error in the decoded text; the errors come in order.
    errors.append((e.start, e.end, e.reason))
    return ("\udfff", e.end)


codecs.register_error("icv-record", record)


def events(data):
    errors.clear()
    out = []
    k = 0
    for ch in data.decode("utf-8", "icv-record"):
        c = ord(ch)
        if c == 0xDFFF:
            start, end, reason = errors[k]
            k += 1
            if reason == "unexpected end of data":
                assert end == len(data)
                out.append("?%d" % start)
            else:
                out.append("!%d:%d" % (start, end))
        elif c == 0xFEFF:
            out.append("bom")
        else:
            out.append("%X" % c)
    return " ".join(out)


def main():
    with open(sys.argv[1], "rb") as f:
        blob = f.read()
    pos = 0
    lines = []
    while pos < len(blob):
        (n,) = struct.unpack_from("<I", blob, pos)
        pos += 4
        lines.append(events(blob[pos : pos + n]))
        pos += n
    sys.stdout.write("\n".join(lines) + "\n")


main()
