#!/usr/bin/env bash
# Installs the Debian packages that the named entry points need, when they
# are missing; each entry point of the Makefile names its own list, so that
# none installs what it does not use. Idempotent: does nothing when
# everything is there. As root it runs apt-get; otherwise it prints the
# command to run.
# Usage: tools/setup.sh [LIST...]   (no list: every one, as `make setup`)
set -euo pipefail

declare -A lists=(
  # make run: configure, build (no tests), convert the example.
  [run]="cmake ninja-build g++"
  # make build: the native build with its tests (among them the chart, the
  # man pages, and the README's PHP, Perl and xmllint examples).
  [build]="cmake ninja-build g++ libgtest-dev googletest python3 libicu-dev icu-devtools unicode-data pkgconf python3-matplotlib man-db php-cli libtext-iconv-perl libxml2-utils"
  # make build32, test-32: the 32-bit objects and GoogleTest from its sources.
  [build32]="gcc-multilib g++-multilib googletest"
  # make test: everything above, the sanitizers, fuzzing, leak checks, format.
  [test]="clang clang-format libclang-rt-14-dev valgrind"
  [format]="clang-format"
  # make bench: Google Benchmark, ICU, the zh_TW manual pages as input,
  # matplotlib for its chart.
  [bench]="libbenchmark-dev libicu-dev manpages-zh python3-matplotlib"
  # make package: the tools around dpkg-buildpackage; packaging/build-deb.sh
  # installs the source package's Build-Depends itself (apt-get build-dep).
  [package]="dpkg-dev lintian"
  # make test-system: a fresh Debian root and the 32-bit test programs.
  [test-system]="debootstrap gcc-multilib"
)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(run build build32 test format bench package test-system)

packages=()
for n in "${names[@]}"; do
  [ -n "${lists[$n]+x}" ] || { echo "setup: no list '$n' (${!lists[*]})" >&2; exit 2; }
  read -r -a more <<< "${lists[$n]}"
  packages+=("${more[@]}")
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# python3 may come from elsewhere than Debian (pyenv): accept any on PATH.
if command -v python3 >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]+"${missing[@]}"}"; do [ "$p" = python3 ] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

[ ${#missing[@]} -eq 0 ] && exit 0

# The lists that name every package they use install without the
# recommended ones; the test suite's may rely on what its tools recommend.
apt_args=(-y)
minimal=yes
for n in "${names[@]}"; do
  case $n in run | format | package | test-system) ;; *) minimal=no ;; esac
done
[ $minimal = no ] || apt_args+=(--no-install-recommends)

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install "${apt_args[@]}" "${missing[@]}"
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run: sudo apt-get update && sudo apt-get install ${apt_args[*]} ${missing[*]}" >&2
  exit 1
fi
