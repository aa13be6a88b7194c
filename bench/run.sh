#!/bin/sh
# Prepares the benchmark inputs and prints the throughput table.
#   bench/run.sh BUILD_DIR [benchmark options...]
# Inputs are made at benchmark time in BUILD_DIR/bench-data and not committed:
# the zh_TW manual pages of Debian's manpages-zh package, decompressed in a
# fixed order and decoded from UTF-8 to UCS-4BE with the C library's iconv.
# The other inputs are derived from it, and from the module's table, by
# icv_bench itself.
#
# The one-shot rows put the transliteration library at its fixed path,
# /usr/lib/iconv/cjkv_translit.so.1. That happens only in a private mount
# namespace (unshare -m, as root) where /usr/lib/iconv is a tmpfs of its
# own: the machine's folder is never written, since other programs load
# from it. Without one, those rows are skipped with a message.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [benchmark options...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift

bench="$build/bench/icv_bench"
module="$build/lib/iconv/UCS-4BE%BIG5-HKSCS2004.so"
translit="$build/lib/iconv/cjkv_translit.so.1"
unpinned="$build/bench/unpinned/cjkv_translit.so.1"
for f in "$bench" "$module" "$translit" "$unpinned"; do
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

# Absolute figures vary from run to run; the ratios within one run are what
# counts. Medians of three repetitions, on one core when taskset is there so
# that every row runs where the others ran; the threads of multi-threaded
# rows run on that core and the seven below it (cores are shared when the
# machine has fewer).
ncpu=$(nproc)
last=$((ncpu - 1))
cpus=$last
i=1
while [ $i -lt 8 ]; do
    c=$(((last - i + ncpu) % ncpu))
    cpus="$cpus,$c"
    i=$((i + 1))
done
pin=
if command -v taskset >/dev/null 2>&1; then
    pin="taskset -c $last"
fi

# The gconv bridge row, when the bridge is built: its folder in the build
# tree (lib/<multiarch>/gconv), which holds gconv-modules.
set -- "--module=$module" "--data=$data" "--thread-cpus=$cpus" "$@"
# Python's big5hkscs codec, a peer of the decoding rows, timed by a script
# in its own process.
if command -v python3 >/dev/null 2>&1; then
    set -- "--python=$(cd "$(dirname "$0")" && pwd)/python_peer.py" "$@"
else
    echo "python3 not found: the Python rows are skipped"
fi
gconvdir=$(find "$build/lib" -path '*/gconv/gconv-modules' -printf '%h\n' 2>/dev/null | head -n 1 || true)
if [ -n "$gconvdir" ]; then
    set -- "$@" "--gconv=$gconvdir"
else
    echo "gconv bridge not built: its row is left out"
fi
# The results file: what the run is on, then the printed table's lines, from
# which bench/chart.sh draws bench.svg and bench.png beside it.
results="$build/bench-results.tsv"
sh "$(dirname "$0")/chart.sh" begin "$results" "$(dirname "$0")/.."
chart="$(cd "$(dirname "$0")" && pwd)/chart.sh"
set -- $pin "$bench" --benchmark_repetitions=3 --benchmark_min_time=0.2 "--results=$results" "$@"

if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1 || ! unshare -m true 2>/dev/null; then
    echo "no private mount namespace (unshare -m needs root here): the one-shot rows with" \
         "the transliteration library installed are skipped"
    "$@"
    exec sh "$chart" draw "$results"
fi

# In the namespace: when /usr/lib/iconv exists, a tmpfs over it hides the
# machine's folder; when it does not, an overlay over /usr/lib whose upper
# layer is a tmpfs gives a place for the folder, and a tmpfs goes over that.
# Nothing written there reaches the machine's file system; the scratch
# tmpfs lives on a folder of the build tree and vanishes with the namespace.
scratch="$data/mount-namespace"
mkdir -p "$scratch"
unshare -m --propagation private sh -eu -c '
    scratch=$1
    shift
    if [ ! -d /usr/lib/iconv ]; then
        mount -t tmpfs -o size=16m,mode=0755 icv-bench "$scratch"
        mkdir "$scratch/upper" "$scratch/work"
        mount -t overlay -o "lowerdir=/usr/lib,upperdir=$scratch/upper,workdir=$scratch/work" \
            icv-bench /usr/lib
        mkdir /usr/lib/iconv
    fi
    mount -t tmpfs -o size=16m,mode=0755 icv-bench /usr/lib/iconv
    exec "$@"
' sh "$scratch" "$@" "--translit=$translit" "--translit-unpinned=$unpinned"
exec sh "$chart" draw "$results"
