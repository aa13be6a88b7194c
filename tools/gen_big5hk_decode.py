#!/usr/bin/env python3
"""Generate the whole-edition Big5-HKSCS tables: what each edition adds, sequences.

Three files:

  encodings/big5hkscs/BIG5-HKSCS2004_edition_table.inc
      what the whole 2004 edition adds to the designed table
      (encodings/big5hkscs/BIG5-HKSCS2004_table.inc), Big5 code to code point, sorted
      by code: every code whose code point is not the one the designed table
      gives it (the 2004 additions, the codes the designed table leaves to a
      duplicate or without an entry, the standard code points of its 35
      private-use entries, 9EE5).  The four codes that stand for a letter and
      a combining mark (8862, 8864, 88A3, 88A5) carry a composite code
      instead, COMPOSITE_BASE | code, which the sequence table expands.
      Decoding is the designed table read backwards with these entries over
      it; encoding is the designed table with every code point of these
      entries that it lacks, mapped to its code.
  encodings/big5hkscs/BIG5-HKSCS2004_compose_table.inc
      the four two-code-point sequences and their composite codes, for the
      engine's composition support (expansion when decoding, reading when
      encoding).
  encodings/big5hkscs/BIG5-HKSCS2008_table.inc
      what the 2008 edition adds to the 2004 edition, Big5 code to code
      point: the 68 codes 877A-87DF, each of which the C library's
      BIG5-HKSCS decodes and encodes back.  Where the C library and the 2004
      edition differ on a code they both know, the 2004 answer stays; those
      codes are the "decode" rows of encodings/big5hkscs/BIG5-HKSCS2008_clib_differences.tsv,
      and any other difference stops the generator.

Data sources, used as black boxes (every code is fed in, the output read;
tools/big5hk_sources.py names them): Python's big5hkscs codec decides the
code points; ICU's uconv with the ibm-5471 converter, which knows the edition
before the 2004 additions, tells the additions apart; the C library's iconv
BIG5-HKSCS gives the 2008 additions.  The designed table is read from the
source tree.  Every stated property is checked before anything is written.

Regenerate with:
    python3 tools/gen_big5hk_decode.py
"""

import argparse
import os
import re
import sys

from big5hk_sources import (ALL_CODES, CLIB_CODESET, LICENCE, LICENCE_CLIB, PYTHON_CODEC, GenError,
                            decode_clib, decode_icu, decode_python, encode_clib, header)

REGEN_COMMAND = "python3 tools/gen_big5hk_decode.py"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DESIGNED_TABLE = os.path.join(ROOT, "encodings", "big5hkscs", "BIG5-HKSCS2004_table.inc")
CLIB_DIFFERENCES = os.path.join(ROOT, "encodings", "big5hkscs", "BIG5-HKSCS2008_clib_differences.tsv")
OUTPUTS = {
    "edition": "BIG5-HKSCS2004_edition_table.inc",
    "compose": "BIG5-HKSCS2004_compose_table.inc",
    "added_2008": "BIG5-HKSCS2008_table.inc",
}

# Must equal COMPOSITE_INC_MIN of generic_iconv/generic_iconv.h.
COMPOSITE_BASE = 0xFFFF0000

DECODED_CODES = 18402
DESIGNED_LEN = 18264
# Codes decoded that the designed table has no entry for, by cause.
ADDITIONS_PER_ROW = {0x87: 57, 0x8C: 35, 0x8D: 31}       # the 2004 additions
LEFT_TO_DUPLICATE = 12     # the code point is reached through its other code
LEFT_WITHOUT_ENTRY = [0xA15A, 0xA1C3, 0xA1C5]
# Designed entries whose code point is not the one the code decodes to: the
# 35 private-use ones, and U+47B6 for 9EE5, which every peer decodes to
# U+27F2E.
DESIGNED_OTHER_VALUE = {0x9EE5: (0x47B6, 0x27F2E)}
PRIVATE_USE_ENTRIES = 35
# Entries of the edition table: every code above but the 2004 additions and
# the duplicates is there once, with the 35 private-use ones and 9EE5.
EDITION_ENTRIES = 174

# The 2008 additions: one row of codes.
ADDED_2008 = (0x877A, 0x87DF, 68)

SEQUENCES = {
    0x8862: (0x00CA, 0x0304),
    0x8864: (0x00CA, 0x030C),
    0x88A3: (0x00EA, 0x0304),
    0x88A5: (0x00EA, 0x030C),
}


def read_designed():
    entries = []
    with open(DESIGNED_TABLE, encoding="ascii") as f:
        for line in f:
            m = re.match(r"^\{0x([0-9A-F]{8})u, 0x([0-9A-F]{4})u\},$", line)
            if m:
                entries.append((int(m.group(1), 16), int(m.group(2), 16)))
    if len(entries) != DESIGNED_LEN:
        raise GenError("designed table has %d entries, want %d" % (len(entries), DESIGNED_LEN))
    return entries


def read_kept_2004():
    """The two-byte codes where the 2004 answer stays against the C library's."""
    kept = set()
    with open(CLIB_DIFFERENCES, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "decode" and len(fields[1]) == 4:
                kept.add(int(fields[1], 16))
    return kept


def expand(v):
    """The code points a decoded value stands for."""
    return SEQUENCES[v & 0xFFFF] if v >= COMPOSITE_BASE else (v,)


def build_2008(decode, edition, fails):
    """The 2008 additions: codes the C library decodes that the 2004 edition
    does not, each encoding back to its code there and new to the 2004
    edition's encoding."""
    clib = decode_clib(ALL_CODES)
    kept = read_kept_2004()
    differ = set(c for c in decode if clib.get(c) != expand(decode[c]))
    if differ != kept:
        fails.append("the C library differs from the 2004 edition on %s, the list has %s"
                     % (" ".join("%04X" % c for c in sorted(differ)),
                        " ".join("%04X" % c for c in sorted(kept))))
    added = {c: v for c, v in clib.items() if c not in decode}
    first, last, count = ADDED_2008
    if len(added) != count or min(added) != first or max(added) != last:
        fails.append("%d codes added in %s, %s..%s" % (len(added), CLIB_CODESET,
                                                       *("%04X" % f(added) for f in (min, max))))
    back = encode_clib(cp for v in added.values() for cp in v)
    for c, v in sorted(added.items()):
        if len(v) != 1 or 0xE000 <= v[0] <= 0xF8FF or v[0] < 0x80:
            fails.append("%04X decodes to %s" % (c, v))
        elif v[0] in edition:
            fails.append("U+%04X of %04X is in the 2004 edition already" % (v[0], c))
        elif back.get(v[0]) != bytes([c >> 8, c & 0xFF]):
            fails.append("U+%04X encodes to %r, not %04X" % (v[0], back.get(v[0]), c))
    return {c: v[0] for c, v in added.items()}


def build():
    fails = []
    for b in range(0x100):
        try:
            s = bytes([b]).decode(PYTHON_CODEC)
        except UnicodeDecodeError:
            s = None
        if (b < 0x80) != (s == chr(b)):
            fails.append("single byte %02X decodes to %r" % (b, s))

    py = decode_python(ALL_CODES)
    if len(py) != DECODED_CODES:
        fails.append("Python decodes %d codes, want %d" % (len(py), DECODED_CODES))
    multi = {c: tuple(ord(x) for x in s) for c, s in py.items() if len(s) != 1}
    if multi != SEQUENCES:
        fails.append("codes decoding to several code points: %s" % sorted("%04X" % c for c in multi))
    for c, s in py.items():
        if c not in SEQUENCES and (0xE000 <= ord(s) <= 0xF8FF or 0xD800 <= ord(s) <= 0xDFFF):
            fails.append("%04X decodes to private use or a surrogate" % c)

    icu = set(decode_icu(ALL_CODES))
    additions = sorted(set(py) - icu)
    rows = {}
    for c in additions:
        rows[c >> 8] = rows.get(c >> 8, 0) + 1
    if rows != ADDITIONS_PER_ROW:
        fails.append("2004 additions per row: %s" % {"%02X" % r: n for r, n in rows.items()})

    # Decoding: Python's value for every code; composite codes for the four.
    decode = {}
    for c, s in py.items():
        decode[c] = COMPOSITE_BASE | c if c in SEQUENCES else ord(s)

    designed = read_designed()
    designed_codes = set(code for _, code in designed)
    designed_cps = set(cp for cp, _ in designed)
    pua = 0
    for cp, code in designed:
        got = decode.get(code)
        if got == cp:
            continue
        if 0xE000 <= cp <= 0xF8FF and got is not None:
            pua += 1
        elif DESIGNED_OTHER_VALUE.get(code) != (cp, got):
            fails.append("designed entry U+%04X %04X: the code decodes to %s" % (cp, code, got))
    if pua != PRIVATE_USE_ENTRIES:
        fails.append("%d private-use designed entries, want %d" % (pua, PRIVATE_USE_ENTRIES))

    lacking = sorted(set(decode) - designed_codes)
    dup = [c for c in lacking if decode[c] in designed_cps]
    rest = [c for c in lacking if c not in dup and c not in additions]
    if len(dup) != LEFT_TO_DUPLICATE:
        fails.append("%d codes left to a duplicate, want %d" % (len(dup), LEFT_TO_DUPLICATE))
    if rest != LEFT_WITHOUT_ENTRY:
        fails.append("codes left without entry: %s" % " ".join("%04X" % c for c in rest))

    # What the edition adds: every code that decodes otherwise than the
    # designed table read backwards.
    designed_by_code = {code: cp for cp, code in designed}
    added = {c: cp for c, cp in decode.items() if designed_by_code.get(c) != cp}
    if len(added) != EDITION_ENTRIES:
        fails.append("%d edition entries, want %d" % (len(added), EDITION_ENTRIES))

    # Whole-edition encoding: the designed entries, then each code point
    # decoding produces that they lack, mapped to the code it decodes from.
    edition = dict(designed)
    by_cp = {}
    for c in sorted(decode):
        by_cp.setdefault(decode[c], []).append(c)
    for cp, cs in by_cp.items():
        if cp in edition:
            continue
        if len(cs) != 1:
            fails.append("U+%04X decodes from %s and has no designed entry" % (cp, cs))
        edition[cp] = cs[0]
    # Every code point decoding produces encodes back to a code that decodes
    # to it; every code but the duplicates is reached.
    for c, cp in decode.items():
        if decode.get(edition[cp]) != cp and not (cp, edition[cp]) in designed:
            fails.append("U+%04X encodes to %04X, which decodes otherwise" % (cp, edition[cp]))
    unreached = set(decode) - set(edition.values())
    if len(unreached) != LEFT_TO_DUPLICATE:
        fails.append("%d codes unreached by encoding, want %d" % (len(unreached), LEFT_TO_DUPLICATE))

    added_2008 = build_2008(decode, edition, fails)

    if fails:
        raise GenError("checks failed:\n  " + "\n  ".join(fails[:40]))
    compose = [(SEQUENCES[c], COMPOSITE_BASE | c) for c in sorted(SEQUENCES)]
    return decode, added, edition, compose, len(additions), added_2008


def render(added, compose, added_2008):
    def head(*what, licence=LICENCE):
        return header("gen_big5hk_decode.py", REGEN_COMMAND, licence, *what)

    e = head("What the whole 2004 edition adds to the designed table, Big5 code to code point,",
             "%d entries sorted by code: each code that decodes otherwise than that table" % len(added),
             "read backwards.")
    e += "".join("{0x%04Xu, 0x%08Xu},\n" % (c, added[c]) for c in sorted(added))
    s = head("Composite code of each two-code-point sequence, %d entries." % len(compose))
    s += "".join("{{0x%04Xu, 0x%04Xu, 0, 0}, %d, 0x%08Xu},\n" % (seq[0], seq[1], len(seq), inc)
                 for seq, inc in compose)
    a = head("What the 2008 edition adds to the 2004 edition, Big5 code to code point,",
             "%d entries sorted by code." % len(added_2008), licence=LICENCE_CLIB)
    a += "".join("{0x%04Xu, 0x%08Xu},\n" % (c, added_2008[c]) for c in sorted(added_2008))
    return {"edition": e, "compose": s, "added_2008": a}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--outdir", default=os.path.join(ROOT, "encodings", "big5hkscs"),
                    help="directory to write the files into (default: encodings/big5hkscs/)")
    ap.add_argument("-q", "--quiet", action="store_true", help="no summary on standard error")
    args = ap.parse_args()
    try:
        decode, added, edition, compose, nadd, added_2008 = build()
    except GenError as e:
        print("gen_big5hk_decode: " + str(e), file=sys.stderr)
        return 1
    for key, text in render(added, compose, added_2008).items():
        with open(os.path.join(args.outdir, OUTPUTS[key]), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    if not args.quiet:
        print("gen_big5hk_decode: %d codes decoded (%d of them 2004 additions), %d code points "
              "encoded, %d entries beside the designed table, %d sequences, %d codes of the 2008 "
              "edition; all checks passed"
              % (len(decode), nadd, len(edition), len(added), len(compose), len(added_2008)),
              file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
