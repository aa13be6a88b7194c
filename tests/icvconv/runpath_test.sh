#!/bin/sh
# No ELF file of the build has an empty entry in its run path (RPATH or
# RUNPATH): an empty entry makes the dynamic loader search the current
# folder, so a library planted there would be loaded.
# Usage: runpath_test.sh BUILD_DIR
set -u
build=$1
command -v readelf > /dev/null || { echo "readelf is missing"; exit 1; }
checked=0 bad=0
tmp=$(mktemp) || exit 1
trap 'rm -f "$tmp"' EXIT
find "$build" -type f -size +63c > "$tmp"
while IFS= read -r f; do
    [ "$(head -c 4 "$f" | od -An -c | tr -d ' \n')" = '177ELF' ] || continue
    checked=$((checked + 1))
    readelf -d "$f" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\2/p' | while IFS= read -r path; do
        case ":$path:" in
            *::*) echo "FAILED: $f: run path [$path] has an empty entry"; exit 1 ;;
        esac
    done || bad=$((bad + 1))
done < "$tmp"
echo "$checked ELF files checked, $bad with an empty run path entry"
[ "$checked" -gt 0 ] || { echo "FAILED: no ELF file found in $build"; exit 1; }
[ "$bad" -eq 0 ]
