#!/usr/bin/env bash
# Checks that the packages of two architectures install side by side, as
# dpkg decides it: a path (other than a folder) that both sides hold must be
# in packages of the same name, and where that package is Multi-Arch: same
# (both architectures installed at once) have the same bytes or link
# target. A package of one name that is not Multi-Arch: same (icvconv) is
# installed for one architecture at a time, so its paths are not shared.
# Usage: packaging/check-beside.sh DIR_OR_DEBS_OF_A -- DEBS_OF_B
#   e.g. packaging/check-beside.sh build/*_amd64.deb -- build/*_i386.deb
set -euo pipefail
a=() b=() side=a
for f in "$@"; do
    if [ "$f" = -- ]; then side=b; continue; fi
    case $f in *-dbgsym_*) ;; *) if [ $side = a ]; then a+=("$f"); else b+=("$f"); fi ;; esac
done
[ ${#a[@]} -gt 0 ] && [ ${#b[@]} -gt 0 ] || { echo "usage: check-beside.sh A.deb... -- B.deb..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per path: path, package, Multi-Arch, and what it is (a checksum
# or a link target).
list() {
    local deb
    for deb in "$@"; do
        local pkg ma dir
        pkg=$(dpkg-deb -f "$deb" Package)
        ma=$(dpkg-deb -f "$deb" Multi-Arch)
        dir=$work/x/$(basename "$deb")
        mkdir -p "$dir"
        dpkg-deb -x "$deb" "$dir"
        (cd "$dir" && find . ! -type d -printf '%P\n') | while read -r p; do
            if [ -L "$dir/$p" ]; then what="-> $(readlink "$dir/$p")"; else what=$(sha256sum < "$dir/$p" | cut -c1-64); fi
            printf '/%s\t%s\t%s\t%s\n' "$p" "$pkg" "${ma:-no}" "$what"
        done
    done | LC_ALL=C sort
}
list "${a[@]}" > "$work/a"
list "${b[@]}" > "$work/b"
LC_ALL=C join -t $'\t' "$work/a" "$work/b" > "$work/common" || true
bad=$(awk -F '\t' '!($2 == $5 && $3 == $6 && ($3 != "same" || $4 == $7))' "$work/common")
if [ -n "$bad" ]; then
    echo "check-beside.sh: these paths would conflict (path, package, Multi-Arch, content of each side):" >&2
    echo "$bad" >&2
    exit 1
fi
echo "check-beside.sh: the two sets install side by side ($(awk -F '\t' '$3 == "same"' "$work/common" | wc -l) paths shared by Multi-Arch: same packages, all identical)"
