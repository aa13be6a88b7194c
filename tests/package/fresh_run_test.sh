#!/usr/bin/env bash
# `make run` on a fresh Debian 12 root, as README's first command says: the
# tree as git has it (git archive HEAD), make itself installed first, then
# make run, which must install only what the build uses (tools/setup.sh
# run) and convert the example. Prints the packages it installed, their
# count and installed size. Root only; system_test.sh runs it.
# Usage: fresh_run_test.sh SOURCE_DIR WORK_DIR DEBOOTSTRAP_TARBALL [MIRROR]
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(realpath "$2")
tarball=$(realpath "$3")
mirror=${4:-http://deb.debian.org/debian}
root=$work/run-root
fail() {
    echo "fresh run test: FAILED: $*" >&2
    exit 1
}
[ -n "$work" ] && [ -f "$tarball" ] || fail "usage: fresh_run_test.sh SOURCE_DIR WORK_DIR TARBALL [MIRROR]"
mkdir -p "$work/apt-archives"
rm -rf --one-file-system "$root"
trap 'rm -rf --one-file-system "$root"' EXIT
unshare -m --propagation private debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" \
    > "$work/run-debootstrap.log" 2>&1 || { tail "$work/run-debootstrap.log" >&2; fail "debootstrap"; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"
mkdir -p "$root/src/icv"
git -C "$src" archive HEAD | tar -x -C "$root/src/icv"

status=0
unshare -m --propagation private bash -c '
    set -e
    root=$1 archives=$2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root bash -c "
        set -e
        export DEBIAN_FRONTEND=noninteractive
        apt-get update > /tmp/apt.log 2>&1 && apt-get install -y make > /tmp/apt.log 2>&1 ||
            { tail /tmp/apt.log >&2; exit 1; }
        dpkg-query -W -f=\"\\\${Package}\\n\" | sort > /tmp/before
        cd /src/icv && make run JOBS=4 > /tmp/run.log 2>&1 || { tail -n 30 /tmp/run.log >&2; exit 1; }
        grep -q \"round trip gives back the original\" /tmp/run.log
        dpkg-query -W -f=\"\\\${Package} \\\${Installed-Size}\\n\" | sort > /tmp/after
        join -v 1 /tmp/after /tmp/before > /src/installed
    "
' fresh-run "$root" "$work/apt-archives" || status=$?
[ $status -eq 0 ] || fail "make run in the fresh root (status $status)"
count=$(wc -l < "$root/src/installed")
kib=$(awk '{ s += $2 } END { print s }' "$root/src/installed")
echo "make run on a fresh Debian 12 root: passed; it installed $count packages, $((kib / 1024)) MiB installed:"
awk '{ printf "  %s (%d KiB)\n", $1, $2 }' "$root/src/installed"
