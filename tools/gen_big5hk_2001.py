#!/usr/bin/env python3
"""Generate the 2001 edition's data and the private-use code points of Unicode 3.0-era text.

Three files:

  encodings/big5hkscs/BIG5-HKSCS2001_table.inc
      the codes the 2004 edition added to the 2001 edition, which the 2001
      edition lacks: every two-byte code Python's big5hkscs decodes and ICU's
      ibm-5471 does not, sorted by code.  The 2001 edition is the 2004
      edition less these codes (encodings/big5hkscs/BIG5-HKSCS2001.h).
  encodings/big5hkscs/BIG5-HKSCS_pua30_table.inc
      the private-use code points of the Unicode 3.0 era, Big5 code to code
      point: every code that ibm-5471 decodes to a private-use code point
      where the 2004 edition decodes it to a standard one (one or two code
      points), sorted by code.  Text written by converters of that era
      carries these code points for HKSCS characters Unicode 3.0 lacked.
  encodings/big5hkscs/BIG5-HKSCS2001_icu_differences.tsv
      every difference between BIG5-HKSCS2001 and ibm-5471: each single
      byte and two-byte code decoded, each code point encoded, with its
      reason.  The modules' side is modelled here from the same facts the
      modules are built from (Python's decoding, the designed table); a test
      runs the built modules and ibm-5471 through ICU's C API over the same
      inputs and keeps the list exact.  Any difference without a known
      reason stops the generator.

Data sources, used as black boxes (tools/big5hk_sources.py names them):
Python's big5hkscs codec decides the 2004 edition's code points; ICU's
ibm-5471 converter, through its C API, tells which codes the 2001 edition
has and which code points it gives.  The designed table is read from the
source tree.

Regenerate with:
    python3 tools/gen_big5hk_2001.py
"""

import argparse
import os
import re
import sys

from big5hk_sources import (ALL_CODES, ICU_CONVERTER, LICENCE, PYTHON_CODEC, GenError,
                            IcuConverter, decode_python, header)

REGEN_COMMAND = "python3 tools/gen_big5hk_2001.py"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DESIGNED_TABLE = os.path.join(ROOT, "encodings", "big5hkscs", "BIG5-HKSCS2004_table.inc")
OUTPUTS = {
    "lacks": "BIG5-HKSCS2001_table.inc",
    "pua30": "BIG5-HKSCS_pua30_table.inc",
    "differences": "BIG5-HKSCS2001_icu_differences.tsv",
}

# What the measurements must show; change together with the converters of
# big5hk_sources.py.
LACKS_PER_ROW = {0x87: 57, 0x8C: 35, 0x8D: 31}    # the 2004 additions
PUA30_CODES = 1686
DESIGNED_PUA = 35        # private-use entries of the designed table, all among the PUA30 codes
SEQUENCES = (0x8862, 0x8864, 0x88A3, 0x88A5)      # decode to two code points in 2004

# Reasons of the differences list, by tag.  A row carries its tag; the
# list's head explains each.
REASONS = {
    "pua30": "ibm-5471 decodes the code to the private-use code point of Unicode 3.0-era "
             "converters; the edition to the standard code point (the private-use flag writes "
             "the old one)",
    "pua30-in": "a private-use code point of Unicode 3.0-era text: the edition encodes only the "
                "standard one (the private-use flag reads the old one as its character)",
    "pua30-std": "the standard code point of a character ibm-5471 knows only under its private-use "
                 "code point",
    "user-defined": "a code of the user-defined area: the edition assigns nothing there; ibm-5471 "
                    "maps it to a private-use code point",
    "pua-one-way": "ibm-5471 also takes this private-use code point for the code, one way (the code "
                   "decodes to another code point); not a code point of the decoding difference, "
                   "so the edition and the flag leave it alone",
    "variant": "Python's big5hkscs (the 2004 edition's code points) and ibm-5471 choose different "
               "code points for this Big5 character",
    "9EE5": "the 2004 edition decodes 9EE5 to U+27F2E (Python's big5hkscs) and keeps the designed "
            "table's U+47B6 for encoding; ibm-5471 has U+47B6 only",
    "twin": "a character with two codes: the designed table's choice stays; ibm-5471 writes its "
            "twin",
    "euro": "the euro sign is no character of the edition; ibm-5471 adds it at A3E1",
    "ignorable": "ICU drops a default-ignorable code point it cannot convert without a word",
}
# Codes of the two Big5 areas ibm-5471 fills with private use beyond the
# edition: the user-defined rows 81-84 (the HKSCS rows from 87 up are the
# edition's).
USER_DEFINED_ROWS = range(0x81, 0x85)


def read_designed():
    entries = {}
    with open(DESIGNED_TABLE, encoding="ascii") as f:
        for line in f:
            m = re.match(r"^\{0x([0-9A-F]{8})u, 0x([0-9A-F]{4})u\},$", line)
            if m:
                entries[int(m.group(1), 16)] = int(m.group(2), 16)
    return entries


def is_pua(cp):
    return 0xE000 <= cp <= 0xF8FF


def u(cp):
    return "U+%04X" % cp


def decoded_text(v):
    return v if isinstance(v, str) else " ".join(u(c) for c in v)


def build():
    fails = []
    icu = IcuConverter()
    py = decode_python(ALL_CODES)
    if sorted(c for c, s in py.items() if len(s) != 1) != list(SEQUENCES):
        fails.append("codes decoding to several code points: %s"
                     % sorted("%04X" % c for c, s in py.items() if len(s) != 1))
    icu_dec = {c: icu.decode(bytes([c >> 8, c & 0xFF])) for c in ALL_CODES}
    icu_has = {c: v for c, v in icu_dec.items() if not isinstance(v, str)}

    # The 2001 edition: the 2004 edition's codes that ibm-5471 decodes.
    lacks = sorted(c for c in py if c not in icu_has)
    rows = {}
    for c in lacks:
        rows[c >> 8] = rows.get(c >> 8, 0) + 1
    if rows != LACKS_PER_ROW:
        fails.append("codes the 2001 edition lacks, per row: %s"
                     % {"%02X" % r: n for r, n in rows.items()})
    dec2001 = {c: tuple(ord(x) for x in s) for c, s in py.items() if c not in lacks}

    # The private-use code points of the Unicode 3.0 era.
    pua30 = {}
    for c, v in dec2001.items():
        iv = icu_has[c]
        if iv != v and len(iv) == 1 and is_pua(iv[0]) and not any(is_pua(x) for x in v):
            pua30[c] = iv[0]
    if len(pua30) != PUA30_CODES:
        fails.append("%d codes decode to private use in %s, want %d"
                     % (len(pua30), ICU_CONVERTER, PUA30_CODES))
    if len(set(pua30.values())) != len(pua30):
        fails.append("a private-use code point stands for two codes")
    for c, p in pua30.items():
        if icu.encode(p) != bytes([c >> 8, c & 0xFF]):
            fails.append("%s does not encode back to %04X in %s" % (u(p), c, ICU_CONVERTER))

    # The 2001 edition's encoding, as the modules build it: the designed
    # table whole, then each code point decoding gives that it lacks, to
    # the first code that decodes to it.
    designed = read_designed()
    designed_pua = {cp: code for cp, code in designed.items() if is_pua(cp)}
    if len(designed_pua) != DESIGNED_PUA or any(pua30.get(code) != cp
                                                 for cp, code in designed_pua.items()):
        fails.append("the designed table's %d private-use entries are not all %s's"
                     % (len(designed_pua), ICU_CONVERTER))
    if any(code in lacks for code in designed.values()):
        fails.append("the designed table has a code the 2001 edition lacks")
    enc = dict(designed)
    for c in sorted(dec2001):
        v = dec2001[c]
        if len(v) == 1:
            enc.setdefault(v[0], c)

    def ours_decode(data):
        if len(data) == 1:
            b = data[0]
            return (b,) if b < 0x80 else ("illegal" if b in (0x80, 0xFF) else "incomplete")
        return dec2001.get(data[0] << 8 | data[1], "illegal")

    def ours_encode(cp):
        if cp == 0xFEFF:
            return b""  # the UCS-4 readers drop the byte-order mark
        if cp < 0x80:
            return bytes([cp])
        code = enc.get(cp)
        return None if code is None else bytes([code >> 8, code & 0xFF])

    diffs = []  # (direction, input, ours, icu, tag), one row per input

    def decode_reason(data, a, b):
        if len(data) != 2:
            return None
        c = data[0] << 8 | data[1]
        if c in pua30:
            return "pua30"
        if a == "illegal" and not isinstance(b, str) and len(b) == 1:
            if is_pua(b[0]) and data[0] in USER_DEFINED_ROWS:
                return "user-defined"
            if c == 0xA3E1 and b == (0x20AC,):
                return "euro"
        if isinstance(a, tuple) and isinstance(b, tuple):
            if c == 0x9EE5 and b == (0x47B6,) and designed.get(0x47B6) == c:
                return "9EE5"
            if len(a) == 1 and len(b) == 1 and not is_pua(b[0]):
                return "variant"
        return None

    for data in [bytes([b]) for b in range(0x100)] + [bytes([c >> 8, c & 0xFF])
                                                      for c in ALL_CODES]:
        a = ours_decode(data)
        b = icu_dec[data[0] << 8 | data[1]] if len(data) == 2 else icu.decode(data)
        if a == b:
            continue
        tag = decode_reason(data, a, b)
        if tag is None:
            fails.append("decode %s: ours %s, %s %s: no known reason"
                         % (data.hex().upper(), decoded_text(a), ICU_CONVERTER, decoded_text(b)))
        diffs.append(("decode", data.hex().upper(), decoded_text(a), decoded_text(b), tag))

    std_of_pua30 = {dec2001[c][0] for c in pua30 if len(dec2001[c]) == 1}
    pua30_cps = set(pua30.values())

    def encode_reason(cp, a, b):
        if b == b"" and a is None:
            return "ignorable"
        if a is None and b is not None and len(b) == 2:
            code = b[0] << 8 | b[1]
            if cp in pua30_cps:
                return "pua30-in"
            if is_pua(cp) and b[0] in USER_DEFINED_ROWS and icu_has.get(code) == (cp,):
                return "user-defined"
            if is_pua(cp) and icu_has.get(code) != (cp,):
                return "pua-one-way"
            if cp == 0x20AC and code == 0xA3E1:
                return "euro"
            if icu_has.get(code) == (cp,) and dec2001.get(code) != (cp,):
                return "variant"
        if b is None and a is not None:
            if cp in std_of_pua30:
                return "pua30-std"
            code = a[0] << 8 | a[1]
            if icu_has.get(code) not in (None, (cp,)) and code in dec2001:
                return "9EE5" if code == 0x9EE5 else "variant"
        if a is not None and b is not None and len(a) == 2 and len(b) == 2:
            if dec2001.get(b[0] << 8 | b[1]) == (cp,) and designed.get(cp) == (a[0] << 8 | a[1]):
                return "twin"
        return None

    def enc_text(v):
        return "none" if v is None else ("nothing written" if v == b"" else v.hex().upper())

    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        a, b = ours_encode(cp), icu.encode(cp)
        if a == b:
            continue
        tag = encode_reason(cp, a, b)
        if tag is None:
            fails.append("encode %s: ours %s, %s %s: no known reason"
                         % (u(cp), enc_text(a), ICU_CONVERTER, enc_text(b)))
        diffs.append(("encode", cp, enc_text(a), enc_text(b), tag))

    if fails:
        raise GenError("checks failed:\n  " + "\n  ".join(fails[:40]))
    return lacks, pua30, dec2001, diffs


def compress(diffs):
    """Encode rows of consecutive code points that differ alike (the same
    outcomes on both sides, none of them bytes) as one range row."""
    out = []
    for d in diffs:
        if d[0] == "encode" and out and out[-1][0] == "encode" and d[2:] == out[-1][2:] \
                and d[2] in ("none", "nothing written") and d[3] in ("none", "nothing written") \
                and out[-1][1][1] + 1 == d[1]:
            out[-1] = ("encode", (out[-1][1][0], d[1])) + d[2:]
        elif d[0] == "encode":
            out.append(("encode", (d[1], d[1])) + d[2:])
        else:
            out.append(d)
    rows = []
    for d in out:
        inp = d[1]
        if d[0] == "encode":
            inp = u(inp[0]) if inp[0] == inp[1] else "%s..%s" % (u(inp[0]), u(inp[1]))
        rows.append("\t".join((d[0], inp, d[2], d[3], d[4])))
    return rows


def render(lacks, pua30, dec2001, diffs):
    def head(*what):
        return header("gen_big5hk_2001.py", REGEN_COMMAND, LICENCE, *what)

    rows = {}
    for c in lacks:
        rows[c >> 8] = rows.get(c >> 8, 0) + 1
    a = head("The codes the 2004 edition added, which the 2001 edition lacks (%d, rows %s):"
             % (len(lacks), ", ".join("%02X" % r for r in sorted(rows))),
             "every code %s decodes and %s does not, sorted by code." % (PYTHON_CODEC,
                                                                        ICU_CONVERTER))
    a += "".join("0x%04Xu,\n" % c for c in lacks)
    p = head("The private-use code points of Unicode 3.0-era text, Big5 code to code point,",
             "%d entries sorted by code: each code %s decodes to private use where the 2004"
             % (len(pua30), ICU_CONVERTER),
             "edition has a standard code point.")
    p += "".join("{0x%04Xu, 0x%08Xu},\n" % (c, pua30[c]) for c in sorted(pua30))
    t = ["# Generated by tools/gen_big5hk_2001.py; do not edit. Regenerate: " + REGEN_COMMAND,
         "# Where BIG5-HKSCS2001 (our modules) and ICU's %s differ, and why: one row per"
         % ICU_CONVERTER,
         "# single byte or two-byte code decoded, per code point encoded (a range where every",
         "# code point of it differs alike). A test runs both over every input and keeps this",
         "# list exact. The reasons, by the tag of the last column:"]
    t += ["#   %s: %s" % (tag, REASONS[tag]) for tag in REASONS]
    t += ["# direction\tinput\tours\t%s\treason" % ICU_CONVERTER]
    t += compress(diffs)
    return {"lacks": a, "pua30": p, "differences": "\n".join(t) + "\n"}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--outdir", default=os.path.join(ROOT, "encodings", "big5hkscs"),
                    help="directory to write the files into (default: encodings/big5hkscs/)")
    ap.add_argument("-q", "--quiet", action="store_true", help="no summary on standard error")
    args = ap.parse_args()
    try:
        lacks, pua30, dec2001, diffs = build()
    except GenError as e:
        print("gen_big5hk_2001: " + str(e), file=sys.stderr)
        return 1
    for key, text in render(lacks, pua30, dec2001, diffs).items():
        with open(os.path.join(args.outdir, OUTPUTS[key]), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    if not args.quiet:
        tags = {}
        for d in diffs:
            tags[d[0] + " " + d[4]] = tags.get(d[0] + " " + d[4], 0) + 1
        print("gen_big5hk_2001: %d codes in the 2001 edition (%d lacked), %d private-use code "
              "points of Unicode 3.0-era text, differences from %s: %s; all checks passed"
              % (len(dec2001), len(lacks), len(pua30), ICU_CONVERTER,
                 ", ".join("%s %d" % kv for kv in sorted(tags.items()))), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
