#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into BUILD_DIR and runs them all at
# once, one process per target, each for SECONDS, starting from the committed
# seed corpus. Fails when a target finds anything (crash, sanitizer report,
# leak, contract violation) or does not run; the input that broke is left in
# BUILD_DIR/fuzz-artifacts/. The summary lines (one per target, in the order
# of fuzz/targets.txt) go to BUILD_DIR/fuzz-summary.txt as well.
#   fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$1
secs=${2:-60}
case $secs in
    ''|*[!0-9]*) echo "$0: SECONDS must be a whole number" >&2; exit 2 ;;
esac
src=$(cd "$(dirname "$0")/.." && pwd)

for tool in clang clang++ cmake ninja; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 1; }
done

jobs=${JOBS:-$(nproc)}

# Configured through the fuzz preset (CMakePresets.json); another BUILD_DIR
# than the preset's own takes the same settings.
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ "$build" = "$src/build-fuzz" ]; then
    (cd "$src" && cmake --preset fuzz) >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log" >&2; exit 1; }
    (cd "$src" && cmake --build --preset fuzz -j "$jobs")
else
    (cd "$src" && cmake --preset fuzz -B "$build") >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log" >&2; exit 1; }
    cmake --build "$build" --target icv_fuzz -j "$jobs"
fi
targets_file=$build/fuzz/targets.txt
[ -s "$targets_file" ] || { echo "$0: no libFuzzer targets were built (is clang's libFuzzer installed?)" >&2; exit 1; }
mapfile -t names < <(grep -v '^$' "$targets_file")

# One target: runs it for $secs and leaves its exit status in $build/fuzz-NAME.rc.
fuzz_one() {
    local name=$1
    local work=$build/fuzz-work/$name
    local artifacts=$build/fuzz-artifacts/$name
    local log=$build/fuzz-$name.log
    rm -rf "$work" "$artifacts"
    mkdir -p "$work" "$artifacts"
    # New inputs go to the work corpus (first directory); the committed seeds
    # are only read.
    local rc=0
    "$build/fuzz/icv_fuzz_$name" -max_total_time="$secs" -print_final_stats=1 -max_len=4096 \
        -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$artifacts/" \
        "$work" "$src/fuzz/corpus/$name" >"$log" 2>&1 || rc=$?
    echo "$rc" >"$build/fuzz-$name.rc"
}

# Every target at once, one process each, so that the whole run takes
# $secs however many targets there are.
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' INT TERM
for name in "${names[@]}"; do
    rm -f "$build/fuzz-$name.rc"
    fuzz_one "$name" &
    pids+=($!)
done
wait "${pids[@]}" || true
trap - INT TERM

status=0
summary=""
for name in "${names[@]}"; do
    work=$build/fuzz-work/$name
    artifacts=$build/fuzz-artifacts/$name
    log=$build/fuzz-$name.log
    rc=$(cat "$build/fuzz-$name.rc" 2>/dev/null || echo "none")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -n 1)
    execs=${execs:-0}
    found=$(find "$artifacts" -type f | wc -l)
    line="fuzz $name: $execs executions in ${secs}s, corpus $(find "$work" -type f | wc -l) new inputs, $found findings, exit $rc"
    echo "$line"
    summary+="$line"$'\n'
    if [ "$rc" != 0 ] || [ "$found" -ne 0 ] || [ "$execs" -eq 0 ]; then
        status=1
        echo "---- $log (last 40 lines)" >&2
        tail -n 40 "$log" >&2 || true
        find "$artifacts" -type f -exec echo "finding: {}" \; >&2
    fi
done

printf '%s' "$summary" >"$build/fuzz-summary.txt"
exit $status
