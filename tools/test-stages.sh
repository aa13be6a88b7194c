#!/usr/bin/env bash
# make test: runs its stages in order, each a make target of its own, and
# prints at the end how long each took, so that the time of every stage is
# in every CI log. A failing stage stops the run, unless make keeps going
# (make -k test): then every stage runs and the run fails at the end.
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

# make -k passes k in MAKEFLAGS' first word (the single-letter flags).
keep_going() {
    local flags=${MAKEFLAGS:-}
    flags=${flags%% *}
    case $flags in -*) return 1 ;; *k*) return 0 ;; *) return 1 ;; esac
}

status=0
for stage in "$@"; do
    start=$(date +%s)
    echo "== make test: $stage"
    if make --no-print-directory "$stage"; then result=ok; else result=FAILED status=1; fi
    names+=("$stage")
    times+=($(($(date +%s) - start)))
    results+=("$result")
    if [ $status -ne 0 ] && ! keep_going; then
        exit $status
    fi
done
exit $status
