#!/bin/sh
# Prepares the benchmark inputs and prints the throughput table.
#   bench/run.sh BUILD_DIR [benchmark options...]
# Inputs are made at benchmark time in BUILD_DIR/bench-data and not committed:
# the zh_TW manual pages of Debian's manpages-zh package, decompressed in a
# fixed order and decoded from UTF-8 to UCS-4BE with the C library's iconv.
# The other inputs are derived from it, and from the module's table, by
# icv_bench itself.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [benchmark options...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift

bench="$build/bench/icv_bench"
module="$build/lib/iconv/UCS-4BE%BIG5-HKSCS2004.so"
for f in "$bench" "$module"; do
    if [ ! -e "$f" ]; then
        echo "$0: $f is missing; build first (cmake --build $build)" >&2
        exit 1
    fi
done

mandir=/usr/share/man/zh_TW
data="$build/bench-data"
mkdir -p "$data"
if [ ! -s "$data/zh_TW.ucs4" ]; then
    if [ ! -d "$mandir" ]; then
        echo "$0: $mandir is missing; install Debian's manpages-zh package" >&2
        exit 1
    fi
    find "$mandir" -type f -name '*.gz' | LC_ALL=C sort | xargs zcat > "$data/zh_TW.utf8.tmp"
    iconv -f UTF-8 -t UCS-4BE "$data/zh_TW.utf8.tmp" > "$data/zh_TW.ucs4.tmp"
    mv "$data/zh_TW.utf8.tmp" "$data/zh_TW.utf8"
    mv "$data/zh_TW.ucs4.tmp" "$data/zh_TW.ucs4"
fi
echo "input: $(wc -c < "$data/zh_TW.utf8") bytes of UTF-8 from $mandir," \
     "$(($(wc -c < "$data/zh_TW.ucs4") / 4)) characters"

# The gconv bridge row, when the bridge is built: its folder in the build
# tree (lib/<multiarch>/gconv), which holds gconv-modules.
set --  "--module=$module" "--data=$data" "$@"
gconvdir=$(find "$build/lib" -path '*/gconv/gconv-modules' -printf '%h\n' 2>/dev/null | head -n 1 || true)
if [ -n "$gconvdir" ]; then
    set -- "$@" "--gconv=$gconvdir"
else
    echo "gconv bridge not built: its row is left out"
fi

# Absolute figures vary from run to run; the ratios within one run are what
# counts. Medians of three repetitions, on one core when taskset is there so
# that every row runs where the others ran.
pin=
if command -v taskset >/dev/null 2>&1; then
    pin="taskset -c $(($(nproc) - 1))"
fi
exec $pin "$bench" --benchmark_repetitions=3 --benchmark_min_time=0.2 "$@"
