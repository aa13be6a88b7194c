#!/bin/sh
# Installs build trees under one prefix, as `make install PREFIX=... DESTDIR=...`
# does: every tree gets the prefix given here, whatever prefix it was
# configured with (DESTDIR is taken from the environment by cmake --install).
# Usage: install-builds.sh PREFIX BUILD_DIR...
set -eu
prefix=$1
shift
for build in "$@"; do
    [ -d "$build" ] || continue
    cmake --install "$build" --prefix "$prefix"
done
