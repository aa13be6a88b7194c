#!/bin/sh
# Builds consumer.c against an installation staged under DESTDIR, as a user
# of the installed files would (pkg-config, or find_package(icv) in a CMake
# project), runs it, and checks that it converted with the staged library and
# module and nothing from the build tree or the system.
# Usage: consumer_test.sh pkg-config|cmake STAGE PREFIX LIBDIR MODULEDIR SOURCE_DIR WORK
# (LIBDIR and MODULEDIR relative to PREFIX)
set -eu
mode=$1 stage=$2 prefix=$3 libdir=$4 moduledir=$5 src=$6 work=$7
unset ICV_MODULE_PATH

root=$stage$prefix
rm -rf "$work"
mkdir -p "$work"

case $mode in
pkg-config)
    # The staged tree as a sysroot: pkg-config puts STAGE in front of the
    # paths of the installed icv.pc.
    flags=$(PKG_CONFIG_SYSROOT_DIR=$stage PKG_CONFIG_LIBDIR=$root/$libdir/pkgconfig \
            pkg-config --cflags --libs icv)
    echo "pkg-config: $flags"
    ${CC:-cc} -Wall -Wextra -Werror -o "$work/consumer" "$src/consumer.c" $flags
    # Found at run time as the installed library would be from its folder.
    out=$(LD_LIBRARY_PATH=$root/$libdir "$work/consumer")
    ;;
cmake)
    cmake -G Ninja -S "$src/consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$root" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF > "$work/configure.log" || {
        cat "$work/configure.log" >&2
        exit 1
    }
    grep -F "icv found in $root/$libdir/cmake/icv" "$work/configure.log" || {
        echo "find_package(icv) did not take the staged configuration:" >&2
        cat "$work/configure.log" >&2
        exit 1
    }
    cmake --build "$work/build" > "$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
    # CMake's build RPATH names the staged library folder.
    out=$("$work/build/consumer")
    ;;
*)
    echo "consumer_test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

echo "$out"
used=$(echo "$out" | sed -n 's/^module: //p')
want=$root/$moduledir/UCS-4BE%BIG5-HKSCS2004.so
[ -n "$used" ] && [ "$(realpath "$used")" = "$(realpath "$want")" ] || {
    echo "the consumer did not use the staged module $want" >&2
    exit 1
}
rm -rf "$work"
