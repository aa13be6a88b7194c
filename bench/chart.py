#!/usr/bin/env python3
"""Draws the benchmark's results file as one chart, SVG and PNG.

    chart.py RESULTS OUT.svg OUT.png

RESULTS is what `make bench` writes: "# key: value" lines about the run
(bench/chart.sh begin), then the printed tables' lines as tab-separated
values (icv_bench --results, then icv_gconv_bench --results). Every group becomes a panel and every row of
it a bar of its ratio column, the figure printed in the table, so rows and
groups added to the benchmark appear here without a change. Rows that
failed are marked as such; notes other than the module's run path are left
to the printed table.
"""

import csv
import math
import re
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLUMNS = ["kind", "group", "header", "label", "mbps", "ratio", "ns_per_byte", "allocs",
           "us_per_call"]

# Colour by who converts, read from the row's label; a row of a kind not
# listed keeps the last colour.
KINDS = [
    ("limit", "#9a9a9a", "limit rows: hand-written kernels, no engine"),
    ("bridge", "#6a3d9a", "ours through the C library's iconv(3) (gconv bridge)"),
    ("ours", "#1f78b4", "ours (libicv modules)"),
    ("glibc", "#e66101", "the C library's iconv(3)"),
    ("ICU", "#b2182b", "ICU"),
    ("Python", "#33a02c", "Python's codec"),
    ("", "#8c6d31", "other"),
]


def parse(path):
    """The run's facts (dict) and the groups in order: [(header, [row dict])]."""
    meta, groups, index = {}, [], {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    body = []
    for line in lines:
        if line.startswith("#"):
            key, _, value = line[1:].partition(":")
            meta[key.strip()] = value.strip()
        elif line.strip():
            body.append(line)
    if not body or body[0].split("\t") != COLUMNS:
        sys.exit(f"{path}: no table (a header line of {' '.join(COLUMNS)})")
    for rec in csv.DictReader(body, delimiter="\t", quoting=csv.QUOTE_NONE):
        if rec["group"] not in index:
            index[rec["group"]] = len(groups)
            groups.append((rec["header"], []))
        rows = groups[index[rec["group"]]][1]
        if rec["kind"] in ("row", "failed"):
            rows.append(rec)
        elif rec["kind"] == "note":
            m = re.match(r"ours: run path (\S+)", rec["label"])
            if m:
                meta.setdefault("run path", m.group(1))
    return meta, [(h, rows) for h, rows in groups if rows]


def colour(label):
    if "%" in label and "limit" not in label.lower():
        return KINDS[2][1]  # a module file's name (FROM%TO): ours
    for word, col, _ in KINDS:
        if word and word.lower() in label.lower():
            return col
    return KINDS[-1][1]


def split_columns(groups, ncols):
    """Consecutive groups in ncols columns of about the same height."""
    heights = [len(rows) + 3 for _, rows in groups]
    total = sum(heights)
    cols, cur, acc = [], [], 0
    for g, h in zip(groups, heights):
        if cur and acc + h / 2 > total * (len(cols) + 1) / ncols and len(cols) < ncols - 1:
            cols.append(cur)
            cur = []
        cur.append(g)
        acc += h
    cols.append(cur)
    return cols


def subtitle(meta):
    parts = ["each group's ratio column as the same run printed it: a row's throughput over "
             "its group's first row, or what the group's title names; longer is faster; on "
             + meta.get("machine", "a machine not named")]
    vector = meta.get("vector", "")
    path = meta.get("run path")
    parts.append("vector instruction sets: " + (vector or "none found")
                 + (f"; the module runs its {path} path" if path else ""))
    parts.append(f"commit {meta.get('commit', 'unknown')}, {meta.get('date', 'date unknown')}")
    before, after = meta.get("load before", "?"), meta.get("load after", "?")
    busy = False
    for v in (before, after):
        try:
            busy = busy or float(v.split()[0]) >= 1.0
        except (ValueError, IndexError):
            pass
    load = f"load average {before} before, {after} after"
    if busy:
        load += ": measured while other work ran on the machine"
    parts.append(load)
    return parts


def draw(meta, groups, svg, png):
    ncols = 3 if sum(len(r) for _, r in groups) > 40 else 1
    cols = split_columns(groups, ncols)
    row_h, title_h, gap = 0.21, 0.36, 0.34
    head_h, foot_h = 1.95, 0.35
    label_w, bar_w, col_gap = 3.0, 2.9, 0.35
    col_heights = [sum(len(rows) * row_h + title_h + gap for _, rows in col) for col in cols]
    fig_h = head_h + max(col_heights) + foot_h
    fig_w = max(ncols * (label_w + bar_w + col_gap) + 0.3, 12.5)
    fig = plt.figure(figsize=(fig_w, fig_h))

    ratios = [float(r["ratio"]) for _, rows in groups for r in rows if r["kind"] == "row"]
    positive = [v for v in ratios if v > 0]
    lo = min(positive + [1.0]) / 1.6
    hi = max(positive + [1.0]) * 3.0

    fig.text(0.3 / fig_w, 1 - 0.3 / fig_h,
             "make bench: the ratio column of each group, a bar per row",
             fontsize=13, weight="bold", va="top")
    for i, line in enumerate(subtitle(meta)):
        fig.text(0.3 / fig_w, 1 - (0.62 + 0.2 * i) / fig_h, line, fontsize=9, va="top",
                 color="#333333")
    handles = [plt.Rectangle((0, 0), 1, 1, color=c) for _, c, _ in KINDS[:-1]]
    fig.legend(handles, [d for _, _, d in KINDS[:-1]], loc="upper left", ncol=3, fontsize=8,
               frameon=False, bbox_to_anchor=(0.2 / fig_w, 1 - 1.42 / fig_h))

    for c, col in enumerate(cols):
        x0 = 0.3 + c * (label_w + bar_w + col_gap) + label_w
        y = head_h
        for header, rows in col:
            h = len(rows) * row_h
            y += title_h
            ax = fig.add_axes([x0 / fig_w, 1 - (y + h) / fig_h, bar_w / fig_w, h / fig_h])
            # The header's first line: what the group measures (the rest,
            # such as the characters left out, is in the printed table).
            title = textwrap.shorten(header.split("\\n")[0], width=200, placeholder=" ...")
            lines = textwrap.wrap(title, 90)
            if len(lines) > 2:
                lines = [lines[0], textwrap.shorten(" ".join(lines[1:]), 90, placeholder=" ...")]
            fig.text((x0 - label_w + 0.05) / fig_w, 1 - (y - title_h + 0.04) / fig_h,
                     "\n".join(lines), fontsize=7.5, va="top", weight="bold")
            n = len(rows)
            for i, r in enumerate(rows):
                yy = n - 1 - i
                if r["kind"] == "failed":
                    ax.text(lo * 1.1, yy, "failed", va="center", fontsize=7, color="#b2182b")
                    continue
                v = float(r["ratio"])
                if v <= 0:
                    ax.text(lo * 1.1, yy, f"{r['ratio']} (no figure)", va="center", fontsize=7)
                    continue
                ax.barh(yy, v - lo, left=lo, height=0.72, color=colour(r["label"]))
                ax.text(v * 1.06, yy, r["ratio"], va="center", fontsize=7)
            ax.set_yticks(range(n))
            ax.set_yticklabels([textwrap.shorten(r["label"], 52, placeholder="...")
                                for r in reversed(rows)], fontsize=7)
            ax.set_ylim(-0.6, n - 0.4)
            ax.set_xscale("log")
            ax.set_xlim(lo, hi)
            ax.axvline(1.0, color="#444444", lw=0.7, ls="--")
            ax.tick_params(axis="x", labelsize=6.5, pad=1)
            ax.tick_params(axis="y", length=0)
            ax.xaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(
                lambda v, _: f"{v:g}" if math.log10(v).is_integer() else ""))
            for side in ("top", "right"):
                ax.spines[side].set_visible(False)
            y += h + gap

    fig.text(0.3 / fig_w, 0.15 / fig_h,
             "Ratios compare rows of one group, measured in one process on the same input; "
             "absolute MB/s and more figures are in the printed table (docs/benchmark.md).",
             fontsize=8, color="#333333")
    matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text in the SVG
    fig.savefig(svg, format="svg")
    fig.savefig(png, format="png", dpi=110)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: chart.py RESULTS OUT.svg OUT.png")
    meta, groups = parse(sys.argv[1])
    if not groups:
        sys.exit(f"{sys.argv[1]}: no rows")
    draw(meta, groups, sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    main()
