#!/usr/bin/env bash
# Builds the Debian binary package of one architecture: configures a build
# of its own for the installed layout (prefix /usr), installs it into a
# staging tree, adds the documentation and the control files, computes the
# dependencies with dpkg-shlibdeps, assembles the package with dpkg-deb and
# checks it with lintian. Why dpkg-deb and not CPack: packaging/README.md.
#
# Usage: packaging/build-deb.sh amd64|i386 OUT_DIR
# The build and staging trees are build-deb-ARCH/; the package is written to
# OUT_DIR/PACKAGE_VERSION_ARCH.deb, PACKAGE being icv-big5hkscs2004 for
# amd64 and icv-big5hkscs2004-i386 for the 32-bit companion (a name of its
# own, so that the two install side by side with no file in common).
set -euo pipefail

arch=$1
out_dir=$2
src=$(cd "$(dirname "$0")/.." && pwd)
maintainer=${DEB_MAINTAINER:-"icv-big5hkscs2004 maintainers <maintainers@users.noreply.c-seed-e9b65c78.example>"}
jobs=${JOBS:-6}

case $arch in
amd64) package=icv-big5hkscs2004 multiarch=x86_64-linux-gnu ;;
i386) package=icv-big5hkscs2004-i386 multiarch=i386-linux-gnu ;;
*)
    echo "build-deb.sh: unknown architecture $arch (amd64 or i386)" >&2
    exit 2
    ;;
esac
build=$src/build-deb-$arch
stage=$build/stage
gconv_dir=/usr/lib/$multiarch/gconv

# Debian's compiler and linker flags (hardening) for the architecture,
# applied on top of the build's own. The project's flags come after them,
# so assertions stay on.
export DEB_HOST_ARCH=$arch
cppflags=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

# Configured through the preset deb-ARCH (CMakePresets.json): prefix /usr,
# no tests, build-deb-ARCH/.
mkdir -p "$build"
(cd "$src" && cmake --preset "deb-$arch") > "$build/configure.log" ||
    { cat "$build/configure.log" >&2; exit 1; }
(cd "$src" && cmake --build --preset "deb-$arch" -j "$jobs")

# One version: the CMake project's. The changelog's newest entry must name it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$src/packaging/changelog")
if [ "$version" != "$changelog_version" ]; then
    echo "build-deb.sh: project version $version, but packaging/changelog starts with $changelog_version:" >&2
    echo "build-deb.sh: add a changelog entry for $version" >&2
    exit 1
fi

rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" > "$build/install.log"

# Documentation where Debian expects it, compressed as dh_compress does
# (gzip -9n: no name or time stamp in the file).
doc=$stage/usr/share/doc/$package
mkdir -p "$doc"
install -m 644 "$src/packaging/copyright" "$doc/copyright"
sed -e "1s/^[^ ]*/$package/" -e "s/@MAINTAINER@/$maintainer/" "$src/packaging/changelog" |
    gzip -9n > "$doc/changelog.gz"
gzip -9n < "$src/README.md" > "$doc/README.md.gz"
chmod 644 "$doc/changelog.gz" "$doc/README.md.gz"
if [ -d "$stage/usr/share/man" ]; then
    find "$stage/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
fi

# Stripped as dh_strip does: shared objects keep their dynamic symbols.
find "$stage" -type f \( -name '*.so' -o -name '*.so.*' \) \
    -exec strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +
if [ -d "$stage/usr/bin" ]; then
    find "$stage/usr/bin" -type f -exec strip --remove-section=.comment --remove-section=.note {} +
fi

# Control files.
control=$stage/DEBIAN
mkdir -p "$control"
shlibs="libicv 1 $package (>= $version)"
echo "$shlibs" > "$control/shlibs"

# dpkg-shlibdeps wants a source package around the binaries it looks at.
work=$build/shlibdeps
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/debian/control"
echo "$shlibs" > "$work/debian/shlibs.local"
mapfile -t elf_files < <(find "$stage" -path "$control" -prune -o -type f -print |
    while read -r f; do
        if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then echo "$f"; fi
    done)
depends=$(cd "$work" && dpkg-shlibdeps -O -S"$stage" -x"$package" -l"$stage/usr/lib/$multiarch" \
    "${elf_files[@]}" | sed -n 's/^shlibs:Depends=//p')
if [ "$arch" = i386 ]; then
    # On an amd64 machine the 32-bit C library is Debian's biarch package
    # libc6-i386 (in /usr/lib32), whose symbols file names itself; an i386
    # system has the same library, with the same symbol versions, as libc6.
    depends=$(echo "$depends" | sed -e 's/\blibc6-i386\b/libc6/g' -e 's/\blib32\([a-z]\)/lib\1/g')
fi
[ -n "$depends" ] || { echo "build-deb.sh: dpkg-shlibdeps found no dependency" >&2; exit 1; }

installed_size=$(du -k -s --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@PACKAGE@/$package/" -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" \
    -e "s/@MAINTAINER@/$maintainer/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    -e "s/@DEPENDS@/$depends/" "$src/packaging/control.in" > "$control/control"
cat "$src/packaging/description-$arch" >> "$control/control"
for script in postinst postrm triggers; do
    sed "s|@GCONV_DIR@|$gconv_dir|g" "$src/packaging/$script" > "$control/$script"
done
chmod 755 "$control/postinst" "$control/postrm"
chmod 644 "$control/control" "$control/shlibs" "$control/triggers"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    > "$control/md5sums"
chmod 644 "$control/md5sums"

mkdir -p "$out_dir"
rm -f "$out_dir/${package}"_*_"$arch".deb
deb=$out_dir/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" > /dev/null
echo "build-deb.sh: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,/Description:/p'

# No lintian error may remain; the warnings left are explained in
# packaging/lintian-notes.md.
lintian_args=()
[ "$(id -u)" -ne 0 ] || lintian_args=(--allow-root)
lintian "${lintian_args[@]}" "$deb" > "$build/lintian.log" 2>&1 || true
cat "$build/lintian.log"
if grep -q '^E:' "$build/lintian.log"; then
    echo "build-deb.sh: lintian reports errors for $deb" >&2
    exit 1
fi
