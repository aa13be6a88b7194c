#!/bin/sh
# iconv(3) through the installed gconv bridge against the C library's own
# BIG5-HKSCS (bench/gconv_bench.cpp), with the bridge where a system has it:
# in the C library's gconv folder and module cache (iconvconfig), no
# GCONV_PATH, in a private mount namespace over overlays of the system
# folders (tools/gconv_private_install.sh); the machine's folders are never
# written. Pinned to one core. Needs root (skipped otherwise).
#   bench/gconv_bench.sh BUILD_DIR [RESULTS]
# With RESULTS (make bench gives BUILD_DIR/bench-results.tsv, which
# bench/run.sh has just written), the rows are appended to it too and its
# chart drawn again (bench/chart.sh), so that it has the rows of this run.
# Texts: the zh_TW manual pages that bench/run.sh prepares (BUILD_DIR/
# bench-data/zh_TW.utf8), "real", and their ideographs alone, "ideographs";
# each kept to the characters both converters convert alike in both
# editions.
set -u
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD_DIR [RESULTS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
results=
if [ $# -eq 2 ]; then
    results=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    [ -f "$results" ] || { echo "$0: no results file $results (bench/run.sh writes it)" >&2; exit 1; }
fi
src=$(cd "$(dirname "$0")/.." && pwd)
program=$build/bench/icv_gconv_bench
data=$build/bench-data/zh_TW.utf8
bridge=$(find "$build/lib/gconv-internal" -name BIG5-HKSCS2004.so | head -n 1)
for f in "$program" "$data" "$bridge"; do
    if [ ! -e "$f" ]; then
        echo "$0: $f is missing (build first; bench/run.sh prepares the text)" >&2
        exit 1
    fi
done
if [ -z "${ICV_GCONV_BENCH_NS:-}" ]; then
    if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
        echo "gconv bench skipped: a private mount namespace over the gconv folder needs root"
        exit 0
    fi
    ICV_GCONV_BENCH_NS=1 exec unshare -m --propagation private sh "$0" "$build" ${results:+"$results"}
fi
conf=$(dirname "$bridge")/gconv-modules
module_dir=$build/lib/iconv
translit=
. "$src/tools/gconv_private_install.sh"

# Both editions of the bridge and the C library's BIG5-HKSCS convert the
# text alike: each pass keeps what one of them converts, back and forth.
keep() { # from to < in > out
    iconv -c -f UTF-8 -t "$1" | iconv -f "$1" -t UTF-8
}
keep BIG5-HKSCS < "$data" | keep BIG5-HKSCS2004 | keep BIG5-HKSCS2008 > "$tmp/real" 2>/dev/null
python3 -c 'import sys
t = sys.stdin.buffer.read().decode()
sys.stdout.buffer.write("".join(c for c in t if ord(c) >= 0x3400).encode())' \
    < "$tmp/real" > "$tmp/ideographs" || exit 1
echo "texts: real $(wc -c < "$tmp/real") bytes, ideographs $(wc -c < "$tmp/ideographs") bytes of UTF-8"
pin=
command -v taskset > /dev/null 2>&1 && pin="taskset -c $(($(nproc) - 1))"
# Not exec: the EXIT trap of gconv_private_install.sh unmounts the overlays.
if [ -z "$results" ]; then
    $pin "$program" "real=$tmp/real" "ideographs=$tmp/ideographs"
    exit $?
fi
$pin "$program" "--results=$results" "real=$tmp/real" "ideographs=$tmp/ideographs" || exit 1
sh "$src/bench/chart.sh" draw "$results"
