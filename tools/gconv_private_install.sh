# Sourced by a script already in a private mount namespace (unshare -m):
# puts the installed build of the gconv bridge where the C library finds it
# on a system, in its own gconv folder and module cache, with no
# GCONV_PATH, over overlays of the system folders that vanish with the
# namespace; the machine's folders are never written. Used by the module
# cache test (tests/gconv/gconv_cache_test.sh) and the iconv(3) benchmark
# (bench/gconv_bench.sh).
#
# Reads: bridge (the INTERNAL build, BIG5-HKSCS2004.so, the other editions'
# beside it), conf (its gconv-modules, installed as gconv-modules.d/*.conf),
# module_dir (the build's module folder, at the same place relative to the
# bridge as installed), program (a program of the bridge's architecture,
# whose C library is meant) and translit (where the modules look for the
# transliteration library; empty: not installed). Sets sysgconv,
# sysmodules, and tmp (a scratch tmpfs, unmounted at exit with the
# overlays). Exits 77 when no overlay can be mounted.
unset GCONV_PATH
# The folder whose cache the program's C library reads.
libc=$(ldd "$program" | awk '$1 ~ /^libc\.so/ { print $3 }')
cache=$(grep -ao '/[[:alnum:]/_.-]*/gconv-modules\.cache' "$libc" | head -n 1)
if [ -z "$cache" ]; then
    echo "FAILED: no gconv-modules.cache path in the C library $libc"
    exit 1
fi
sysgconv=${cache%/*}
# Where the installed bridge looks for the modules.
rel=$(realpath --relative-to="$(dirname "$bridge")" "$module_dir")
sysmodules=$(realpath -m "$sysgconv/$rel")

tmp=$(mktemp -d) || exit 1
overlays=
trap 'for o in $overlays; do umount -l "$o" 2>/dev/null; done; umount -l "$tmp" 2>/dev/null; rmdir "$tmp"' EXIT
mount -t tmpfs tmpfs "$tmp" || exit 1
# An overlay over the nearest existing folder of each path (one for paths
# below the same folder); what is written there vanishes with the namespace.
overlay() {
    top=$1
    while [ -n "$top" ] && [ ! -d "$top" ]; do top=${top%/*}; done
    for o in $overlays; do
        case "$top/" in "$o"/*) return 0 ;; esac
    done
    if [ -z "$top" ] || [ "$top" = / ]; then
        echo "FAILED: no folder below / holds $1"
        exit 1
    fi
    n=$(echo "$overlays" | wc -w)
    mkdir "$tmp/upper$n" "$tmp/work$n"
    if ! mount -t overlay overlay -o "lowerdir=$top,upperdir=$tmp/upper$n,workdir=$tmp/work$n" "$top"; then
        echo "skipped: no overlay file system over $top"
        exit 77
    fi
    overlays="$overlays $top"
}
# The gconv folder and the modules' folder under one overlay where they share
# a folder below /usr (/usr/lib, /usr/lib32).
top=$sysgconv
while case "$sysmodules/" in "$top"/*) false ;; *) true ;; esac; do top=${top%/*}; done
overlay "$top"
[ -n "$translit" ] && overlay "${translit%/*}"
mkdir -p "$sysgconv/gconv-modules.d" "$sysmodules" || exit 1
cp "$(dirname "$bridge")"/BIG5-HKSCS*.so "$sysgconv/" || exit 1
cp "$conf" "$sysgconv/gconv-modules.d/icv-big5-hkscs2004.conf" || exit 1
cp "$module_dir"/*.so* "$sysmodules/" || exit 1
if [ -n "$translit" ]; then
    mkdir -p "${translit%/*}" && cp "$module_dir/cjkv_translit.so.1" "$translit" || exit 1
fi
iconvconfig --nostdlib -o "$sysgconv/gconv-modules.cache" "$sysgconv" || exit 1
echo "bridge in $sysgconv, modules in $sysmodules${translit:+, $translit}, cache rebuilt"
