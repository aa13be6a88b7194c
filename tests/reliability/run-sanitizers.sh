#!/usr/bin/env bash
# Sanitizer runs for CI: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan), and the thread test built with
# ThreadSanitizer (build-tsan). Any sanitizer report fails the run.
#   tests/reliability/run-sanitizers.sh [asan|tsan]...   (default: both)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

# Reports abort the process, so a finding cannot pass as a test that merely
# printed something; leaks are checked at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

configure() {
    mkdir -p "$1"
    cmake -G Ninja -S "$src" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DICV_SANITIZE="$2" >"$1/configure.log" 2>&1 ||
        { cat "$1/configure.log" >&2; return 1; }
}

for kind in "${kinds[@]}"; do
    case $kind in
    asan)
        build=$src/build-asan
        configure "$build" address
        cmake --build "$build" -j "$jobs"
        echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
        ctest --test-dir "$build" --output-on-failure -j "$jobs"
        bash "$src/tests/reliability/figures.sh" "$build"
        ;;
    tsan)
        build=$src/build-tsan
        configure "$build" thread
        cmake --build "$build" -j "$jobs" --target test_reliability_threads test_reliability_decode \
            test_reliability_utf8
        echo "== ThreadSanitizer: thread tests"
        "$build/tests/reliability/test_reliability_threads"
        "$build/tests/reliability/test_reliability_decode" --gtest_filter='*Thread*'
        "$build/tests/reliability/test_reliability_utf8" --gtest_filter='*Thread*'
        ;;
    *)
        echo "$0: unknown kind '$kind' (asan or tsan)" >&2
        exit 2
        ;;
    esac
done
