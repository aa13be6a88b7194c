#!/usr/bin/env python3
"""bench/chart.py on a small results file: every group and row of it is in
the chart, a group no chart has seen included, each with its ratio exactly
as the table printed it; a failed row says so; the run's facts are on it;
the PNG is a PNG.

    bench_chart_test.py SOURCE_DIR WORK_DIR
"""

import csv
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SKIP = 77


def python_with_matplotlib():
    for p in ("python3", "/usr/bin/python3"):
        exe = shutil.which(p)
        if exe and subprocess.run([exe, "-c", "import matplotlib"],
                                  capture_output=True).returncode == 0:
            return exe
    return None


def main():
    src, work = sys.argv[1], sys.argv[2]
    py = python_with_matplotlib()
    if py is None:
        print("SKIP: no python3 with matplotlib (python3-matplotlib)")
        return SKIP
    fixture = os.path.join(src, "tests", "docs", "bench-results.tsv")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    svg, png = os.path.join(work, "bench.svg"), os.path.join(work, "bench.png")
    subprocess.run([py, os.path.join(src, "bench", "chart.py"), fixture, svg, png], check=True)

    texts = ["".join(e.itertext()) for e in ET.parse(svg).iter()
             if e.tag.endswith("}text")]
    shown = "\n".join(texts)
    failures = []

    def expect(what):
        if what not in shown:
            failures.append(f"the chart lacks {what!r}")

    with open(fixture, encoding="utf-8") as f:
        rows = list(csv.DictReader((l for l in f if not l.startswith("#")), delimiter="\t",
                                   quoting=csv.QUOTE_NONE))
    for r in rows:
        # A header's first line is the panel's title; a second line (\n in
        # the file) is left to the printed table.
        title = r["header"].split("\\n")[0]
        expect(title[:20])
        if "\\n" in r["header"] and r["header"].split("\\n")[1].strip() in shown:
            failures.append(f"a header's second line is on the chart: {r['header']!r}")
        if r["kind"] in ("row", "failed"):
            expect(r["label"])
        if r["kind"] == "row":
            expect(r["ratio"])
    expect("failed")
    for fact in ("Test CPU, 4 cores", "sse2 avx2", "its avx2 path", "0123456789ab",
                 "2027-01-01 00:00 UTC", "0.10 0.20 0.30", "0.40 0.50 0.60"):
        expect(fact)
    if "other work ran" in shown:
        failures.append("a load average below 1 is called busy")
    with open(png, "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            failures.append(f"{png} is not a PNG")
    for m in failures:
        print("FAIL:", m)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
