#!/usr/bin/env bash
# Sanitizer runs for CI: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan), and the thread test built with
# ThreadSanitizer (build-tsan). Any sanitizer report fails the run.
#   tests/reliability/run-sanitizers.sh [asan|tsan]...   (default: both)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cd "$src"
jobs=${JOBS:-$(nproc)}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

# Configure, build and test through the preset of the same name
# (CMakePresets.json), which also sets the sanitizer options: reports abort
# the process, so a finding cannot pass as a test that merely printed
# something; leaks are checked at exit.
configure() {
    mkdir -p "$2"
    cmake --preset "$1" >"$2/configure.log" 2>&1 ||
        { cat "$2/configure.log" >&2; return 1; }
}

for kind in "${kinds[@]}"; do
    case $kind in
    asan)
        build=$src/build-asan
        configure asan "$build"
        cmake --build --preset asan -j "$jobs"
        echo "== AddressSanitizer + UndefinedBehaviorSanitizer: whole suite"
        ctest --preset asan -j "$jobs"
        bash "$src/tests/reliability/figures.sh" "$build"
        ;;
    tsan)
        build=$src/build-tsan
        configure tsan "$build"
        cmake --build --preset tsan -j "$jobs"
        echo "== ThreadSanitizer: thread tests"
        ctest --preset tsan -j "$jobs"
        ;;
    *)
        echo "$0: unknown kind '$kind' (asan or tsan)" >&2
        exit 2
        ;;
    esac
done
