#!/usr/bin/env bash
# Fails when a C or C++ source of the tree differs from what clang-format
# makes of it (.clang-format). Generated tables (*.inc) are not checked.
# `make format` rewrites the sources in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "check-format: sources differ from .clang-format; run 'make format'" >&2
  exit 1
fi
