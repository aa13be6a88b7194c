#!/usr/bin/env bash
# Builds the Debian binary packages of one architecture from the source
# package in debian/, as a Debian build machine would: the tree as git has
# it (tracked files and new ones not ignored, so uncommitted work is
# packaged too) is copied to OUT_DIR/src-ARCH, and dpkg-buildpackage builds
# there, writing the packages, .buildinfo and .changes into OUT_DIR. lintian
# then checks them: any error or warning fails the build, and so does a
# lintian that cannot run.
#
# Usage: packaging/build-deb.sh amd64|i386 OUT_DIR
# amd64 is a native build; i386 on an amd64 machine is dpkg-buildpackage
# -ai386 with the machine's compiler and -m32 (gcc-multilib).
set -euo pipefail

arch=$1
out_dir=$(mkdir -p "$2" && cd "$2" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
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
changelog_version=$(cd "$src" && dpkg-parsechangelog -S Version)
if [ "${changelog_version%-*}" != "$project_version" ]; then
    echo "build-deb.sh: project version $project_version, but debian/changelog starts with $changelog_version:" >&2
    echo "build-deb.sh: add a changelog entry for $project_version-1 (dch -v $project_version-1)" >&2
    exit 1
fi

copy=$out_dir/src-$arch
rm -rf "$copy"
mkdir -p "$copy"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$copy"

# The source package too, for the native build, so that lintian checks
# debian/ itself: the upstream tarball is the tree without debian/.
sources=()
if [ "$arch" = "$build_arch" ]; then
    upstream=${changelog_version%-*}
    rm -f "$out_dir"/icv-big5hkscs2004_"$upstream".orig.tar.xz "$out_dir"/icv-big5hkscs2004_"$changelog_version".{dsc,debian.tar.xz}
    (cd "$copy" && tar --exclude=./debian --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cJf \
        "$out_dir/icv-big5hkscs2004_$upstream.orig.tar.xz" .)
    (cd "$copy" && dpkg-source -b .) > "$out_dir/source.log" 2>&1 ||
        { cat "$out_dir/source.log" >&2; echo "build-deb.sh: dpkg-source -b failed" >&2; exit 1; }
    sources=("$out_dir/icv-big5hkscs2004_$changelog_version.dsc")
fi

host_arch=$arch
changes=$out_dir/icv-big5hkscs2004_${changelog_version}_${host_arch}.changes
rm -f "$out_dir"/*_"${changelog_version}"_"$host_arch".deb "$changes"
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b "${arch_args[@]}") > "$out_dir/build-$arch.log" 2>&1 ||
    { tail -n 60 "$out_dir/build-$arch.log" >&2; echo "build-deb.sh: dpkg-buildpackage failed: $out_dir/build-$arch.log" >&2; exit 1; }
rm -rf "$copy"
echo "build-deb.sh: $(sed -n '/^Files:/,$p' "$changes" | awk 'NF == 5 { print $5 }' | tr '\n' ' ')"

# Every tag at every level is shown; an error or a warning fails the build
# (the notes on what stays are in packaging/lintian-notes.md).
command -v lintian > /dev/null || { echo "build-deb.sh: lintian is not installed" >&2; exit 1; }
lintian_args=(--pedantic --display-info --display-experimental --fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_args+=(--allow-root)
status=0
lintian "${lintian_args[@]}" "${sources[@]}" "$changes" > "$out_dir/lintian-$arch.log" 2>&1 || status=$?
cat "$out_dir/lintian-$arch.log"
if [ $status -ne 0 ]; then
    echo "build-deb.sh: lintian failed (status $status) for $changes" >&2
    exit 1
fi
