#!/usr/bin/env python3
"""icvconv on a Unicode 3.0-era text, made by uconv -f ibm-5471 from
Big5-HKSCS bytes (every two-byte code ibm-5471 decodes to a private-use code
point, or to the code point Python's big5hkscs gives and that the 2004
edition writes back to the same code: not the duplicates), three times at shifted offsets so
that reads cut characters everywhere:

  - --unicode30-pua -t BIG5-HKSCS2004 (and 2008, 2001) gives the original
    bytes; without it the first private-use character the 2004 edition
    does not know stops the run, as before;
  - --unicode30-pua -f BIG5-HKSCS2004 gives the era's text back, and without
    it Python's decoding;
  - --unicode30-to-standard turns the era's text into Python's decoding of the same
    bytes, says how many it replaced, and leaves everything else as it was
    (invalid UTF-8, other private use, a cut sequence at the end).

Usage: icvconv_legacy_pua_test.py ICVCONV SOURCE_DIR"""

import os
import re
import subprocess
import sys

icvconv, src = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "tools"))
from big5hk_sources import ALL_CODES, ICU_CONVERTER, decode_icu, decode_python  # noqa: E402



def run(cmd, data):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


py = decode_python(ALL_CODES)
icu = decode_icu(ALL_CODES)
candidates = [c for c in ALL_CODES if c in py and c in icu and len(icu[c]) == 1
              and (0xE000 <= ord(icu[c]) <= 0xF8FF or icu[c] == py[c])]
# Those the 2004 edition writes back to the same code (not the duplicates).
back = run([icvconv, "-f", "UTF-8", "-t", "BIG5-HKSCS2004"],
           "".join(py[c] for c in candidates).encode()).stdout
codes = [bytes([c >> 8, c & 0xFF]) for i, c in enumerate(candidates)
         if back[2 * i:2 * i + 2] == bytes([c >> 8, c & 0xFF])]
pua_count = sum(1 for c in codes if 0xE000 <= ord(icu[c[0] << 8 | c[1]]) <= 0xF8FF)
lines = b"\n".join(b"".join(codes[i:i + 50]) for i in range(0, len(codes), 50))
original = b"".join(b"x" * k + lines for k in range(1, 4))

era = run(["uconv", "-f", ICU_CONVERTER, "-t", "UTF-8"], original).stdout
standard = original.decode("big5hkscs").encode("utf-8")
fails = []
if pua_count != 1686 or era == standard:
    fails.append("the era's text has %d private-use characters" % pua_count)

for edition in ("BIG5-HKSCS2004", "BIG5-HKSCS2008", "BIG5-HKSCS2001"):
    for size in ("65536", "7"):
        r = run([icvconv, "--unicode30-pua", "--buffer-size", size, "-f", "UTF-8", "-t", edition], era)
        if r.returncode != 0 or r.stdout != original:
            fails.append("--unicode30-pua to %s (reads of %s): exit %d, %r" % (edition, size, r.returncode,
                                                                            r.stderr[:200]))
r = run([icvconv, "-f", "UTF-8", "-t", "BIG5-HKSCS2004"], era)
if r.returncode == 0 or b"has no counterpart" not in r.stderr:
    fails.append("without --unicode30-pua the era's text converts: %r" % r.stderr[:200])
# From UTF-16: the C library decodes it, the module reads the private use.
era16 = run(["iconv", "-f", "UTF-8", "-t", "UTF-16BE"], era).stdout
r = run([icvconv, "--unicode30-pua", "-f", "UTF-16BE", "-t", "BIG5-HKSCS2004"], era16)
if r.returncode != 0 or r.stdout != original:
    fails.append("--unicode30-pua from UTF-16BE: exit %d, %r" % (r.returncode, r.stderr[:200]))

for size in ("65536", "5"):
    r = run([icvconv, "--unicode30-pua", "--buffer-size", size, "-f", "BIG5-HKSCS2004", "-t", "UTF-8"],
            original)
    if r.returncode != 0 or r.stdout != era:
        fails.append("--unicode30-pua from BIG5-HKSCS2004 (reads of %s): exit %d" % (size, r.returncode))
r = run([icvconv, "-f", "BIG5-HKSCS2004", "-t", "UTF-8"], original)
if r.returncode != 0 or r.stdout != standard:
    fails.append("decoding without --unicode30-pua is not Python's")

for size in ("65536", "2"):
    r = run([icvconv, "--unicode30-to-standard", "--buffer-size", size], era)
    m = re.search(rb"(\d+) private-use code points? of Unicode 3.0-era text replaced", r.stderr)
    if r.returncode != 0 or r.stdout != standard or not m or int(m.group(1)) != 3 * 1686:
        fails.append("--unicode30-to-standard (reads of %s): exit %d, %d bytes, %r"
                     % (size, r.returncode, len(r.stdout), r.stderr[:200]))
# Nothing else changes: private use outside the 1,686 (U+E005, which
# ibm-5471 takes one way only, and U+F8FF), invalid UTF-8, one of the 1,686
# cut by the end of the text.
head = "\ue005a".encode() + b"\xff\xee\x80" + "\uf8ff".encode()
r = run([icvconv, "--unicode30-to-standard", "-f", "utf8", "-s"], head + era[:300] + b"\xef\x8c")
part = run([icvconv, "--unicode30-to-standard", "-s"], era[:300]).stdout
if r.returncode != 0 or r.stdout != head + part + b"\xef\x8c" or r.stderr != b"":
    fails.append("--unicode30-to-standard changed other bytes: %r, %r" % (r.stdout[:40], r.stderr[:100]))
if not standard.startswith(part.rstrip(b"\n")[:100]):
    fails.append("--unicode30-to-standard of the text's start is not Python's decoding")
r = run([icvconv, "--unicode30-to-standard", "-t", "UTF-16"], era)
if r.returncode != 64:
    fails.append("--unicode30-to-standard -t UTF-16: exit %d" % r.returncode)
# -l names the 2001 edition's modules and the option.
listing = run([icvconv, "-l"], b"").stdout
for want in (b"BIG5-HKSCS2001 -> UTF-8\n", b"UTF-8 -> BIG5-HKSCS2001\n", b"--unicode30-pua: "):
    if want not in listing:
        fails.append("-l does not name %r" % want)
for line in fails:
    print(line)
sys.exit(1 if fails else 0)
