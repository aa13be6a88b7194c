#!/bin/sh
# libicv's dynamic symbol table holds the functions icv.h declares with
# ICV_API, and nothing else: a symbol that leaks (a C++ header's inline
# static, a helper without hidden visibility) would become part of the ABI
# that debian/libicv1.symbols records.
# Usage: libicv_exports_test.sh LIBICV ICV_H
set -eu
lib=$1 header=$2
want=$(sed -n 's/^ICV_API [^(]*[ *]\([a-z_][a-z0-9_]*\)(.*/\1/p' "$header" | LC_ALL=C sort)
[ -n "$want" ] || { echo "no ICV_API function found in $header" >&2; exit 1; }
have=$(nm -D --defined-only "$lib" | awk '{ sub(/@.*/, "", $3); print $3 }' | LC_ALL=C sort)
if [ "$want" != "$have" ]; then
    echo "libicv exports other symbols than icv.h declares (< icv.h, > $lib):" >&2
    printf 'icv.h:\n%s\nlibicv:\n%s\n' "$want" "$have" >&2
    exit 1
fi
echo "libicv exports the $(echo "$want" | wc -l) functions of icv.h alone"
