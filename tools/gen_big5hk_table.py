#!/usr/bin/env python3
"""Generate encodings/big5hkscs/BIG5-HKSCS2004_table.inc, the Unicode to Big5-HKSCS table.

The entries come from two converters installed on the build machine, used
only as data sources (we feed them every two-byte code and read what comes
out):

  * Python's big5hkscs codec gives the code point of every code with the 2004
    edition's mappings;
  * ICU's uconv with the ibm-5471 converter knows exactly the set of codes of
    the HKSCS edition this table covers (the later additions in rows 87, 8C
    and 8D are missing from it, as they must be from the table).

A code gets an entry when both know it, it lies in a range that has entries
and it is not one of the codes listed below as having none.  Its code point
is the one both sources agree on; where they disagree the Python value is
taken, and the generator proves that the other choice would break a stated
property (the per-block counts above all).  35 codes go to private-use code
points computed by formula instead.  Every stated property is checked before
anything is written; any failure stops the script with a message.

Regenerate with:
    python3 tools/gen_big5hk_table.py > encodings/big5hkscs/BIG5-HKSCS2004_table.inc
"""

import argparse
import bisect
import itertools
import sys

from big5hk_sources import (ALL_CODES, ICU_CONVERTER, LICENCE, PYTHON_CODEC, GenError, decode_icu,
                            decode_python, header)

REGEN_COMMAND = "python3 tools/gen_big5hk_table.py > encodings/big5hkscs/BIG5-HKSCS2004_table.inc"

TABLE_LEN = 18264

# At most this many disagreements may be settled in ICU's favour.
MAX_ICU_CHOICES = 2


def span(first, last):
    """All valid codes from first to last inclusive."""
    return [c for c in ALL_CODES if first <= c <= last]


# How many entries each Big5 range has, and its codes without an entry where
# those are few (None: every code of the range has none).
BIG5_RANGES = [
    (0x8140, 0x87FE, 1099, 0, None),
    (0x8840, 0x8DFE, 942, 757, 185),
    (0x8E40, 0xA0FE, 2983, 2898, 85),
    (0xA140, 0xA3BF, 408, 401, [0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE]),
    (0xA3C0, 0xA3FE, 63, 0, None),
    (0xA440, 0xC67E, 5401, 5401, []),
    (0xC6A1, 0xC8FE, 408, 359,
     [0xC6CF, 0xC6D3, 0xC6D5, 0xC6D7, 0xC6DE, 0xC6DF]
     + span(0xC8A5, 0xC8CC) + span(0xC8F2, 0xC8F4)),
    (0xC940, 0xF9D5, 7652, 7652, []),
    (0xF9D6, 0xF9FE, 41, 33, span(0xF9E9, 0xF9EB) + span(0xF9F9, 0xF9FD)),
    (0xFA40, 0xFEFE, 785, 763,
     [0xFA5F, 0xFA66, 0xFABD, 0xFAC5, 0xFAD5, 0xFB48, 0xFBB8, 0xFBF3, 0xFBF9,
      0xFC4F, 0xFC6C, 0xFCB9, 0xFCE2, 0xFCF1, 0xFDB7, 0xFDB8, 0xFDBB, 0xFDF1,
      0xFE52, 0xFE6F, 0xFEAA, 0xFEDD]),
]

# Unicode blocks that have entries: name, block start, block end, entries,
# first and last code point with an entry.
BLOCKS = [
    ("Latin-1 Supplement", 0x0080, 0x00FF, 30, 0x00A2, 0x00FC),
    ("Latin Extended-A", 0x0100, 0x017F, 12, 0x0100, 0x016B),
    ("Latin Extended-B", 0x0180, 0x024F, 10, 0x01CD, 0x01DC),
    ("IPA Extensions", 0x0250, 0x02AF, 9, 0x0250, 0x028A),
    ("Spacing Modifier Letters", 0x02B0, 0x02FF, 6, 0x02C6, 0x02D9),
    ("Greek and Coptic", 0x0370, 0x03FF, 48, 0x0391, 0x03C9),
    ("Cyrillic", 0x0400, 0x04FF, 66, 0x0401, 0x0451),
    ("Latin Extended Additional", 0x1E00, 0x1EFF, 4, 0x1EBE, 0x1EC1),
    ("General Punctuation", 0x2000, 0x206F, 13, 0x2013, 0x203E),
    ("Letterlike Symbols", 0x2100, 0x214F, 5, 0x2103, 0x2121),
    ("Number Forms", 0x2150, 0x218F, 20, 0x2160, 0x2179),
    ("Arrows", 0x2190, 0x21FF, 11, 0x2190, 0x21E7),
    ("Mathematical Operators", 0x2200, 0x22FF, 20, 0x221A, 0x22BF),
    ("Enclosed Alphanumerics", 0x2460, 0x24FF, 20, 0x2460, 0x247D),
    ("Box Drawing", 0x2500, 0x257F, 47, 0x2500, 0x2573),
    ("Block Elements", 0x2580, 0x259F, 17, 0x2581, 0x2595),
    ("Geometric Shapes", 0x25A0, 0x25FF, 15, 0x25A0, 0x25E5),
    ("Miscellaneous Symbols", 0x2600, 0x26FF, 6, 0x2605, 0x2642),
    ("Dingbats", 0x2700, 0x27BF, 1, 0x273D, 0x273D),
    ("CJK Radicals Supplement", 0x2E80, 0x2EFF, 28, 0x2E80, 0x2EE3),
    ("Kangxi Radicals", 0x2F00, 0x2FDF, 1, 0x2F33, 0x2F33),
    ("CJK Symbols and Punctuation", 0x3000, 0x303F, 31, 0x3000, 0x3029),
    ("Hiragana", 0x3040, 0x309F, 87, 0x3041, 0x309E),
    ("Katakana", 0x30A0, 0x30FF, 89, 0x30A1, 0x30FE),
    ("Bopomofo", 0x3100, 0x312F, 37, 0x3105, 0x3129),
    ("Enclosed CJK Letters and Months", 0x3200, 0x32FF, 2, 0x3231, 0x32A3),
    ("CJK Compatibility", 0x3300, 0x33FF, 11, 0x338E, 0x33D5),
    ("CJK Unified Ideographs Extension A", 0x3400, 0x4DBF, 511, 0x3435, 0x4D9C),
    ("CJK Unified Ideographs", 0x4E00, 0x9FFF, 15273, 0x4E00, 0x9FA5),
    ("Private Use Area", 0xE000, 0xF8FF, 35, 0xF303, 0xF7ED),
    ("CJK Compatibility Ideographs", 0xF900, 0xFAFF, 3, 0xF907, 0xFA0D),
    ("CJK Compatibility Forms", 0xFE30, 0xFE4F, 27, 0xFE30, 0xFE4F),
    ("Small Form Variants", 0xFE50, 0xFE6F, 23, 0xFE50, 0xFE6B),
    ("Halfwidth and Fullwidth Forms", 0xFF00, 0xFFEF, 95, 0xFF01, 0xFFED),
    ("CJK Unified Ideographs Extension B", 0x20000, 0x2A6DF, 1640, 0x20021, 0x2A6A9),
    ("CJK Compatibility Ideographs Supplement", 0x2F800, 0x2FA1F, 11, 0x2F825, 0x2F9D4),
]

# Codes whose code point is private use, by formula rather than from a source.
PRIVATE_USE_CODES = [
    0x8840, 0x8841, 0x8842, 0x8843, 0x8844, 0x8846, 0x8849, 0x884A, 0x884D,
    0x884F, 0x8850, 0x8851, 0x8852, 0x8854, 0x8855, 0x8862, 0x8864, 0x88A3,
    0x88A5, 0x88A9, 0x88AA, 0x8C43, 0x8C6D, 0x8C74, 0x8CB7, 0x8CB9, 0x8CBB,
    0x8CC0, 0x8CD7, 0x8CD8, 0x8CDA, 0xC879, 0xC87E, 0xC8A1, 0xC8A3,
]

COMPAT_IDEOGRAPHS = [
    (0xF907, 0x8BF8), (0xFA0C, 0xC94A), (0xFA0D, 0xDDFC), (0x2F825, 0x9874),
    (0x2F83B, 0x9AC8), (0x2F840, 0xA047), (0x2F878, 0x8BC3), (0x2F894, 0xFC48),
    (0x2F8A6, 0xFC77), (0x2F8CD, 0x9C52), (0x2F994, 0x8EFD), (0x2F9B2, 0x8FA8),
    (0x2F9BC, 0x957A), (0x2F9D4, 0x8FF0),
]

# Rows that must be present exactly as given (code point, Big5 code).
TELLING_ROWS = [
    (0x00A2, 0xA246), (0x00A3, 0xA247), (0x00A5, 0xA244), (0x00A7, 0xA1B1),
    (0x00A8, 0xC6D8), (0x2F9D4, 0x8FF0),
    (0xFFE2, 0xC8CD), (0xFFE4, 0xC8CE), (0xFFED, 0xF9FE), (0x20021, 0x9C71),
    (0x2022, 0xA145), (0xFF64, 0xA14E), (0x203E, 0xA1C2), (0xFF3F, 0xA1C4),
    (0x223C, 0xA1E3), (0x2571, 0xA2AC), (0x2572, 0xA2AD), (0x2573, 0xA2AE),
    (0x5344, 0xA2CD),
    (0x256D, 0xA27E), (0x256E, 0xA2A1), (0x2570, 0xA2A2), (0x256F, 0xA2A3),
    (0x2550, 0xA2A4), (0x255E, 0xA2A5), (0x256A, 0xA2A6), (0x2561, 0xA2A7),
    (0x7881, 0xF9D6), (0x92B9, 0xF9D7), (0x88CF, 0xF9D8), (0x58BB, 0xF9D9),
    (0x6052, 0xF9DA), (0x7CA7, 0xF9DB), (0x5AFA, 0xF9DC),
    (0x4E00, 0xA440), (0x5341, 0xA451), (0x5345, 0xA4CA), (0x9F98, 0xF9D5),
    (0x9FA5, 0x9FDD), (0x3435, 0x9277), (0x4D9C, 0x9D7B), (0x2A6A9, 0x9E75),
    (0x00CA, 0x8866), (0x00EA, 0x88A7), (0x1EBE, 0x8863), (0x1EBF, 0x88A4),
    (0x1EC0, 0x8865), (0x1EC1, 0x88A6), (0x2460, 0xC6A1), (0x2E80, 0xC8D6),
    (0x2F33, 0xC6CD), (0x026A, 0xC8FE),
    (0xF303, 0x8840), (0xF325, 0x8862), (0xF327, 0x8864), (0xF344, 0x88A3),
    (0xF346, 0x88A5), (0xF57A, 0x8C43), (0xF7E5, 0xC879), (0xF7ED, 0xC8A3),
]

# Code points that must have no entry.
NO_ENTRY_CODE_POINTS = [0x00A1, 0x2F9D5, 0xFF5E, 0x2027, 0x00AF, 0x2574, 0x31C0, 0x9FA6, 0x0304]
NO_ENTRY_CP_RANGES = [(0x31C0, 0x31EF), (0x9FA6, 0x9FFF)]


def trail_index(trail):
    return trail - 0x40 if trail <= 0x7E else trail - 0x62


def private_use_code_point(code):
    lead, trail = code >> 8, code & 0xFF
    if lead in (0x88, 0x8C):
        return 0xEEB8 + (lead - 0x81) * 157 + trail_index(trail)
    if 0xC6A1 <= code <= 0xC8FE:
        if lead == 0xC6:
            pos = trail - 0xA1
        else:
            pos = 94 + (lead - 0xC7) * 157 + trail_index(trail)
        return 0xF6B1 + pos
    raise ValueError("no private-use rule for %04X" % code)


def block_of(cp):
    for b in BLOCKS:
        if b[1] <= cp <= b[2]:
            return b
    return None


def check_table(entries):
    """Every stated property of the table; returns a list of failures."""
    fails = []
    cps = [e[0] for e in entries]
    by_cp = dict(entries)
    if len(entries) != TABLE_LEN:
        fails.append("%d entries, want %d" % (len(entries), TABLE_LEN))
    if any(a >= b for a, b in zip(cps, cps[1:])):
        fails.append("code points do not ascend strictly")
    if len(set(e[1] for e in entries)) != len(entries):
        fails.append("a Big5 code occurs twice")
    if not entries:
        return fails
    if cps[0] != 0xA2 or cps[-1] != 0x2F9D4:
        fails.append("code points run %04X..%04X" % (cps[0], cps[-1]))
    bmp = bisect.bisect_left(cps, 0x10000)
    if bmp != 16613 or cps[bmp - 1] != 0xFFED or cps[bmp] != 0x20021:
        fails.append("BMP/plane 2 split at index %d" % bmp)
    if any(0x10000 <= cp < 0x20000 or cp >= 0x30000 or cp < 0x80 for cp in cps):
        fails.append("code point outside U+0080..U+FFFF and plane 2")
    for cp, code in entries:
        lead, trail = code >> 8, code & 0xFF
        if not (0x8840 <= code <= 0xFEFE and 0x88 <= lead <= 0xFE
                and (0x40 <= trail <= 0x7E or 0xA1 <= trail <= 0xFE)):
            fails.append("bad Big5 code %04X" % code)
    codes = set(e[1] for e in entries)
    for first, last, possible, want, missing in BIG5_RANGES:
        in_range = span(first, last)
        if len(in_range) != possible:
            fails.append("range %04X..%04X has %d codes" % (first, last, len(in_range)))
        have = [c for c in in_range if c in codes]
        if len(have) != want:
            fails.append("range %04X..%04X has %d entries, want %d" % (first, last, len(have), want))
        if isinstance(missing, list):
            got = sorted(set(in_range) - codes)
            if got != sorted(missing):
                fails.append("range %04X..%04X lacks %s" % (first, last, " ".join("%04X" % c for c in got)))
        elif isinstance(missing, int) and possible - len(have) != missing:
            fails.append("range %04X..%04X lacks %d codes" % (first, last, possible - len(have)))
    if sum(r[3] for r in BIG5_RANGES) != TABLE_LEN or sum(b[3] for b in BLOCKS) != TABLE_LEN:
        fails.append("stated counts do not add up")
    for cp in cps:
        if block_of(cp) is None:
            fails.append("U+%04X lies in no listed block" % cp)
    for name, lo, hi, want, first, last in BLOCKS:
        inb = [cp for cp in cps if lo <= cp <= hi]
        if len(inb) != want or (inb and (inb[0] != first or inb[-1] != last)):
            fails.append("block %s: %d entries U+%04X..U+%04X, want %d U+%04X..U+%04X"
                         % (name, len(inb), inb[0] if inb else 0, inb[-1] if inb else 0, want, first, last))
    for code in PRIVATE_USE_CODES:
        cp = private_use_code_point(code)
        if by_cp.get(cp) != code:
            fails.append("private-use U+%04X should give %04X" % (cp, code))
    for cp, code in COMPAT_IDEOGRAPHS + TELLING_ROWS:
        if by_cp.get(cp) != code:
            fails.append("U+%04X gives %s, want %04X"
                         % (cp, "%04X" % by_cp[cp] if cp in by_cp else "nothing", code))
    compat = [cp for cp in cps if 0xF900 <= cp <= 0xFAFF or 0x2F800 <= cp <= 0x2FA1F]
    if compat != [cp for cp, _ in COMPAT_IDEOGRAPHS]:
        fails.append("compatibility ideographs differ from the listed 14")
    for cp in NO_ENTRY_CODE_POINTS:
        if cp in by_cp:
            fails.append("U+%04X should have no entry" % cp)
    for lo, hi in NO_ENTRY_CP_RANGES:
        if any(lo <= cp <= hi for cp in cps):
            fails.append("U+%04X..U+%04X should have no entry" % (lo, hi))
    return fails


def build():
    codes = ALL_CODES
    py = decode_python(codes)
    icu = decode_icu(codes)

    no_entry = set()
    for first, last, _, _, missing in BIG5_RANGES:
        if missing is None:
            no_entry.update(span(first, last))
        elif isinstance(missing, list):
            no_entry.update(missing)
    pua = set(PRIVATE_USE_CODES)

    chosen = {}          # code -> code point
    disagreements = []   # (code, python cp, icu cp)
    for c in codes:
        if c in no_entry or c not in icu:
            continue
        if c in pua:
            chosen[c] = private_use_code_point(c)
            continue
        if c not in py:
            raise GenError("%04X is known to ICU but not to the Python codec" % c)
        p, i = py[c], icu[c]
        if len(p) != 1 or len(i) != 1:
            raise GenError("%04X decodes to more than one code point (%r / %r)" % (c, p, i))
        chosen[c] = ord(p)
        if p != i:
            disagreements.append((c, ord(p), ord(i)))

    def table(mapping):
        return sorted((cp, code) for code, cp in mapping.items())

    # Where the sources disagree, the Python value is the first choice.  If
    # the table then fails its checks, the fewest ICU values that make it pass
    # are taken instead; that choice must be the only one of its size.
    open_choices = [d for d in disagreements if not 0xE000 <= d[2] <= 0xF8FF]
    picked = None
    for k in range(0, MAX_ICU_CHOICES + 1):
        passing = []
        for combo in itertools.combinations(open_choices, k):
            alt = dict(chosen)
            for c, _, i in combo:
                alt[c] = i
            if not check_table(table(alt)):
                passing.append((combo, alt))
        if len(passing) > 1:
            raise GenError("ambiguous: %d ways to take %d ICU values pass every check" % (len(passing), k))
        if passing:
            picked = passing[0]
            break
    if picked is None:
        fails = check_table(table(chosen))
        raise GenError("table fails its checks:\n  " + "\n  ".join(fails[:40]))
    icu_taken = set(c for c, _, _ in picked[0])
    chosen = picked[1]
    entries = table(chosen)

    # Each disagreement must be settled by the stated properties: the other
    # value must break at least one of them.  ICU places many HKSCS characters
    # in the private use area; the table's only private-use entries are the 35
    # formula ones, so the Private Use Area count rules those out without a
    # full check.
    settled = []
    for c, p, i in disagreements:
        took, other = (i, p) if c in icu_taken else (p, i)
        if 0xE000 <= other <= 0xF8FF and not 0xE000 <= took <= 0xF8FF:
            settled.append((c, took, other, "ICU", "a 36th entry in Private Use Area"))
            continue
        alt = dict(chosen)
        alt[c] = other
        why = check_table(table(alt))
        if not why:
            raise GenError("%04X: both U+%04X and U+%04X satisfy every check" % (c, p, i))
        settled.append((c, took, other, "ICU" if c not in icu_taken else "Python", why[0]))
    return entries, settled, len(py), len(icu)


def render(entries):
    text = header("gen_big5hk_table.py", REGEN_COMMAND, LICENCE)
    return text + "".join("{0x%08Xu, 0x%04Xu},\n" % e for e in entries)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", help="write here instead of standard output")
    ap.add_argument("-q", "--quiet", action="store_true", help="no summary on standard error")
    args = ap.parse_args()
    try:
        entries, settled, npy, nicu = build()
    except GenError as e:
        print("gen_big5hk_table: " + str(e), file=sys.stderr)
        return 1
    text = render(entries)
    if args.output:
        with open(args.output, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    if not args.quiet:
        err = sys.stderr
        print("gen_big5hk_table: %d entries (Python %s decodes %d codes, ICU %s %d)"
              % (len(entries), PYTHON_CODEC, npy, ICU_CONVERTER, nicu), file=err)
        pua_alt = sum(1 for s in settled if s[4].startswith("a 36th"))
        print("  %d codes where the sources disagree; %d of them private use in ICU, "
              "Python value taken" % (len(settled), pua_alt), file=err)
        for c, took, other, src, why in settled:
            if not why.startswith("a 36th"):
                print("  %04X: U+%04X, not %s's U+%04X (that would give: %s)"
                      % (c, took, src, other, why), file=err)
        print("  all checks passed", file=err)
    return 0


if __name__ == "__main__":
    sys.exit(main())
