#!/usr/bin/env python3
"""Differential checks of the module against peer converters.

Peers, used as black boxes:
  python  Python's big5hkscs codec
  glibc   the C library's iconv, iconv_open("BIG5-HKSCS", "UCS-4BE")

For every code point from U+0000 to U+10FFFF (surrogates excepted) the
script compares what our table gives with what each peer gives for that code
point alone. Every difference must be listed, with its reason, in
deliberate-differences.tsv, and the list must hold nothing else. Then large
random texts over the code points where a peer and our table agree are
converted by the module and by the peer, and the bytes must be identical.

  peer_diff.py --module PATH [--list TSV] [--texts N] [--chars N] [--seed N]
  peer_diff.py --module PATH --write-list   (rewrites the list from the
               differences found, with the cause that fits each; fails on a
               difference that no known cause explains)
"""
import argparse
import ctypes
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TAB_LEN = 18264
ALL_CODE_POINTS = [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]


class Iconv:
    """ctypes binding of iconv(3), used by the module and by glibc alike."""

    def __init__(self, fn_iconv):
        self.fn = fn_iconv
        self.fn.restype = ctypes.c_size_t
        self.fn.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                            ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]

    def convert(self, cd, data, room):
        """One call over data, then a flush. Returns (ok, output bytes)."""
        inb = ctypes.create_string_buffer(data, len(data))
        out = ctypes.create_string_buffer(room)
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(out))
        ol = ctypes.c_size_t(room)
        r = self.fn(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol))
        ok = r != ctypes.c_size_t(-1).value and il.value == 0
        self.fn(cd, None, None, ctypes.byref(op), ctypes.byref(ol))
        return ok, out.raw[:room - ol.value]


class Module:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib._icv_open.restype = ctypes.c_void_p
        self.lib._icv_open.argtypes = [ctypes.c_char_p]
        self.lib._icv_close.argtypes = [ctypes.c_void_p]
        self.iconv = Iconv(self.lib._icv_iconv)
        entry = ctypes.c_uint * 2
        tab = (entry * TAB_LEN).in_dll(self.lib, "unicode_big5hk_tab")
        self.table = {c: b for c, b in tab}

    def single(self, cp):
        """Big5 code of one code point, from the table as the module uses it."""
        if cp < 0x80:
            return cp
        return self.table.get(cp)

    def convert(self, text_ucs4):
        cd = self.lib._icv_open(None)
        try:
            ok, out = self.iconv.convert(cd, text_ucs4, len(text_ucs4) // 2 + 64)
        finally:
            self.lib._icv_close(cd)
        return ok, out


class Glibc:
    name = "glibc"

    def __init__(self):
        libc = ctypes.CDLL(None)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv_close.argtypes = [ctypes.c_void_p]
        self.libc = libc
        self.iconv = Iconv(libc.iconv)
        self.cd = libc.iconv_open(b"BIG5-HKSCS", b"UCS-4BE")
        if self.cd == ctypes.c_void_p(-1).value or self.cd is None:
            raise RuntimeError("the C library has no BIG5-HKSCS converter")

    def single(self, cp):
        ok, out = self.iconv.convert(self.cd, struct.pack(">I", cp), 16)
        return code_of(out) if ok else None

    def convert(self, text_ucs4):
        # A fresh descriptor per text: the converter holds characters that
        # may combine with the next one, and the flush writes them out.
        cd = self.libc.iconv_open(b"BIG5-HKSCS", b"UCS-4BE")
        try:
            return self.iconv.convert(cd, text_ucs4, len(text_ucs4) // 2 + 64)
        finally:
            self.libc.iconv_close(cd)


class PythonCodec:
    name = "python"

    def single(self, cp):
        try:
            return code_of(chr(cp).encode("big5hkscs"))
        except UnicodeEncodeError:
            return None

    def convert(self, text_ucs4):
        text = text_ucs4.decode("utf-32-be")
        try:
            return True, text.encode("big5hkscs")
        except UnicodeEncodeError:
            return False, b""


def code_of(b):
    """A one- or two-byte output as a number; anything else stays bytes."""
    if len(b) == 1:
        return b[0]
    if len(b) == 2:
        return b[0] << 8 | b[1]
    return b


def fmt_code(code):
    if code is None:
        return "-"
    if isinstance(code, bytes):
        return code.hex().upper()
    return "%02X" % code if code < 0x100 else "%04X" % code


def peer_map(peer):
    m = {}
    for cp in ALL_CODE_POINTS:
        code = peer.single(cp)
        if code is not None:
            m[cp] = code
    return m


def differences(module, peer, pmap):
    rows = []
    for cp in ALL_CODE_POINTS:
        ours, theirs = module.single(cp), pmap.get(cp)
        if ours != theirs:
            rows.append((peer.name, "U+%04X" % cp, fmt_code(ours), fmt_code(theirs)))
    return rows


def is_pua(cp):
    return 0xE000 <= cp <= 0xF8FF


class Causes:
    """Known causes of differences between the table and one peer."""

    def __init__(self, module, pmap):
        self.table_cp_of = {b: c for c, b in module.table.items()}
        self.peer_cps_of = {}
        for c, b in pmap.items():
            self.peer_cps_of.setdefault(b, []).append(c)

    def reason(self, row):
        """Why a difference is deliberate, or None when no known cause fits."""
        _, cp_s, ours_s, theirs_s = row
        cp = int(cp_s[2:], 16)
        ours = None if ours_s == "-" else int(ours_s, 16)
        theirs = None if theirs_s in ("-", "") else int(theirs_s, 16)
        if theirs_s == "" and ours is None and 0xE0000 <= cp <= 0xE007F:
            return ("the peer writes nothing for the tag character U+%04X; the table has no entry, so the module "
                    "writes \"?\"" % cp)
        if ours is None and theirs is not None:
            if theirs < 0x100:
                return "the peer writes U+%04X as the single byte %02X, which is no Big5-HKSCS character" % (
                    cp, theirs)
            if 0x8140 <= theirs <= 0x87FE:
                return "codes 8140-87FE have no entry in the 2004 table; the peer maps %04X from U+%04X" % (
                    theirs, cp)
            if theirs in self.table_cp_of:
                other = self.table_cp_of[theirs]
                if is_pua(other):
                    return ("the 2004 table reaches code %04X from the private-use code point U+%04X; the peer "
                            "from U+%04X" % (theirs, other, cp))
                return ("the table is one-to-one and reaches code %04X from U+%04X; the peer also writes U+%04X "
                        "there" % (theirs, other, cp))
            return ("code %04X is among the codes the 2004 table leaves without an entry; the peer maps it "
                    "from U+%04X" % (theirs, cp))
        if ours is not None and theirs is None:
            elsewhere = [c for c in self.peer_cps_of.get(ours, []) if c != cp]
            if is_pua(cp):
                via = "; the peer writes U+%04X there" % elsewhere[0] if elsewhere else ""
                return "the 2004 table keeps the private-use code point U+%04X for code %04X%s" % (cp, ours, via)
            if elsewhere:
                return ("the table reads code %04X as U+%04X, the peer as U+%04X (where the table generator's "
                        "sources disagree it settles on U+%04X)" % (ours, cp, elsewhere[0], cp))
            return None
        if ours is not None and theirs is not None and theirs not in self.table_cp_of:
            return ("U+%04X has two Big5 codes; the 2004 table uses %04X and leaves the duplicate %04X, which the "
                    "peer uses, without an entry" % (cp, ours, theirs))
        return None


LIST_HEADER = """\
# Code points where the module's table deliberately differs from a peer
# converter, for the code point alone. Checked by peer_diff.py (test
# reliability.peer_differences): the list must name every difference and
# nothing else. Rewrite it with
#   python3 tests/reliability/peer_diff.py --module <built module> --write-list
# and review the change: every row needs a cause, "UNEXPLAINED" is none.
# Columns: peer, code point, our Big5 code, the peer's (- none), reason.
"""


def read_list(path):
    rows, bad = {}, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 5 or not cols[4].strip() or cols[4] == "UNEXPLAINED":
                bad.append("%s:%d: want 5 tab-separated columns with a reason: %r" % (path, n, line))
                continue
            key = tuple(cols[:4])
            if key in rows:
                bad.append("%s:%d: listed twice: %r" % (path, n, line))
            rows[key] = cols[4]
    return rows, bad


def random_texts(module, peer, agreed, texts, chars, rng):
    """Converts random texts over the agreed code points with both."""
    agreed = sorted(agreed)
    for t in range(texts):
        cps = [rng.choice(agreed) for _ in range(chars)]
        data = b"".join(struct.pack(">I", c) for c in cps)
        ok_m, out_m = module.convert(data)
        ok_p, out_p = peer.convert(data)
        if not (ok_m and ok_p and out_m == out_p):
            # Find the first character where the two part ways.
            for i, c in enumerate(cps):
                a = module.convert(struct.pack(">I", c))[1]
                b = peer.convert(struct.pack(">I", c))[1]
                if a != b:
                    break
            return "text %d: module ok=%s, %s ok=%s, outputs differ (first at U+%04X: %s vs %s)" % (
                t, ok_m, peer.name, ok_p, c, a.hex(), b.hex())
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--module", required=True)
    ap.add_argument("--list", default=os.path.join(HERE, "deliberate-differences.tsv"))
    ap.add_argument("--texts", type=int, default=8)
    ap.add_argument("--chars", type=int, default=50000)
    ap.add_argument("--seed", type=int, default=2004)
    ap.add_argument("--peer", action="append", choices=["python", "glibc"])
    ap.add_argument("--write-list", action="store_true",
                    help="rewrite the list from the differences found, with the reasons that fit each")
    args = ap.parse_args()

    module = Module(args.module)
    peers = []
    for name in args.peer or ["python", "glibc"]:
        peers.append(PythonCodec() if name == "python" else Glibc())

    found, maps = [], {}
    for peer in peers:
        maps[peer.name] = peer_map(peer)
        found += differences(module, peer, maps[peer.name])
    if args.write_list:
        unexplained = []
        causes = {name: Causes(module, pmap) for name, pmap in maps.items()}
        with open(args.list, "w", encoding="utf-8") as f:
            f.write(LIST_HEADER)
            for row in found:
                why = causes[row[0]].reason(row)
                if why is None:
                    unexplained.append("\t".join(row))
                    why = "UNEXPLAINED"
                f.write("\t".join(row) + "\t" + why + "\n")
        for u in unexplained:
            print("no known cause: " + u, file=sys.stderr)
        return 1 if unexplained else 0

    listed, bad = read_list(args.list)
    listed = {k: v for k, v in listed.items() if k[0] in {p.name for p in peers}}
    failures = list(bad)
    found_set = set(found)
    for row in found:
        if row not in listed:
            failures.append("difference not in the list: " + "\t".join(row))
    for row in listed:
        if row not in found_set:
            failures.append("listed but not a difference (any more): " + "\t".join(row))

    rng = random.Random(args.seed)
    for peer in peers:
        differing = {int(r[1][2:], 16) for r in found if r[0] == peer.name}
        agreed = [c for c in ALL_CODE_POINTS if module.single(c) is not None and c not in differing]
        err = random_texts(module, peer, agreed, args.texts, args.chars, rng)
        if err:
            failures.append("%s: %s" % (peer.name, err))
        n = sum(1 for r in found if r[0] == peer.name)
        print("peer %s: %d code points compared, %d differences (listed: %s), %d random texts of %d characters "
              "over %d shared code points %s" % (peer.name, len(ALL_CODE_POINTS), n,
                                                 "all" if not failures else "see below", args.texts, args.chars,
                                                 len(agreed), "identical" if not err else "DIFFER"))
    for f in failures[:50]:
        print(f, file=sys.stderr)
    if len(failures) > 50:
        print("... %d more" % (len(failures) - 50), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
