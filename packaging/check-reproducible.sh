#!/usr/bin/env bash
# Builds the source package and the packages of one architecture a second
# time, in another folder, under another umask, locale and time zone, and
# checks that the .dsc, its tarballs and every .deb are byte for byte the
# ones built before: the file times come from SOURCE_DATE_EPOCH (the date
# of the newest debian/changelog entry), the modes and owners of the
# tarballs are fixed, the build path is mapped away by dpkg-buildflags
# (-ffile-prefix-map).
# Usage: packaging/check-reproducible.sh ARCH DIR_OF_THE_FIRST_BUILD
set -euo pipefail
arch=$1
first=$(cd "$2" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
second=$first/reproducible-$arch
rm -rf "$second"
(umask 077 && LC_ALL=C LANG=zh_TW.UTF-8 TZ=Asia/Hong_Kong bash "$src/packaging/build-deb.sh" "$arch" "$second") > "$second.log" 2>&1 ||
    { cat "$second.log" >&2; exit 1; }
version=$(cd "$src" && dpkg-parsechangelog -S Version)
status=0 count=0
for deb in "$second"/*_"${version}"_"$arch".deb "$second"/*.dsc "$second"/*.tar.*; do
    count=$((count + 1))
    name=$(basename "$deb")
    if ! cmp -s "$deb" "$first/$name"; then
        echo "check-reproducible.sh: $name differs between two builds" >&2
        status=1
    fi
done
[ $count -gt 0 ] || { echo "check-reproducible.sh: the second build made no package" >&2; exit 1; }
[ $status -eq 0 ] || exit 1
rm -rf "$second" "$second.log"
echo "check-reproducible.sh: $count files for $arch (the source package and the .deb files), identical in two builds"
