#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmark need,
# when they are missing. Idempotent: does nothing when everything is there.
# As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc-multilib g++-multilib
  libgtest-dev googletest libbenchmark-dev
  libicu-dev icu-devtools python3
  clang clang-format libclang-rt-14-dev valgrind
  unicode-data manpages-zh python3-matplotlib
  dpkg-dev lintian pkgconf
  man-db php-cli libtext-iconv-perl libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# python3 may come from elsewhere than Debian (pyenv): accept any on PATH.
if command -v python3 >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = python3 ] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
