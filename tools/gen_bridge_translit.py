#!/usr/bin/env python3
"""Generate the gconv bridge's fallback transliterations: what the C library writes.

One file:

  gconv/bridge_translit_table.inc
      for every code point that the C library's BIG5-HKSCS has no code for
      and that its //TRANSLIT writes as some text other than "?" (under the
      locale LOCALE), that text as the C library's BIG5-HKSCS bytes, sorted
      by code point.  Under //TRANSLIT the bridge writes it where our
      transliteration library has nothing for the character, so that a
      program meeting us through iconv(3) gets what the C library's own
      BIG5-HKSCS would give it ("(C)" for U+00A9, " 1/4 " for U+00BC).

Data source, used as a black box: the C library's iconv program, fed every
code point from U+0000 to U+10FFFF (but the surrogates and the newline that
separates them), one a line, once without and once with //TRANSLIT; the
lines are compared one by one.

Regenerate with:
    python3 tools/gen_bridge_translit.py
"""

import argparse
import os
import subprocess
import sys

from big5hk_sources import CLIB_CODESET, GenError, header

REGEN_COMMAND = "python3 tools/gen_bridge_translit.py"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUTPUT = "bridge_translit_table.inc"
# The locale whose transliteration rules the C library applies (they are
# the LC_CTYPE locale's); the text of the table changes with it.
LOCALE = "C.UTF-8"
# The longest text the bridge's table record holds, in bytes (its text
# field, NUL included, is one more: gconv/bridge_translit.cpp).
TEXT_MAX = 15

LICENCE = ("// Licence: MIT (see LICENSE). Data derived by running, as a black box, "
           "the C library's iconv %s//TRANSLIT under %s." % (CLIB_CODESET, LOCALE))


def iconv_lines(args, data, count):
    env = dict(os.environ, LC_ALL=LOCALE)
    env.pop("GCONV_PATH", None)
    try:
        proc = subprocess.run(["iconv", "-c"] + args, input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, check=False)
    except FileNotFoundError:
        raise GenError("iconv not found (the C library's, package libc-bin)")
    lines = proc.stdout.split(b"\n")
    # iconv -c exits 1 when it left anything out; the line count tells
    # whether every line came through.
    if proc.returncode not in (0, 1) or len(lines) != count + 1 or lines[-1] != b"":
        raise GenError("iconv %s: status %d, %d lines for %d code points: %s"
                       % (" ".join(args), proc.returncode, len(lines) - 1, count,
                          proc.stderr.decode(errors="replace")[:200]))
    return lines[:-1]


def build():
    cps = [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF and c != 0x0A]
    data = "".join(chr(c) + "\n" for c in cps).encode("utf-8")
    plain = iconv_lines(["-f", "UTF-8", "-t", CLIB_CODESET], data, len(cps))
    translit = iconv_lines(["-f", "UTF-8", "-t", CLIB_CODESET + "//TRANSLIT"], data, len(cps))
    table = {}
    for cp, direct, text in zip(cps, plain, translit):
        if direct != b"":
            if text != direct:
                raise GenError("U+%04X has a code, %s, but //TRANSLIT writes %s"
                               % (cp, direct.hex(), text.hex()))
            continue
        if text in (b"", b"?"):
            continue
        if len(text) > TEXT_MAX:
            raise GenError("U+%04X: %d bytes of text, more than %d" % (cp, len(text), TEXT_MAX))
        table[cp] = text
    # The facts the bridge's comments and tests stand on.
    for cp, text in ((0xA9, b"(C)"), (0xAE, b"(R)"), (0xBC, b" 1/4 "), (0x2122, b"(TM)")):
        if table.get(cp) != text:
            raise GenError("U+%04X gives %r, not %r: is the locale %s there?"
                           % (cp, table.get(cp), text, LOCALE))
    return table


def render(table):
    out = header("gen_bridge_translit.py", REGEN_COMMAND, LICENCE,
                 "Code point and the C library's BIG5-HKSCS bytes of its //TRANSLIT text,",
                 "%d entries sorted by code point." % len(table))
    for cp in sorted(table):
        text = "".join(chr(b) if 0x20 <= b < 0x7F and b not in b'"\\?' else "\\%03o" % b
                       for b in table[cp])
        out += '{0x%05Xu, "%s"},\n' % (cp, text)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--outdir", default=os.path.join(ROOT, "gconv"),
                    help="directory to write the file into (default: gconv/)")
    ap.add_argument("-q", "--quiet", action="store_true", help="no summary on standard error")
    args = ap.parse_args()
    try:
        table = build()
    except GenError as e:
        print("gen_bridge_translit: " + str(e), file=sys.stderr)
        return 1
    with open(os.path.join(args.outdir, OUTPUT), "w", encoding="ascii", newline="\n") as f:
        f.write(render(table))
    if not args.quiet:
        print("gen_bridge_translit: %d code points with a text" % len(table), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
