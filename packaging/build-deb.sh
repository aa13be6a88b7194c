#!/usr/bin/env bash
# Builds the Debian source package and, from it, the binary packages of one
# architecture, as anyone rebuilding the published source would: the source
# tree (as git has it: tracked files and new ones not ignored, so
# uncommitted work is packaged too; without git, every file but the build
# folders) becomes the upstream tarball, dpkg-source makes the .dsc, and the
# binaries are built in a fresh dpkg-source -x of that .dsc. The .dsc, the
# packages, .buildinfo and .changes go to OUT_DIR. lintian then checks them:
# any error or warning fails the build, and so does a lintian that cannot
# run (LINTIAN=no skips it, for the older versions the system test builds).
#
# The source package is the same bytes under any umask, locale, time zone
# and folder: the tarball's members are sorted, owned by root, with modes
# u+rw,go=rX (and x where the file has it) and the time of the newest
# changelog entry (SOURCE_DATE_EPOCH), compressed without a name or time.
#
# Usage: packaging/build-deb.sh amd64|i386 OUT_DIR [SOURCE_DIR]
# amd64 is a native build; i386 on an amd64 machine is dpkg-buildpackage
# -ai386 with the machine's compiler and -m32 (gcc-multilib).
set -euo pipefail
umask 022
export LC_ALL=C.UTF-8 TZ=UTC

arch=$1
out_dir=$(mkdir -p "$2" && cd "$2" && pwd)
src=$(cd "${3:-$(dirname "$0")/..}" && pwd)
jobs=${JOBS:-6}
build_arch=$(dpkg --print-architecture)

case $arch in
"$build_arch") arch_args=() ;;
i386)
    [ "$build_arch" = amd64 ] || { echo "build-deb.sh: i386 is built on amd64 or natively" >&2; exit 2; }
    # The build dependencies are checked by the native build: those of an
    # i386 host would be i386 packages, which a machine without the i386
    # architecture cannot install; the compiler is the machine's with -m32.
    arch_args=(-ai386 -d)
    ;;
*)
    echo "build-deb.sh: cannot build $arch on $build_arch" >&2
    exit 2
    ;;
esac

# What the build needs: the source package's Build-Depends (apt-get build-dep
# as root, as Debian's build machines install them), and for i386 on amd64
# the multilib compiler and the i386 binutils that debhelper calls
# (i686-linux-gnu-objcopy, -strip).
need=()
if ! (cd "$src" && dpkg-checkbuilddeps) > /dev/null 2>&1; then need=(build-dep); fi
extra=()
if [ "$arch" != "$build_arch" ]; then
    for p in g++-multilib binutils-i686-linux-gnu; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
    done
fi
if [ ${#need[@]} -gt 0 ] || [ ${#extra[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "build-deb.sh: missing build dependencies; as root run:" >&2
        [ ${#need[@]} -eq 0 ] || echo "  apt-get build-dep $src" >&2
        [ ${#extra[@]} -eq 0 ] || echo "  apt-get install ${extra[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update > /dev/null
    [ ${#need[@]} -eq 0 ] || apt-get build-dep -y "$src"
    [ ${#extra[@]} -eq 0 ] || apt-get install -y "${extra[@]}"
fi

# The version: the CMake project's, with the Debian revision of the newest
# changelog entry.
project_version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
upstream=${changelog_version%-*}
if [ "$upstream" != "$project_version" ]; then
    echo "build-deb.sh: project version $project_version, but debian/changelog starts with $changelog_version:" >&2
    echo "build-deb.sh: add a changelog entry for $project_version-1 (dch -v $project_version-1)" >&2
    exit 1
fi
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
name=icv-big5hkscs2004
dsc=$out_dir/${name}_$changelog_version.dsc

# The source package: the tree copied with normal modes, the upstream
# tarball made from it without debian/, then dpkg-source -b.
work=$out_dir/work-$arch
rm -rf "$work"
copy=$work/$name-$upstream
mkdir -p "$copy"
# (The tree is a git checkout only where it is the top of one: an unpacked
# release may lie inside another repository's folder.)
if [ "$(git -C "$src" rev-parse --show-toplevel 2> /dev/null)" = "$src" ]; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
        tar --null -T - -cf -) | tar -xf - -C "$copy"
else
    # An unpacked release: what .gitignore keeps out of git, by hand.
    (cd "$src" && tar --exclude-vcs --exclude='./build*' --exclude=__pycache__ --exclude='*.pyc' \
        --exclude=./debian/.debhelper --exclude=./debian/tmp --exclude=./debian/files \
        --exclude='./debian/*.substvars' --exclude=./debian/debhelper-build-stamp \
        --exclude=./debian/icv-big5hkscs2004 --exclude=./debian/libicv1 --exclude=./debian/libicv-dev \
        --exclude=./debian/icvconv --exclude='./debian/*-dbgsym' --exclude='./debian/*.debhelper.log' \
        --exclude=./debian/icv-big5hkscs2004.triggers --exclude=./debian/icv-big5hkscs2004.preinst \
        --exclude=./debian/icv-big5hkscs2004.postinst --exclude=./debian/icv-big5hkscs2004.postrm \
        -cf - .) | tar -xf - -C "$copy"
fi
chmod -R u+rw,go+rX,go-w "$copy"
rm -f "$out_dir/${name}_$upstream.orig.tar.xz" "$dsc" "$out_dir/${name}_$changelog_version.debian.tar.xz"
(cd "$work" && tar --exclude="$name-$upstream/debian" --sort=name --owner=0 --group=0 --numeric-owner \
    --mode=u+rw,go=rX --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name-$upstream") |
    xz -6 -T1 -c > "$out_dir/${name}_$upstream.orig.tar.xz"
cp "$out_dir/${name}_$upstream.orig.tar.xz" "$work/"
(cd "$work" && dpkg-source -b "$name-$upstream") > "$out_dir/source-$arch.log" 2>&1 ||
    { cat "$out_dir/source-$arch.log" >&2; echo "build-deb.sh: dpkg-source -b failed" >&2; exit 1; }
cp "$work/${name}_$changelog_version.dsc" "$work/${name}_$changelog_version.debian.tar.xz" "$out_dir/"
rm -rf "$work"

# The binaries, from the .dsc.
mkdir -p "$work"
dpkg-source -x "$dsc" "$work/$name-$upstream" > "$out_dir/unpack-$arch.log" 2>&1 ||
    { cat "$out_dir/unpack-$arch.log" >&2; echo "build-deb.sh: dpkg-source -x failed" >&2; exit 1; }
changes=$out_dir/${name}_${changelog_version}_$arch.changes
rm -f "$out_dir"/*_"${changelog_version}"_"$arch".deb "$changes"
(cd "$work/$name-$upstream" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b "${arch_args[@]}") > "$out_dir/build-$arch.log" 2>&1 ||
    { tail -n 60 "$out_dir/build-$arch.log" >&2; echo "build-deb.sh: dpkg-buildpackage failed: $out_dir/build-$arch.log" >&2; exit 1; }
mv "$work"/*_"${changelog_version}"_"$arch".* "$out_dir/"
rm -rf "$work"
echo "build-deb.sh: $(sed -n '/^Files:/,$p' "$changes" | awk 'NF == 5 { print $5 }' | tr '\n' ' ')"

# Every tag at every level is shown; an error or a warning fails the build
# (the notes on what stays are in packaging/lintian-notes.md).
[ "${LINTIAN:-yes}" != no ] || exit 0
command -v lintian > /dev/null || { echo "build-deb.sh: lintian is not installed" >&2; exit 1; }
lintian_args=(--pedantic --display-info --display-experimental --fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_args+=(--allow-root)
sources=()
[ "$arch" != "$build_arch" ] || sources=("$dsc")
status=0
lintian "${lintian_args[@]}" "${sources[@]}" "$changes" > "$out_dir/lintian-$arch.log" 2>&1 || status=$?
cat "$out_dir/lintian-$arch.log"
if [ $status -ne 0 ]; then
    echo "build-deb.sh: lintian failed (status $status) for $changes" >&2
    exit 1
fi
