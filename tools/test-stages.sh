#!/usr/bin/env bash
# make test: runs its stages in order, each a make target of its own, and
# prints at the end how long each took (also when one fails: the run stops
# there), so that the time of every stage is in every CI log.
#   tools/test-stages.sh STAGE...
set -uo pipefail
cd "$(dirname "$0")/.."

names=()
times=()
results=()
report() {
    local total=0 i
    echo
    echo "== make test: stages (wall time, $(nproc) cores)"
    for i in "${!names[@]}"; do
        printf '  %-18s %4dm%02ds  %s\n' "${names[$i]}" $((times[i] / 60)) $((times[i] % 60)) "${results[$i]}"
        total=$((total + times[i]))
    done
    printf '  %-18s %4dm%02ds\n' total $((total / 60)) $((total % 60))
}
trap report EXIT

status=0
for stage in "$@"; do
    start=$(date +%s)
    echo "== make test: $stage"
    if make --no-print-directory "$stage"; then result=ok; else result=FAILED status=1; fi
    names+=("$stage")
    times+=($(($(date +%s) - start)))
    results+=("$result")
    [ $status -eq 0 ] || exit $status
done
exit 0
