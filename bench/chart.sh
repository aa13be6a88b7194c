#!/bin/sh
# The benchmark's results file and its chart; bench/run.sh calls both steps.
#   bench/chart.sh begin RESULTS SOURCE_DIR
#       starts RESULTS with what the run is on, as "# key: value" lines:
#       the machine, the vector instruction sets its CPU has, the commit of
#       SOURCE_DIR, the date and the load average before the run. icv_bench
#       --results=RESULTS then appends the printed table's lines.
#   bench/chart.sh draw RESULTS
#       adds the load average after the run and draws RESULTS into
#       bench.svg and bench.png beside it (bench/chart.py, matplotlib).
set -eu

load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }

case "${1:-}" in
begin)
    results=$2
    src=$3
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
    flags=$(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
    vector=
    for f in sse2 avx2 avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2; do
        case " $flags " in *" $f "*) vector="$vector $f" ;; esac
    done
    commit=$(git -C "$src" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
    if [ "$commit" != unknown ] && ! git -C "$src" diff --quiet HEAD -- 2>/dev/null; then
        commit="$commit (with uncommitted changes)"
    fi
    {
        echo "# machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -m)"
        echo "# vector: ${vector# }"
        echo "# commit: $commit"
        echo "# date: $(date -u '+%Y-%m-%d %H:%M UTC')"
        echo "# load before: $(load)"
    } > "$results"
    ;;
draw)
    results=$2
    echo "# load after: $(load)" >> "$results"
    # matplotlib comes with Debian's python3 (python3-matplotlib); a python3
    # earlier on PATH may lack it.
    py=
    for p in python3 /usr/bin/python3; do
        if command -v "$p" >/dev/null 2>&1 && "$p" -c 'import matplotlib' 2>/dev/null; then
            py=$p
            break
        fi
    done
    if [ -z "$py" ]; then
        echo "$0: no python3 with matplotlib (Debian: python3-matplotlib); no chart" >&2
        exit 1
    fi
    dir=$(dirname "$results")
    "$py" "$(dirname "$0")/chart.py" "$results" "$dir/bench.svg" "$dir/bench.png"
    echo "chart: $dir/bench.svg, $dir/bench.png (from $results)"
    ;;
*)
    echo "usage: $0 begin RESULTS SOURCE_DIR | draw RESULTS" >&2
    exit 2
    ;;
esac
