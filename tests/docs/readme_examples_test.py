#!/usr/bin/env python3
"""The README's examples run against the build: each line of its iconv(3)
block (iconv, PHP, Perl, git, xmllint, with GCONV_PATH at the build's
bridge) and of its icvconv block (the build's icvconv) succeeds and writes
something, a line that says what it prints
("# adbb...") prints that, and its libicv program compiles, runs and writes
the bytes Python's big5hkscs codec gives. A line whose program is not
installed is skipped, saying so.

    readme_examples_test.py SOURCE_DIR BUILD_DIR ICV_H CC
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def block_after(text, heading, lang):
    at = text.index(heading)
    m = re.compile(r"^```" + lang + r"\n(.*?)^```$", re.M | re.S).search(text, at)
    return m.group(1)


def main():
    src, build, header, cc = sys.argv[1:5]
    readme = open(os.path.join(src, "README.md"), encoding="utf-8").read()
    gconv = os.path.join(build, "lib", "x86_64-linux-gnu", "gconv")
    failures, ran = [], 0
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "examples"))
        shutil.copy(os.path.join(src, "examples", "hongkong.txt"), os.path.join(tmp, "examples"))
        shutil.copy(os.path.join(src, "examples", "hongkong.txt"), os.path.join(tmp, "notes.txt"))
        with open(os.path.join(tmp, "doc.xml"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<p>\u9999\u6e2f \U000282e2</p>\n')
        env = dict(os.environ, GCONV_PATH=gconv, LC_ALL="C.UTF-8",
                   GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
        if shutil.which("git"):
            subprocess.run(["git", "init", "-q"], cwd=tmp, check=True, env=env)
            subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@example.org", "commit",
                            "-q", "--allow-empty", "-m", "\u9999\u6e2f"], cwd=tmp, check=True,
                           env=env)
        if not os.path.isdir(gconv):
            print(f"SKIP: no gconv bridge in {gconv}")
            return 77
        with open(os.path.join(tmp, "notes.utf16"), "wb") as f:
            f.write(open(os.path.join(tmp, "notes.txt"), encoding="utf-8").read().encode("utf-16"))
        env["PATH"] = os.path.join(build, "bin") + os.pathsep + env.get("PATH", "")
        lines = (block_after(readme, "### iconv(1), iconv(3)", "sh").splitlines()
                 + block_after(readme, "### `icvconv`", "sh").splitlines())
        for line in lines:
            cmd, _, comment = line.partition("   #")
            cmd = cmd.strip()
            if not cmd or cmd.startswith("export "):
                continue
            tool = cmd.split()[0]
            if shutil.which(tool, path=env["PATH"]) is None:
                print(f"skipped, no {tool}: {cmd}")
                continue
            if tool == "perl" and subprocess.run(["perl", "-MText::Iconv", "-e", "1"],
                                                 capture_output=True).returncode != 0:
                print(f"skipped, no Text::Iconv (libtext-iconv-perl): {cmd}")
                continue
            out = subprocess.run(["sh", "-c", cmd], cwd=tmp, env=env, capture_output=True)
            ran += 1
            written = [os.path.join(tmp, f) for f in re.findall(r"(?:>|-o) (\S+)", cmd)]
            produced = out.stdout or any(os.path.isfile(f) and os.path.getsize(f) > 0
                                         for f in written)
            if out.returncode != 0 or not produced:
                failures.append(f"{cmd}: status {out.returncode}, "
                                f"{out.stderr.decode(errors='replace').strip()}")
                continue
            want = re.match(r"\s*#?\s*([0-9a-f]{6,})\s*$", comment)
            if want and out.stdout.decode().strip() != want.group(1):
                failures.append(f"{cmd}: printed {out.stdout!r}, the README says {want.group(1)}")

        # The libicv program.
        code = block_after(readme, "### libicv in C", "c")
        c_file, exe = os.path.join(tmp, "hk.c"), os.path.join(tmp, "hk")
        with open(c_file, "w", encoding="utf-8") as f:
            f.write(code)
        libdir = os.path.join(build, "lib")
        comp = subprocess.run([cc, "-Wall", "-Wextra", "-Werror", "-I", os.path.dirname(header),
                               c_file, "-L", libdir, "-licv", "-Wl,-rpath," + libdir, "-o", exe],
                              capture_output=True, text=True)
        if comp.returncode != 0:
            failures.append("the libicv example does not build:\n" + comp.stderr)
        else:
            run = subprocess.run([exe], capture_output=True,
                                 env=dict(env, ICV_MODULE_PATH=os.path.join(libdir, "iconv")))
            text = re.search(r'in\[\] = "([^"]*)"', code).group(1)
            want = text.encode("big5hkscs")
            ran += 1
            if run.returncode != 0 or run.stdout != want:
                failures.append(f"the libicv example wrote {run.stdout!r} (status "
                                f"{run.returncode}), Python's big5hkscs gives {want!r}")
    for m in failures:
        print("FAIL:", m)
    print(f"{ran} examples run")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
