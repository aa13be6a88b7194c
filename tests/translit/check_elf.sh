#!/bin/sh
# Checks that the transliteration library exports "transliterate" alone and
# needs no library but the C library.
lib=$1
status=0
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "transliterate " ]; then
    echo "exported symbols: $exports(expected: transliterate)"
    status=1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^libc\.so\.' | tr '\n' ' ')
if [ -n "$needed" ]; then
    echo "needs libraries other than the C library: $needed"
    status=1
fi
[ $status -eq 0 ] && echo "exports: $exports; needs: $(readelf -d "$lib" | grep -c NEEDED) libraries"
exit $status
