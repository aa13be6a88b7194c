#!/bin/sh
# Checks that the transliteration library exports "transliterate" alone,
# needs no library but the C library, and is never unloaded once loaded
# (-z nodelete: the module opens it at every open and one-shot call).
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
if ! readelf -d "$lib" | grep -q 'FLAGS_1.*NODELETE'; then
    echo "not linked with -z nodelete: every one-shot call would map and unmap it again"
    status=1
fi
[ $status -eq 0 ] && echo "exports: $exports; needs: $(readelf -d "$lib" | grep -c NEEDED) libraries"
exit $status
