#!/usr/bin/env bash
# Checks that two packages can be installed side by side: no path other
# than a folder appears in both.
# Usage: packaging/check-beside.sh A.deb B.deb
set -euo pipefail
files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort; }
common=$(LC_ALL=C comm -12 <(files "$1") <(files "$2"))
if [ -n "$common" ]; then
    echo "check-beside.sh: $1 and $2 both hold:" >&2
    echo "$common" >&2
    exit 1
fi
echo "check-beside.sh: $(basename "$1") and $(basename "$2") have no file in common"
