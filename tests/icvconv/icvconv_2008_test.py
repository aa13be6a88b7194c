#!/usr/bin/env python3
"""icvconv with BIG5-HKSCS2008 on a text of every code the C library's
BIG5-HKSCS decodes (but the listed ones, where the 2004 answer stays), long
enough to cross the tool's buffers at every offset: it decodes as the C
library does, and encodes back to bytes the C library decodes to the same
text. The 2004 edition refuses the 68 additions.

Usage: icvconv_2008_test.py ICVCONV SOURCE_DIR
Exit status 77 (skipped) where the C library has no BIG5-HKSCS."""

import os
import subprocess
import sys

icvconv, src = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tools"))
from big5hk_sources import ALL_CODES, CLIB_CODESET, GenError, decode_clib  # noqa: E402

try:
    decoded = decode_clib(ALL_CODES)
except GenError as e:
    print("skipped:", e)
    sys.exit(77)
kept = set()
with open(os.path.join(src, "encodings", "big5hkscs", "BIG5-HKSCS2008_clib_differences.tsv")) as f:
    for line in f:
        field = line.split("\t")
        if field[0] == "decode" and len(field[1]) == 4:
            kept.add(int(field[1], 16))
codes = b"".join(bytes([c >> 8, c & 0xFF]) for c in sorted(decoded) if c not in kept)
# Three copies, each shifted by one more ASCII byte, so that a cut between
# reads falls inside a code somewhere.
text = b"".join(b"x" * k + codes for k in range(1, 4))


def run(cmd, data):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


fails = []
ours = run([icvconv, "-f", "BIG5-HKSCS2008", "-t", "UTF-8"], text)
peer = run(["iconv", "-f", CLIB_CODESET, "-t", "UTF-8"], text)
if ours.returncode != 0 or peer.returncode != 0 or ours.stdout != peer.stdout:
    fails.append("decoding: exit %d %r, %d bytes against the C library's %d"
                 % (ours.returncode, ours.stderr[:200], len(ours.stdout), len(peer.stdout)))
back = run([icvconv, "-f", "UTF-8", "-t", "BIG5-HKSCS:2008"], peer.stdout)
again = run(["iconv", "-f", CLIB_CODESET, "-t", "UTF-8"], back.stdout)
if back.returncode != 0 or again.stdout != peer.stdout:
    fails.append("encoding: exit %d %r" % (back.returncode, back.stderr[:200]))
for code in (b"\x87\x7a", b"\x87\xdf"):
    old = run([icvconv, "-f", "BIG5-HKSCS2004", "-t", "UTF-8"], code)
    if old.returncode == 0:
        fails.append("BIG5-HKSCS2004 decodes %s" % code.hex())
for line in fails:
    print(line)
sys.exit(1 if fails else 0)
