#!/bin/sh
# Installs a build into a temporary prefix and into a temporary DESTDIR, as
# `make install PREFIX=... DESTDIR=...` does (tools/install-builds.sh),
# and converts the example with each installed icvconv, which must find its
# installed module without ICV_MODULE_PATH. The 32-bit build (ARCH 32)
# installs no tool: its library and modules must land under the prefix
# given, not the one it was configured with.
# Usage: install_test.sh BUILD_DIR WORK_DIR EXAMPLE [32]
set -eu
build=$1
work=$2
example=$3
arch=${4:-native}
install_builds=$(dirname "$0")/../../tools/install-builds.sh
unset ICV_MODULE_PATH

rm -rf "$work"
mkdir -p "$work"

# convert TOOL MODULEDIR: the example through TOOL, decoded back by the C
# library; the module used must be the one under MODULEDIR.
convert() {
    tool=$1
    moduledir=$2
    out="$work/out.big5hkscs"
    "$tool" -f UTF-8 -t BIG5-HKSCS2004 -o "$out" "$example"
    iconv -f BIG5-HKSCS -t UTF-8 "$out" | cmp - "$example"
    "$tool" -l --verbose | grep -F -q "$moduledir/UCS-4BE%BIG5-HKSCS2004.so" || {
        echo "$tool does not use the module under $moduledir:" >&2
        "$tool" -l --verbose >&2
        exit 1
    }
    rm -f "$out"
}

# expect_files ROOT: what an installation of the native build holds.
expect_files() {
    root=$1
    for f in bin/icvconv include/icv.h share/man/man1/icvconv.1 share/man/man3/icv_open.3 \
             share/man/man3/icv_open_flags.3 share/man/man7/big5hkscs.7 \
             lib/iconv/UCS-4BE%BIG5-HKSCS2004.so lib/iconv/cjkv_translit.so.1; do
        [ -f "$root/$f" ] || { echo "missing in the installation: $root/$f" >&2; exit 1; }
    done
    # The gconv bridge, where it is built, with both of its configuration files.
    for bridge in "$build"/lib/*/gconv/BIG5-HKSCS2004.so; do
        [ -f "$bridge" ] || continue
        gdir=lib/$(basename "$(dirname "$(dirname "$bridge")")")/gconv
        for f in BIG5-HKSCS2004.so gconv-modules gconv-modules.d/icv-big5-hkscs2004.conf; do
            [ -f "$root/$gdir/$f" ] || { echo "missing in the installation: $root/$gdir/$f" >&2; exit 1; }
        done
    done
    ls "$root"/lib*/libicv.so.1 "$root"/lib/*/libicv.so.1 2>/dev/null | grep -q . || {
        echo "missing in the installation: libicv.so.1 under $root/lib" >&2
        exit 1
    }
}

# expect_files32 ROOT: what an installation of the 32-bit build holds.
expect_files32() {
    root=$1
    for f in lib/i386-linux-gnu/libicv.so.1 lib/i386-linux-gnu/iconv/UCS-4BE%BIG5-HKSCS2004.so; do
        [ -f "$root/$f" ] || { echo "missing in the installation: $root/$f" >&2; exit 1; }
    done
}

if [ "$arch" = 32 ]; then
    # A prefix other than the configured one, and a DESTDIR: everything
    # lands under DESTDIR and that prefix.
    DESTDIR="$work/dest" sh "$install_builds" /other/prefix "$build" > "$work/install32.log"
    expect_files32 "$work/dest/other/prefix"
    stray=$(find "$work/dest" -type f ! -path "$work/dest/other/prefix/*")
    [ -z "$stray" ] || { echo "installed outside $work/dest/other/prefix:" >&2; echo "$stray" >&2; exit 1; }
    rm -rf "$work"
    echo "install test: the 32-bit build lands under the prefix given"
    exit 0
fi

sh "$install_builds" "$work/prefix" "$build" > "$work/install-prefix.log"
expect_files "$work/prefix"
convert "$work/prefix/bin/icvconv" "$work/prefix/lib/iconv"

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
DESTDIR="$work/dest" sh "$install_builds" "$prefix" "$build" > "$work/install-destdir.log"
expect_files "$work/dest$prefix"
# Everything lands under DESTDIR+prefix, nothing with DESTDIR given twice.
stray=$(find "$work/dest" -type f ! -path "$work/dest$prefix/*")
[ -z "$stray" ] || { echo "installed outside $work/dest$prefix:" >&2; echo "$stray" >&2; exit 1; }
convert "$work/dest$prefix/bin/icvconv" "$work/dest$prefix/lib/iconv"

rm -rf "$work"
echo "install test: both installations convert the example"
