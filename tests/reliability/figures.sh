#!/usr/bin/env bash
# Prints the reliability figures that the last test run of each build
# directory given recorded: threads and rounds, faults injected, open/close
# cycles (of the designed module, and of every module pair), peer
# comparisons, and fuzz executions per target.
#   tests/reliability/figures.sh BUILD_DIR...
set -euo pipefail
status=0
for build in "$@"; do
    log=$build/Testing/Temporary/LastTest.log
    if [ -f "$log" ]; then
        grep -hE '^(threads|faults \(|cycles \(|peer |pair (threads|faults|cycles) )' "$log" | sed "s|^|$(basename "$build"): |" || true
    fi
    if [ -f "$build/fuzz-summary.txt" ]; then
        sed "s|^|$(basename "$build"): |" "$build/fuzz-summary.txt"
    fi
    if [ ! -f "$log" ] && [ ! -f "$build/fuzz-summary.txt" ]; then
        echo "$0: $build has no test log or fuzz summary" >&2
        status=1
    fi
done
exit $status
