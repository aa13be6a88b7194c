#!/usr/bin/env python3
"""Every code point through UTF-8%BIG5-HKSCS2004, against Python's big5hkscs
codec (a black box) and against the designed module UCS-4BE%BIG5-HKSCS2004.

For every code point from U+0000 to U+10FFFF (surrogates excepted) the
module's output for that character alone is compared with Python's encoding
of it. Every difference must be listed, with its reason, in
utf8-python-differences.tsv, and the list must hold nothing else. Wherever the
designed module converts a code point, this module must give the same bytes.
The four letter-and-mark sequences must give Python's codes, alone and in
text, and a letter without its mark its own code.

  utf8_peer_exhaustive.py --module PATH --designed PATH [--list TSV]
  utf8_peer_exhaustive.py --module PATH --designed PATH --write-list
               (rewrites the list from the differences found, with the
               cause that fits each; fails on one that no cause explains)
"""
import argparse
import ctypes
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NON_ID_REPLACE_HEX = 0x1000
ILLEGAL_REPLACE_HEX = 0x0200
# U+000A separates the characters of the batch: no Big5 byte of a
# two-byte code is 0A, so the output splits back into one piece each.
SEP = 0x0A
CODE_POINTS = [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]
SEQUENCES = ["\u00CA\u0304", "\u00CA\u030C", "\u00EA\u0304", "\u00EA\u030C"]

HEADER = """\
# Code points where UTF-8%BIG5-HKSCS2004 deliberately differs from Python's
# big5hkscs codec, for the code point alone. Checked by utf8_peer_exhaustive.py
# (test reliability.utf8_peer_exhaustive): the list must name every difference and
# nothing else. Rewrite it with
#   python3 tests/reliability/utf8_peer_exhaustive.py --module <built module> --designed <designed module> --write-list
# and review the change: every row needs a cause, "UNEXPLAINED" is none.
# Columns: code point, our Big5 code (- none, "" nothing written), Python's (- none), reason.
"""


class Module:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib._icv_open_attr.restype = ctypes.c_void_p
        self.lib._icv_open_attr.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.lib._icv_close.argtypes = [ctypes.c_void_p]
        self.lib._icv_iconv.restype = ctypes.c_size_t
        self.lib._icv_iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.POINTER(ctypes.c_size_t),
                                        ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.POINTER(ctypes.c_size_t)]

    def convert(self, data, flags):
        """One call over data and a flush; fails unless all is consumed."""
        cd = self.lib._icv_open_attr(flags, None)
        room = len(data) * 8 + 64
        inb = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(room)
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(room)
        r = self.lib._icv_iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                                ctypes.byref(ol))
        f = self.lib._icv_iconv(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        self.lib._icv_close(cd)
        if r == ctypes.c_size_t(-1).value or f != 0 or il.value != 0:
            sys.exit("conversion failed with %d bytes left" % il.value)
        return out.raw[: room - ol.value]


def per_code_point(module, encode, flags):
    """The module's output for each code point alone: bytes, or None when it
    wrote an escape (no counterpart, or refused)."""
    cps = [c for c in CODE_POINTS if c != SEP]
    data = b"".join(encode(c) + encode(SEP) for c in cps)
    pieces = module.convert(data, flags).split(b"\n")
    assert pieces[-1] == b"" and len(pieces) == len(cps) + 1
    got = {SEP: b"\n"}
    for c, p in zip(cps, pieces):
        got[c] = None if p.startswith(b"NI--") or p.startswith(b"IL--") else p
    return got


def python_encoding(c):
    try:
        return chr(c).encode("big5hkscs")
    except UnicodeEncodeError:
        return None


def python_decoding(b):
    try:
        return b.decode("big5hkscs")
    except UnicodeDecodeError:
        return None


def code(b):
    return "-" if b is None else '""' if b == b"" else b.hex().upper()


def reason(c, ours, py):
    """The cause of one difference, or UNEXPLAINED."""
    if c == 0xFEFF and ours == b"":
        return "byte-order mark: consumed without output wherever it stands, as U+FEFF in UCS-4 input"
    if ours is not None and len(ours) == 2 and py is None:
        back = python_decoding(ours)
        if back is not None and back != chr(c):
            kind = "private-use code point" if 0xE000 <= c <= 0xF8FF else "code point"
            names = " ".join("U+%04X" % ord(x) for x in back)
            return ("the designed table's %s for code %s, kept so that text the designed "
                    "module converts converts alike; Python reads the code as %s" % (kind, code(ours), names))
    if ours is not None and py is not None and len(ours) == 2 and len(py) == 2:
        if python_decoding(py) == chr(c) and python_decoding(ours) == chr(c):
            return ("U+%04X has two Big5 codes; the designed table uses %s, Python the duplicate %s"
                    % (c, code(ours), code(py)))
    return "UNEXPLAINED"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--module", required=True)
    ap.add_argument("--designed", required=True)
    ap.add_argument("--list", default=os.path.join(HERE, "utf8-python-differences.tsv"))
    ap.add_argument("--write-list", action="store_true")
    a = ap.parse_args()

    ours_mod = Module(a.module)
    designed_mod = Module(a.designed)
    ours = per_code_point(ours_mod, lambda c: chr(c).encode("utf-8"), NON_ID_REPLACE_HEX)
    designed = per_code_point(designed_mod, lambda c: c.to_bytes(4, "big"),
                              NON_ID_REPLACE_HEX | ILLEGAL_REPLACE_HEX)
    failures = []

    # Same bytes as the designed module wherever it converts.
    same = 0
    for c in CODE_POINTS:
        if designed[c] is not None:
            if ours[c] != designed[c]:
                failures.append("U+%04X: designed module %s, ours %s" % (c, code(designed[c]), code(ours[c])))
            same += 1

    rows = []
    for c in CODE_POINTS:
        py = python_encoding(c)
        if ours[c] != py:
            rows.append("U+%04X\t%s\t%s\t%s" % (c, code(ours[c]), code(py), reason(c, ours[c], py)))

    # The four sequences, alone, between other characters, and a letter
    # whose mark does not follow.
    texts = SEQUENCES + ["A" + "".join(SEQUENCES) + "\u4E2D", "\u00CA\u00CAX\u00EA", "\u00CA", "\u00EA\u00CA\u0304"]
    for t in texts:
        got = ours_mod.convert(t.encode("utf-8"), 0)
        want = t.encode("big5hkscs")
        if got != want:
            failures.append("%r: ours %s, Python %s" % (t, code(got), code(want)))

    if a.write_list:
        with open(a.list, "w") as f:
            f.write(HEADER + "".join(r + "\n" for r in rows))
        bad = [r for r in rows if r.endswith("UNEXPLAINED")]
        for r in bad:
            print("unexplained:", r)
        print("wrote %d rows to %s" % (len(rows), a.list))
        return 1 if bad or failures else 0

    with open(a.list) as f:
        listed = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    missing = sorted(set(rows) - set(listed))
    extra = sorted(set(listed) - set(rows))
    for r in missing:
        failures.append("difference not listed: " + r)
    for r in extra:
        failures.append("listed but not found: " + r)
    for line in failures[:50]:
        print(line)
    print("peer python (UTF-8%%BIG5-HKSCS2004): %d code points compared, %d with a designed-module "
          "entry, all the same bytes: %s; %d differences (listed); %d sequence texts"
          % (len(CODE_POINTS), same, "yes" if not any(f.startswith("U+") for f in failures) else "NO",
             len(rows), len(texts)))
    return 1 if failures else 0


sys.exit(main())
