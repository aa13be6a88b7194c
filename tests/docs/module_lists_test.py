#!/usr/bin/env python3
"""The lists of modules that people read agree with the build: the module
table of the docs (between <!-- module-pairs --> and <!-- /module-pairs -->)
names exactly the pairs the build makes (ICV_MODULE_PAIRS), which are the
modules of the module folder and what `icvconv -l` lists as module pairs;
the "which path" table (between <!-- module-paths --> markers) names only
built modules, its lists of the codesets a module reads to BIG5-HKSCS2004
and the decoding modules of BIG5-HKSCS2004 are the built ones; and
debian/control names every codeset of the pairs.

    module_lists_test.py SOURCE_DIR MODULE_DIR ICVCONV PAIR,PAIR,...
"""

import glob
import os
import re
import subprocess
import sys

DESIGNED = "UCS-4BE%BIG5-HKSCS2004"
EDITION = "BIG5-HKSCS2004"
NAME = r"[A-Z0-9][A-Z0-9:_.-]*"


def block(text, marker):
    m = re.search(r"<!-- %s -->\n(.*?)<!-- /%s -->" % (marker, marker), text, re.S)
    return m.group(1) if m else None


def docs_block(src, marker):
    """The marked block of whichever docs file holds it, and that file."""
    for path in sorted(glob.glob(os.path.join(src, "docs", "*.md"))
                       + [os.path.join(src, "README.md")]):
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            b = block(f.read(), marker)
        if b is not None:
            return b, os.path.relpath(path, src)
    return None, None


def named_modules(text):
    """Every module a table's cells name: `FROM%TO.so` or `FROM%TO` whole,
    and within a cell `%TO...` for the FROM of the name before it and
    `FROM%...` for its TO."""
    names = []
    for line in text.splitlines():
        for cell in line.split("|"):
            last = None
            for m in re.finditer(r"`(%s)?%%(%s|…)(?:\.so)?`" % (NAME, NAME), cell):
                frm, to = m.group(1), m.group(2)
                if frm is None and last:
                    frm = last[0]
                if to == "…" and last:
                    to = last[1]
                if frm is None or to == "…":
                    continue
                last = (frm, to)
                names.append(frm + "%" + to)
    return names


def main():
    src, moduledir, icvconv, pairs_arg = sys.argv[1:5]
    pairs = set(p for p in pairs_arg.split(",") if p)
    failures = []

    built = set(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(moduledir, "*%*.so")))
    if built != pairs:
        failures.append("module folder %s and the build's list differ in %s"
                        % (moduledir, sorted(built ^ pairs)))

    env = dict(os.environ, ICV_MODULE_PATH=moduledir)
    out = subprocess.run([icvconv, "-l"], env=env, capture_output=True, text=True, check=True).stdout
    listed = set()
    for line in out.splitlines():
        m = re.fullmatch(r"(%s) -> (%s)" % (NAME, NAME), line)
        if m:
            listed.add(m.group(1) + "%" + m.group(2))
    if listed != pairs:
        failures.append("icvconv -l: module pairs %s differ from the build's" % sorted(listed ^ pairs))

    table, where = docs_block(src, "module-pairs")
    if table is None:
        failures.append("no docs file holds <!-- module-pairs --> ... <!-- /module-pairs -->")
    else:
        named = set(named_modules(table))
        for p in sorted(pairs - named):
            failures.append("%s: the module table lacks %s.so" % (where, p))
        for p in sorted(named - pairs):
            failures.append("%s: the module table names %s.so, which the build does not make"
                            % (where, p))

    paths, where = docs_block(src, "module-paths")
    if paths is None:
        failures.append("no docs file holds <!-- module-paths --> ... <!-- /module-paths -->")
    else:
        for p in sorted(set(named_modules(paths)) - pairs):
            failures.append("%s: the path table names %s, which the build does not make"
                            % (where, p))
        readers = sorted(p.split("%")[0] for p in pairs
                         if p.endswith("%" + EDITION) and p != DESIGNED)
        lists = re.findall(r"(?:\(from |where a module reads X \()([^)]*)\)", paths)
        if not lists:
            failures.append("%s: the path table lists no codesets a module reads" % where)
        for found in lists:
            got = sorted(n.strip() for n in found.split(","))
            if got != readers:
                failures.append("%s: the path table says modules read %s to %s; the build's: %s"
                                % (where, got, EDITION, readers))
        decoders = set(p for p in pairs if p.startswith(EDITION + "%"))
        named_decoders = set(p for p in named_modules(paths) if p.startswith(EDITION + "%"))
        if named_decoders != decoders:
            failures.append("%s: the path table's decoding modules of %s are %s; the build's: %s"
                            % (where, EDITION, sorted(named_decoders), sorted(decoders)))

    with open(os.path.join(src, "debian", "control"), encoding="utf-8") as f:
        control = f.read()
    codesets = set()
    for p in pairs:
        codesets.update(p.split("%"))
    m = re.search(r"names\s+of\s+their\s+code\s+sets\s+\(([^)]*?)\s+and\s+their\s+aliases\)",
                  control)
    if not m:
        failures.append("debian/control: libicv1 lists no code sets")
    else:
        got = set(n.strip() for n in " ".join(m.group(1).split()).split(","))
        if got != codesets:
            failures.append("debian/control: libicv1 names the code sets %s; the pairs': %s"
                            % (sorted(got), sorted(codesets)))
    m = re.search(r"^Package: icv-big5hkscs2004\n(.*?)(?:\n\n|\Z)", control, re.S | re.M)
    desc = " ".join(m.group(1).split()) if m else ""
    for c in sorted(codesets):
        family = re.sub(r"(BE|LE)$", "", c) if c.startswith(("UCS-", "UTF-")) else c
        if family not in desc:
            failures.append("debian/control: the modules' package does not name %s" % family)

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("the module lists agree with the %d pairs of the build" % len(pairs))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
