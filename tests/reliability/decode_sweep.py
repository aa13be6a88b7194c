#!/usr/bin/env python3
"""Every one- and two-byte input through a decoding module, against Python.

decode_dump (built beside the tests) converts every single byte and every
two-byte sequence through the module and prints what came out, token by
token: code points, illegal input with its length, an incomplete tail.
This script derives the same tokens from Python's big5hkscs codec (as a
black box) and compares. Every input where the two differ must be listed,
with its reason, in decode-deliberate-differences.tsv, and the list must hold
nothing else.

  decode_sweep.py --dump EXE --module PATH --out ucs4|utf8 [--list TSV]
  decode_sweep.py ... --write-list   (rewrites the list, a reason for each
                     difference from the known causes; fails on one that no
                     cause explains)
"""
import argparse
import codecs
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = """\
# Inputs where decoding BIG5-HKSCS2004 differs from Python's big5hkscs codec,
# every single byte and every two-byte sequence. Checked by decode_sweep.py
# (test reliability.decode_python_sweep_*): the list must name every difference and
# nothing else. Rewrite it with
#   python3 tests/reliability/decode_sweep.py --dump build/tests/reliability/decode_dump \\
#     --module "build/lib/iconv/BIG5-HKSCS2004%UCS-4BE.so" --out ucs4 --write-list
# and review the change. Tokens: U+XXXX a code point, E<n> illegal input of
# n bytes, V<n> an incomplete character of n bytes at the end.
# Columns: input bytes, our tokens, Python's tokens, reason.
"""

TRAIL = set(range(0x40, 0x7F)) | set(range(0xA1, 0xFF))


def python_tokens(data):
    errors = []

    def record(e):
        kind = "V" if "incomplete" in e.reason else "E"
        errors.append((e.start, "%s%d" % (kind, e.end - e.start)))
        return ("\uFFFF" * 0 + "\x00ERR\x00", e.end)

    codecs.register_error("icv_record", record)
    text = data.decode("big5hkscs", "icv_record")
    toks = []
    for part in text.split("\x00ERR\x00"):
        toks += ["U+%04X" % ord(c) for c in part]
        if errors:
            toks.append(errors.pop(0)[1])
    return toks


def reason(data, ours, theirs):
    if len(data) == 2 and data[0] in range(0x81, 0xFF) and data[1] in TRAIL and ours == ["E2"]:
        return "well-formed pair the edition does not assign: illegal input of both bytes; the peer reads the trail byte again"
    if data[-1] in (0x80, 0xFF) and ours[-1] == "E1" and theirs[-1] == "V1" and ours[:-1] == theirs[:-1]:
        return "80 and FF are never lead bytes: illegal input of one byte; the peer reports them as an incomplete character at the end"
    return "UNEXPLAINED"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True)
    ap.add_argument("--module", required=True)
    ap.add_argument("--out", choices=["ucs4", "utf8"], required=True)
    ap.add_argument("--list", default=os.path.join(HERE, "decode-deliberate-differences.tsv"))
    ap.add_argument("--write-list", action="store_true")
    args = ap.parse_args()
    proc = subprocess.run([args.dump, args.module, args.out], stdout=subprocess.PIPE, check=False)
    if proc.returncode != 0:
        print("decode_dump failed (status %d)" % proc.returncode, file=sys.stderr)
        return 1
    lines = proc.stdout.decode("ascii").splitlines()
    if len(lines) != 256 + 65536:
        print("decode_dump printed %d lines" % len(lines), file=sys.stderr)
        return 1
    found = []
    for line in lines:
        fields = line.split()
        data = bytes.fromhex(fields[0])
        ours = fields[1:]
        theirs = python_tokens(data)
        if ours != theirs:
            found.append((fields[0], " ".join(ours), " ".join(theirs), reason(data, ours, theirs)))
    rows = ["\t".join(f) for f in found]
    if args.write_list:
        with open(args.list, "w", encoding="ascii", newline="\n") as f:
            f.write(HEADER + "".join(r + "\n" for r in rows))
        bad = [r for r in rows if r.endswith("UNEXPLAINED")]
        print("%d differences written, %d unexplained" % (len(rows), len(bad)))
        return 1 if bad else 0
    with open(args.list, encoding="ascii") as f:
        listed = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    missing = sorted(set(rows) - set(listed))
    extra = sorted(set(listed) - set(rows))
    for r in missing[:20]:
        print("not listed: " + r)
    for r in extra[:20]:
        print("listed, but no such difference: " + r)
    agree = len(lines) - len(rows)
    print("%d inputs: %d as Python decodes them, %d listed differences; %d unlisted, %d stale"
          % (len(lines), agree, len(rows), len(missing), len(extra)))
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
