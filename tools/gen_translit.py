#!/usr/bin/env python3
"""Generate the tables of the transliteration library cjkv_translit.so.1.

The library offers, for a code point that the Big5-HKSCS table lacks, the
nearest sequence of code points that the table has.  Four tables, searched
in this order of preference:

  1. same_code    the same Big5 code under another Unicode value: what
                  Python's cp950 and big5hkscs codecs decode a Big5 code to,
                  where the table lacks that value but has another one for
                  the same code;
  2. compat       the compatibility decomposition (NFKC of the character);
  3. traditional  Unihan variants of ideographs: kTraditionalVariant, then
                  kCompatibilityVariant, kZVariant, kSemanticVariant; among
                  several variants the table has, the most frequent one
                  (Unihan kFrequency), then the first listed;
  4. marks        the canonical decomposition with combining marks removed,
                  a short hand-made table of punctuation and stroked letters,
                  and invisible characters (standalone combining marks,
                  variation selectors, zero-width characters) left out.

A result must consist of code points the table has (or ASCII) and have at
most 11 of them.  A code point appears in one table only: the first that
gives it a result.

Usage:
  tools/gen_translit.py [--table encodings/big5hkscs/BIG5-HKSCS2004_table.inc]
                        [--ucd /usr/share/unicode] [--out translit/translit_tables.inc]

Without the table file the script falls back to Python's big5hkscs codec as
an approximation of the table (and says so).  The coverage figures are
printed on standard output.
"""

import argparse
import bz2
import codecs
import itertools
import os
import re
import sys

MAX_UNITS = 11

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# --------------------------------------------------------------------------
# The module's table

def load_table(path):
    """Code points of the table -> Big5 code, parsed from the generated .inc."""
    table = {}
    line_re = re.compile(r'\{\s*0x([0-9A-Fa-f]+)u?\s*,\s*0x([0-9A-Fa-f]+)u?\s*\}')
    with open(path, encoding='ascii') as f:
        for line in f:
            m = line_re.search(line)
            if m:
                table[int(m.group(1), 16)] = int(m.group(2), 16)
    if not table:
        sys.exit(f'{path}: no table entries found')
    return table


def approximate_table():
    """Stand-in for the table while the .inc does not exist yet."""
    table = {}
    for cp in range(0x80, 0x110000):
        if 0xD800 <= cp < 0xE000:
            continue
        try:
            b = chr(cp).encode('big5hkscs')
        except UnicodeEncodeError:
            continue
        if len(b) == 2:
            table[cp] = b[0] << 8 | b[1]
    return table


# --------------------------------------------------------------------------
# Unicode character data

class Ucd:
    def __init__(self, ucd_dir):
        self.gc = {}          # code point -> general category
        self.ccc = {}         # code point -> canonical combining class (nonzero only)
        self.decomp = {}      # code point -> (is_compat, [code points])
        self.ranges = []      # (first, last, gc) of ranges given by First/Last lines
        self._read_unicode_data(os.path.join(ucd_dir, 'UnicodeData.txt'))
        self.exclusions = self._read_exclusions(os.path.join(ucd_dir, 'CompositionExclusions.txt'))
        self._build_composition()
        self.unihan = self._read_unihan(ucd_dir)
        self.frequency = self._read_frequency(ucd_dir)
        self.ideographs = self._read_property(os.path.join(ucd_dir, 'PropList.txt'), 'Ideographic')

    def _read_unicode_data(self, path):
        first = None
        with open(path, encoding='utf-8') as f:
            for line in f:
                fields = line.rstrip('\n').split(';')
                cp = int(fields[0], 16)
                name, gc, ccc, dec = fields[1], fields[2], int(fields[3]), fields[5]
                if name.endswith(', First>'):
                    first = cp
                    continue
                if name.endswith(', Last>'):
                    self.ranges.append((first, cp, gc))
                    continue
                self.gc[cp] = gc
                if ccc:
                    self.ccc[cp] = ccc
                if dec:
                    parts = dec.split()
                    compat = parts[0].startswith('<')
                    if compat:
                        parts = parts[1:]
                    self.decomp[cp] = (compat, [int(p, 16) for p in parts])

    @staticmethod
    def _read_exclusions(path):
        ex = set()
        with open(path, encoding='utf-8') as f:
            for line in f:
                line = line.split('#')[0].strip()
                if line:
                    ex.add(int(line, 16))
        return ex

    @staticmethod
    def _read_property(path, prop):
        cps = set()
        with open(path, encoding='utf-8') as f:
            for line in f:
                line = line.split('#')[0].strip()
                if not line:
                    continue
                rng, name = [x.strip() for x in line.split(';')]
                if name != prop:
                    continue
                a, _, b = rng.partition('..')
                cps.update(range(int(a, 16), int(b or a, 16) + 1))
        return cps

    @staticmethod
    def _read_unihan_file(ucd_dir, name):
        for n in (name, name + '.bz2'):
            p = os.path.join(ucd_dir, n)
            if os.path.exists(p):
                opener = bz2.open if n.endswith('.bz2') else open
                with opener(p, 'rt', encoding='utf-8') as f:
                    return f.read()
        sys.exit(f'{ucd_dir}: no {name}(.bz2)')

    def _read_frequency(self, ucd_dir):
        """kFrequency: 1 (most used) to 5, from traditional-Chinese text."""
        freq = {}
        for line in self._read_unihan_file(ucd_dir, 'Unihan_DictionaryLikeData.txt').splitlines():
            if line.startswith('U+') and '\tkFrequency\t' in line:
                cp, _, value = line.split('\t')
                freq[int(cp[2:], 16)] = int(value)
        return freq

    def _read_unihan(self, ucd_dir):
        text = self._read_unihan_file(ucd_dir, 'Unihan_Variants.txt')
        variants = {}
        for line in text.splitlines():
            if not line.startswith('U+'):
                continue
            cp, field, value = line.split('\t', 2)
            # Values are space-separated U+XXXX, optionally followed by
            # "<source,source" annotations.
            vs = [int(v.split('<')[0][2:], 16) for v in value.split()]
            variants.setdefault(int(cp[2:], 16), {})[field] = vs
        return variants

    def category(self, cp):
        gc = self.gc.get(cp)
        if gc is not None:
            return gc
        for first, last, rgc in self.ranges:
            if first <= cp <= last:
                return rgc
        return 'Cn'

    def is_mark(self, cp):
        return self.category(cp).startswith('M')

    # Normalisation, with the algorithmic Hangul syllables.
    S_BASE, L_BASE, V_BASE, T_BASE = 0xAC00, 0x1100, 0x1161, 0x11A7
    L_COUNT, V_COUNT, T_COUNT = 19, 21, 28
    S_COUNT = L_COUNT * V_COUNT * T_COUNT

    def _decompose(self, cp, compat, out):
        s = cp - self.S_BASE
        if 0 <= s < self.S_COUNT:
            out.append(self.L_BASE + s // (self.V_COUNT * self.T_COUNT))
            out.append(self.V_BASE + s % (self.V_COUNT * self.T_COUNT) // self.T_COUNT)
            if s % self.T_COUNT:
                out.append(self.T_BASE + s % self.T_COUNT)
            return
        d = self.decomp.get(cp)
        if d and (compat or not d[0]):
            for c in d[1]:
                self._decompose(c, compat, out)
        else:
            out.append(cp)

    def decompose(self, seq, compat):
        out = []
        for cp in seq:
            self._decompose(cp, compat, out)
        # Canonical ordering: stable sort of each run of non-starters.
        i = 0
        while i < len(out):
            if self.ccc.get(out[i], 0) == 0:
                i += 1
                continue
            j = i
            while j < len(out) and self.ccc.get(out[j], 0) != 0:
                j += 1
            out[i:j] = sorted(out[i:j], key=lambda c: self.ccc[c])
            i = j
        return out

    def _build_composition(self):
        self.compose_pairs = {}
        for cp, (compat, parts) in self.decomp.items():
            if compat or len(parts) != 2 or cp in self.exclusions:
                continue
            if self.ccc.get(cp, 0) or self.ccc.get(parts[0], 0):
                continue
            self.compose_pairs[(parts[0], parts[1])] = cp

    def compose(self, seq):
        """Canonical composition of a canonically ordered sequence."""
        if not seq:
            return []
        out = [seq[0]]
        starter = 0 if self.ccc.get(seq[0], 0) == 0 else None
        last_ccc = 0
        for c in seq[1:]:
            cc = self.ccc.get(c, 0)
            if starter is not None:
                adjacent = len(out) - 1 == starter
                if adjacent or (last_ccc != 0 and last_ccc < cc):
                    comp = self._hangul_pair(out[starter], c) if adjacent else None
                    if comp is None:
                        comp = self.compose_pairs.get((out[starter], c))
                    if comp is not None:
                        out[starter] = comp
                        continue
            if cc == 0:
                starter = len(out)
            out.append(c)
            last_ccc = cc
        return out

    def _hangul_pair(self, a, b):
        if 0 <= a - self.L_BASE < self.L_COUNT and 0 <= b - self.V_BASE < self.V_COUNT:
            return self.S_BASE + ((a - self.L_BASE) * self.V_COUNT + b - self.V_BASE) * self.T_COUNT
        s = a - self.S_BASE
        if 0 <= s < self.S_COUNT and s % self.T_COUNT == 0 and 0 < b - self.T_BASE < self.T_COUNT:
            return a + b - self.T_BASE
        return None

    def nfkc(self, seq):
        return self.compose(self.decompose(seq, True))

    def nfd(self, seq):
        return self.decompose(seq, False)

    def nfc(self, seq):
        return self.compose(self.decompose(seq, False))


# --------------------------------------------------------------------------
# Hand-made table: typographic punctuation and stroked letters, each with
# candidates in order of preference; the first whose code points the table
# all has is taken.

def u(s):
    return [ord(c) for c in s]


PUNCTUATION = {
    0x2010: ['\u2010', '-'],                # hyphen
    0x2011: ['-'],                          # non-breaking hyphen
    0x2012: ['\u2013', '-'],                # figure dash
    0x2013: ['\u2013', '-'],                # en dash
    0x2014: ['\u2014', '\u2015', '--'],     # em dash
    0x2015: ['\u2015', '\u2014', '--'],     # horizontal bar
    0x2016: ['\u2225', '||'],               # double vertical line
    0x2017: ['_'],                          # double low line
    0x2018: ['\u2018', "'"],
    0x2019: ['\u2019', "'"],
    0x201A: [','],                          # single low-9 quotation mark
    0x201B: ['\u2018', "'"],
    0x201C: ['\u201C', '"'],
    0x201D: ['\u201D', '"'],
    0x201E: ['\u201C', '"'],                # double low-9 quotation mark
    0x201F: ['\u201C', '"'],
    0x2022: ['\u2027', '\u00B7', '*'],      # bullet
    0x2023: ['\u25B8', '>'],                # triangular bullet
    0x2024: ['.'],
    0x2025: ['\u2025', '..'],
    0x2026: ['\u2026', '...'],
    0x2027: ['\u2027', '\u00B7'],
    0x2030: ['\u2030', '%.'],               # per mille
    0x2039: ['\u3008', '<'],                # single angle quotation marks
    0x203A: ['\u3009', '>'],
    0x203B: ['\u203B', '*'],
    0x203E: ['\uFFE3', '\u00AF', '~'],      # overline
    0x2043: ['-'],                          # hyphen bullet
    0x2212: ['\u2212', '\uFF0D', '-'],      # minus sign
    0x2E3A: ['\u2014\u2014', '----'],       # two-em dash
    0x2E3B: ['\u2014\u2014\u2014', '------'],
    0x00AB: ['\u300A', '<<'],               # guillemets
    0x00BB: ['\u300B', '>>'],
    0x301D: ['\u201C', '"'],                # double prime quotation marks
    0x301E: ['\u201D', '"'],
    0x301F: ['\u201D', '"'],
    0x30FB: ['\u2027', '\u00B7'],           # katakana middle dot
    0xFF65: ['\u2027', '\u00B7'],
    0xFFE3: ['\u203E', '\u00AF', '~'],      # fullwidth macron
    0x02CD: ['_'],                          # modifier letter low macron
    0x2574: ['\u2500', '\u2574', '-'],      # box drawings light left
    0x20AC: ['EUR'],                        # euro sign
    0x00D8: ['O'], 0x00F8: ['o'],           # letters with a stroke
    0x0110: ['D'], 0x0111: ['d'],
    0x0126: ['H'], 0x0127: ['h'],
    0x0141: ['L'], 0x0142: ['l'],
    0x0166: ['T'], 0x0167: ['t'],
    0x0180: ['b'], 0x0197: ['I'], 0x0268: ['i'],
    0x00DF: ['\u00DF', 'ss'],               # sharp s
    0x1E9E: ['SS'],
    0x00C6: ['\u00C6', 'AE'], 0x00E6: ['\u00E6', 'ae'],
    0x0152: ['\u0152', 'OE'], 0x0153: ['\u0153', 'oe'],
}

# Characters without a visible form of their own: the transliteration leaves
# them out, so that e.g. a decomposed "e" + U+0301 still gives "e".
DROP_RANGES = [
    (0x00AD, 0x00AD),   # soft hyphen
    (0x200B, 0x200D),   # zero width space, non-joiner, joiner
    (0x2060, 0x2060),   # word joiner
    (0xFE00, 0xFE0F),   # variation selectors
    (0xE0100, 0xE01EF),
]
COMBINING_BLOCKS = [(0x0300, 0x036F), (0x1AB0, 0x1AFF), (0x1DC0, 0x1DFF),
                    (0x20D0, 0x20FF), (0xFE20, 0xFE2F)]


# --------------------------------------------------------------------------

def hkscs_decoders():
    """Big5 code -> decoded code point, for each black-box decoder."""
    result = []
    for name in ('cp950', 'big5hkscs'):
        dec = {}
        for lead in range(0x81, 0xFF):
            for trail in itertools.chain(range(0x40, 0x7F), range(0xA1, 0xFF)):
                try:
                    s = bytes([lead, trail]).decode(name)
                except UnicodeDecodeError:
                    continue
                if len(s) == 1:     # sequences (Ê̄ and the like) are no single value
                    dec[lead << 8 | trail] = ord(s)
        result.append((name, dec))
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--table', default=os.path.join(ROOT, 'encodings', 'big5hkscs', 'BIG5-HKSCS2004_table.inc'))
    ap.add_argument('--ucd', default='/usr/share/unicode')
    ap.add_argument('--out', default=os.path.join(ROOT, 'translit', 'translit_tables.inc'))
    args = ap.parse_args()

    if os.path.exists(args.table):
        table = load_table(args.table)
        table_src = os.path.relpath(args.table, ROOT)
    else:
        print(f'warning: {args.table} is missing; using Python\'s big5hkscs codec '
              'as an approximation of the table', file=sys.stderr)
        table = approximate_table()
        table_src = "Python's big5hkscs codec (approximation)"
    ucd = Ucd(args.ucd)

    def in_table(cp):
        return cp < 0x80 or cp in table

    # Code points the table lacks, among the assigned ones (surrogates,
    # private use and noncharacters are not counted).
    lacking = [cp for cp in range(0x80, 0x110000)
               if cp not in table and ucd.category(cp) not in ('Cn', 'Cs', 'Co')]
    lacking_set = set(lacking)

    # Big5 code -> code points of the table, preferring a code point outside
    # the private use area, then the lowest.
    by_code = {}
    for cp, code in table.items():
        by_code.setdefault(code, []).append(cp)
    for code in by_code:
        by_code[code].sort(key=lambda c: (0xE000 <= c <= 0xF8FF or c >= 0xF0000, c))

    # 1. Same Big5 code, other Unicode value.
    same_code = {}
    same_code_domain = set()
    for name, dec in hkscs_decoders():
        for code, cp in sorted(dec.items()):
            if in_table(cp):
                continue
            same_code_domain.add(cp)
            if code in by_code and cp not in same_code:
                same_code[cp] = [by_code[code][0]]

    def resolve_with(maps, seq):
        """seq with each code point the table lacks replaced through maps; None if impossible."""
        out = []
        for cp in seq:
            if in_table(cp):
                out.append(cp)
                continue
            for m in maps:
                if cp in m:
                    out.extend(m[cp])
                    break
            else:
                return None
        return out if len(out) <= MAX_UNITS else None

    # 3. Unihan variants of ideographs.
    traditional = {}
    trad_field = {}
    trad_domain = set()
    fields = ['kTraditionalVariant', 'kCompatibilityVariant', 'kZVariant', 'kSemanticVariant']
    for cp in sorted(ucd.unihan):
        if in_table(cp):
            continue
        trad_domain.add(cp)
        vars_ = ucd.unihan[cp]
        for field in fields:
            cands = [v for v in vars_.get(field, []) if v != cp]
            # Among several, the most frequent in use wins, then the first
            # listed: 当 is 當 far more often than 噹.
            cands.sort(key=lambda v: ucd.frequency.get(v, 6))
            pick = next((v for v in cands if in_table(v)), None)
            if pick is None:
                pick = next((v for v in cands if v in same_code), None)
            if pick is not None:
                traditional[cp] = resolve_with([same_code], [pick])
                trad_field[cp] = field
                break
    trad_domain.update(cp for cp in ucd.ideographs if not in_table(cp))

    # 4. Letters with marks, punctuation, invisible characters.
    marks = {}
    marks_kind = {}
    marks_domain = set()
    for cp in lacking:
        d = ucd.nfd([cp])
        if len(d) < 2 or not any(ucd.is_mark(c) for c in d[1:]):
            continue
        marks_domain.add(cp)
        base = [c for c in d if not ucd.is_mark(c)]
        mk = [c for c in d if ucd.is_mark(c)]
        if not base:
            continue
        found = None
        # Keep as many marks as the table allows: every subset, largest first.
        for k in range(len(mk) - 1, -1, -1):
            for keep in itertools.combinations(mk, k):
                r = resolve_with([same_code], ucd.nfc(base + list(keep)))
                if r is not None:
                    found = r
                    break
            if found is not None:
                break
        if found is not None:
            marks[cp] = found
            marks_kind[cp] = 'letters with marks'
    for cp, cands in PUNCTUATION.items():
        if in_table(cp):
            continue
        marks_domain.add(cp)
        for c in cands:
            r = resolve_with([same_code], u(c))
            if r is not None and r != [cp]:
                marks[cp] = r
                marks_kind[cp] = 'hand-made table'
                break
    drop = set()
    for first, last in DROP_RANGES:
        drop.update(range(first, last + 1))
    for first, last in COMBINING_BLOCKS:
        drop.update(c for c in range(first, last + 1) if ucd.category(c) == 'Mn')
    for cp in sorted(drop):
        if not in_table(cp) and ucd.category(cp) != 'Cn':
            marks_domain.add(cp)
            if cp not in marks:
                marks[cp] = []
                marks_kind[cp] = 'left out'

    # 2. Compatibility decomposition; its code points may go through the
    # other categories' single-character results.
    compat = {}
    compat_domain = set()
    for cp in lacking:
        k = ucd.nfkc([cp])
        if k == [cp]:
            continue
        compat_domain.add(cp)
        r = resolve_with([same_code, traditional, marks], k)
        if r:
            compat[cp] = r

    # Each code point goes to the first category that has a result for it.
    order = [('same_code', same_code, same_code_domain, 'same Big5 code, other Unicode value'),
             ('compat', compat, compat_domain, 'compatibility and width variants'),
             ('traditional', traditional, trad_domain, 'simplified to traditional (Unihan variants)'),
             ('marks', marks, marks_domain, 'letters with marks, punctuation, invisible characters')]
    taken = set()
    final = []
    for name, m, domain, title in order:
        chosen = {}
        for cp in sorted(m):
            if cp in taken or in_table(cp):
                continue
            seq = m[cp]
            assert len(seq) <= MAX_UNITS and all(in_table(c) for c in seq), hex(cp)
            chosen[cp] = seq
            taken.add(cp)
        final.append((name, chosen, m, domain, title))

    # Coverage report.
    print(f'table: {table_src}: {len(table)} code points')
    print(f'assigned code points (Unicode data in {args.ucd}) the table lacks: {len(lacking)}')
    print(f'{"category":<14} {"convertible":>11} {"own result":>10} {"table lacks":>11}  description')
    for name, chosen, m, domain, title in final:
        own = sum(1 for cp in m if not in_table(cp))
        lacks = len([cp for cp in domain if not in_table(cp)])
        print(f'{name:<14} {len(chosen):>11} {own:>10} {lacks:>11}  {title}')
    total = sum(len(c) for _, c, _, _, _ in final)
    covered_assigned = len(taken & lacking_set)
    print(f'{"total":<14} {total:>11} {"":>10} {len(lacking):>11}  '
          f'({covered_assigned} of the assigned code points the table lacks)')
    trad_chosen = final[2][1]
    print('traditional by Unihan field: ' + ', '.join(
        f'{f} {sum(1 for cp in trad_chosen if trad_field[cp] == f)}' for f in fields))
    marks_chosen = final[3][1]
    print('marks by kind: ' + ', '.join(
        f'{k} {sum(1 for cp in marks_chosen if marks_kind[cp] == k)}'
        for k in ('letters with marks', 'hand-made table', 'left out')))
    tv = sum(1 for cp, f in ucd.unihan.items()
             if not in_table(cp) and any(in_table(v) for v in f.get('kTraditionalVariant', [])))
    print(f'ideographs the table lacks whose kTraditionalVariant the table has: {tv}')

    write_tables(args.out, final, table_src, args.ucd)


def write_tables(path, final, table_src, ucd_dir):
    pool = []
    pool_index = {}

    def intern(seq):
        key = tuple(seq)
        if key not in pool_index:
            pool_index[key] = len(pool)
            pool.extend(seq)
        return pool_index[key]

    lines = ['// Generated by tools/gen_translit.py; do not edit.',
             f'// Table: {table_src}; Unicode data: {ucd_dir} and Python\'s cp950 and',
             '// big5hkscs codecs.  Regenerate with: python3 tools/gen_translit.py',
             '// Licence: MIT (see LICENSE). Derived from the Unicode Character Database and',
             '// Unihan (Unicode License v3) and, run as black boxes, Python\'s cp950 and',
             '// big5hkscs codecs.',
             '//',
             '// Each entry: code point, then (offset in translit_pool << 4) | length.',
             '']
    bodies = []
    for name, chosen, _, _, title in final:
        body = [f'// {title}', f'static const translit_entry translit_{name}[] = {{']
        for cp in sorted(chosen):
            seq = chosen[cp]
            off = intern(seq) if seq else 0
            body.append(f'    {{0x{cp:06X}u, 0x{off << 4 | len(seq):X}u}},')
        body.append('};')
        body.append('')
        bodies.append('\n'.join(body))
    assert len(pool) < (1 << 28)
    lines.append(f'static const unsigned translit_pool[{max(len(pool), 1)}] = {{')
    for i in range(0, len(pool), 8):
        lines.append('    ' + ' '.join(f'0x{c:04X}u,' for c in pool[i:i + 8]))
    if not pool:
        lines.append('    0u,')
    lines.append('};')
    lines.append('')
    with open(path, 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n' + '\n'.join(bodies))
    print(f'wrote {os.path.relpath(path, ROOT)}: {sum(len(c) for _, c, _, _, _ in final)} entries, '
          f'{len(pool)} pool values')


if __name__ == '__main__':
    main()
