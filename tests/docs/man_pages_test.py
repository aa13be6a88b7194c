#!/usr/bin/env python3
"""The man pages of docs/man: man --warnings prints nothing for any of them
(lintian's check), each page's section and NAME line are well formed, every
function icv.h declares has a page that names it (each flag in
icv_iconv(3), each control request in icv_ctl(3)), a link page (.so) leads
to a page that names it, the examples of section 3 compile against icv.h,
and big5hkscs(7) names every code set and alias of the catalogue.

    man_pages_test.py MAN_DIR ICV_H CATALOGUE_H CC
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def name_line(text):
    """The names of the NAME section, or None when it is not 'a, b \\- what'."""
    m = re.search(r"^\.SH NAME\n(.*?)\n\.SH", text, re.M | re.S)
    if not m:
        return None
    line = " ".join(m.group(1).split("\n"))
    names, sep, what = line.partition(" \\- ")
    if not sep or not what.strip():
        return None
    return [n.strip() for n in names.split(",")]


def examples(text):
    """The code of the EXAMPLES section's .EX blocks, roff escapes undone."""
    sect = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH )", text, re.M | re.S)
    if not sect:
        return []
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE$", sect.group(1), re.M | re.S)
    out = []
    for b in blocks:
        b = b.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")
        out.append(b)
    return out


def main():
    man_dir, header, catalogue, cc = sys.argv[1:5]
    if shutil.which("man") is None:
        print("SKIP: no man command (package man-db)")
        return SKIP
    failures = []
    pages = sorted(f for f in os.listdir(man_dir) if re.search(r"\.[1-8]$", f))
    texts = {p: open(os.path.join(man_dir, p), encoding="utf-8").read() for p in pages}
    named = {}  # page name -> the page file whose NAME lists it
    links = {}
    for p, text in texts.items():
        if text.startswith(".so "):
            links[p] = text.split()[1]
            continue
        out = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", os.path.join(man_dir, p)],
                             capture_output=True, text=True,
                             env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        if out.stderr.strip() or out.returncode != 0:
            failures.append(f"{p}: man --warnings: {out.stderr.strip() or out.returncode}")
        th = re.match(r"\.TH (\S+) (\S+) ", text)
        section = p.rsplit(".", 1)[1]
        if not th or th.group(2) != section or th.group(1) != p.rsplit(".", 1)[0].upper():
            failures.append(f"{p}: .TH does not give its name and section {section}")
        names = name_line(text)
        if names is None:
            failures.append(f"{p}: no NAME line of the form 'name, name \\- what it does'")
            continue
        if p.rsplit(".", 1)[0] not in names:
            failures.append(f"{p}: its NAME line does not name it")
        for n in names:
            named[n] = p
    for p, target in links.items():
        base = os.path.basename(target)
        if not re.fullmatch(r"man[1-8]/" + re.escape(base), target) or base not in texts:
            failures.append(f"{p}: .so {target} leads to no page of {man_dir}")
        elif named.get(p.rsplit(".", 1)[0]) != base:
            failures.append(f"{p}: {base} does not name it in its NAME line")

    # Every function of the header has a page of section 3 that names it.
    decls = re.findall(r"^ICV_API\s+[^;(]*?\b(\w+)\s*\(", open(header).read(), re.M)
    if not decls:
        failures.append(f"{header}: no ICV_API function found")
    for fn in decls:
        page = fn + ".3"
        if page not in texts:
            failures.append(f"{fn}: declared in icv.h, no page {page}")
        elif named.get(fn) not in (page, links.get(page) and os.path.basename(links[page])):
            failures.append(f"{fn}: {page} does not name it")

    # Every flag of icv.h is described in icv_iconv(3), every control
    # request in icv_ctl(3).
    hdr = open(header).read()
    for macro, page in ([(m, "icv_iconv.3") for m in
                         re.findall(r"^#define (ICV_\w+)\s+0x[0-9A-Fa-f]+\s*$", hdr, re.M)]
                        + [(m, "icv_ctl.3") for m in
                           re.findall(r"^#define (ICV_(?:GET|SET)_\w+)\s+\d+\s*$", hdr, re.M)]):
        if not re.search(r"^\.B[RI]? " + re.escape(macro) + r"\b", texts.get(page, ""), re.M):
            failures.append(f"{macro}: defined in icv.h, not described in {page}")

    # The code set names page names every code set of the catalogue and
    # every alias of one.
    cat = open(catalogue, encoding="utf-8").read()
    cat = cat[cat.find("// codesets-begin"):cat.find("// codesets-end")]
    names = set(re.findall(r'\.name = "([^"]+)"', cat))
    for lst in re.findall(r'aliases = \{([^}]*)\}', cat):
        names.update(re.findall(r'"([^"]+)"', lst))
    if not names:
        failures.append(f"{catalogue}: no code set found")
    page7 = texts.get("big5hkscs.7", "").replace("\\-", "-")
    for n in sorted(names):
        if not re.search(r"(?<![\w:-])" + re.escape(n) + r"(?![\w:-])", page7):
            failures.append(f"big5hkscs.7 does not name the code set {n} (catalogue.h)")

    # The examples compile, whole programs as they are, fragments inside a
    # function given a descriptor cd.
    with tempfile.TemporaryDirectory() as tmp:
        for p, text in texts.items():
            if not p.endswith(".3"):
                continue
            for i, code in enumerate(examples(text)):
                if "main(" not in code:
                    code = ("#include <icv.h>\n#include <stdio.h>\nvoid example(icv_t cd);\n"
                            "void example(icv_t cd)\n{\n(void) cd;\n" + code + "}\n")
                src = os.path.join(tmp, f"{p}.{i}.c")
                with open(src, "w") as f:
                    f.write(code)
                out = subprocess.run([cc, "-std=c99", "-Wall", "-Wextra", "-Werror",
                                      "-fsyntax-only", "-I", os.path.dirname(header), src],
                                     capture_output=True, text=True)
                if out.returncode != 0:
                    failures.append(f"{p}: example {i + 1} does not compile:\n{out.stderr}")
    for m in failures:
        print("FAIL:", m)
    print(f"{len(texts)} pages, {len(decls)} functions of icv.h")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
