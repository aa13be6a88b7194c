#!/usr/bin/env bash
# The packages on a fresh Debian 12: builds the previous version's packages
# (1.0.0, from its commit, with its own packaging/build-deb.sh), makes a
# Debian 12 root of its own with debootstrap under OUT_DIR, and runs
# tests/package/system_steps.sh there: build the committed tree with
# apt-get build-dep ./ && dpkg-buildpackage, install the previous version, upgrade
# to the packages in OUT_DIR and downgrade again with conversions running,
# purge, a C library upgrade (the trigger), the i386 packages beside amd64,
# and the consumers (iconv(1), C programs, libicv builds, icvconv, PHP's
# iconv(), Perl's Text::Iconv, git's i18n.logOutputEncoding) at each step.
# Everything happens in that root, in a mount namespace of its own; the
# machine's folders and packages are left as they were (checked at the end).
# Root only, never part of make test: make test-system runs it.
# Usage: system_test.sh OUT_DIR SOURCE_DIR
# PREVIOUS_COMMIT (000e0f9, the commit the 1.0.0 packages were built from)
# and DEBIAN_MIRROR (http://deb.debian.org/debian) can be set.
set -euo pipefail
out=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
previous=${PREVIOUS_COMMIT:-000e0f9}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-6}

fail() {
    echo "system test: FAILED: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "must run as root (debootstrap, chroot, mount namespaces)"
[ "$(dpkg --print-architecture)" = amd64 ] || fail "runs on amd64 (it checks the i386 packages beside the amd64 ones)"
version=$(cd "$src" && dpkg-parsechangelog -S Version)
new=()
for p in icv-big5hkscs2004 libicv1 libicv-dev icvconv; do
    for a in amd64 i386; do
        f=$out/${p}_${version}_$a.deb
        [ -f "$f" ] || fail "$f is missing: run make package first"
        new+=("$f")
    done
done

# What the machine has before; compared at the end.
host_snapshot() {
    dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n' | LC_ALL=C sort
    dpkg --print-foreign-architectures
    sha256sum /usr/lib/x86_64-linux-gnu/gconv/gconv-modules.cache
    ls -la /usr/lib/iconv /usr/lib/x86_64-linux-gnu/gconv 2>&1
    findmnt -rn -o TARGET | LC_ALL=C sort
}
if ! command -v debootstrap > /dev/null; then
    echo "== installing debootstrap (a tool of this test, as make package installs the build dependencies)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap > /dev/null
fi
host_before=$(host_snapshot)

work=$out/system-test
root=$work/root
cleanup() {
    # The mounts were in the namespace of unshare, gone with it; nothing of
    # the root is mounted here, so --one-file-system removes only its files.
    rm -rf --one-file-system "$root" "$work/old" "$work/old-out"
}
trap cleanup EXIT
mkdir -p "$work"
rm -rf --one-file-system "$root" "$work/old" "$work/old-out"

echo "== the previous version's packages (commit $previous, its own packaging/build-deb.sh)"
mkdir -p "$work/old" "$work/old-out"
git -C "$src" archive "$previous" | tar -x -C "$work/old"
for a in amd64 i386; do
    JOBS=$jobs bash "$work/old/packaging/build-deb.sh" $a "$work/old-out" > "$work/old-build-$a.log" 2>&1 ||
        { tail -n 40 "$work/old-build-$a.log" >&2; fail "building the $previous packages for $a"; }
done
old=("$work/old-out/"*.deb)
[ ${#old[@]} -eq 2 ] || fail "the $previous build made ${#old[@]} packages, not 2"

echo "== a fresh Debian 12 root (debootstrap bookworm, $mirror)"
# The downloaded packages are kept between runs (a tarball of debootstrap's
# and apt's cache); the root itself is made anew every time.
tarball=$work/bookworm-minbase.tar
if [ ! -f "$tarball" ]; then
    unshare -m --propagation private debootstrap --variant=minbase --make-tarball="$tarball.tmp" bookworm "$work/tarball-work" "$mirror" \
        > "$work/debootstrap.log" 2>&1 || { tail "$work/debootstrap.log" >&2; fail "debootstrap --make-tarball"; }
    mv "$tarball.tmp" "$tarball"
fi
unshare -m --propagation private debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" \
    > "$work/debootstrap.log" 2>&1 || { tail "$work/debootstrap.log" >&2; fail "debootstrap"; }
mkdir -p "$work/apt-archives" "$root/t/old" "$root/t/new"
cp "${old[@]}" "$root/t/old/"
cp "${new[@]}" "$root/t/new/"
cp "$src/tests/package/system_steps.sh" "$src/tests/package/iconv_loop.c" "$src/tests/package/convert_loop.c" \
    "$src/tests/package/stop_loop.h" "$src/tests/package/system_iconv.c" "$src/tests/package/consumer.c" \
    "$src/tests/package/consumer_test.sh" \
    "$src/examples/hongkong.txt" "$src/translit/sample-simplified.txt" "$root/t/"
cp -r "$src/tests/package/consumer" "$root/t/consumer"
# 32-bit programs, built here: the root has no 32-bit compiler.
cc -m32 -O2 -Wall -Wextra -Werror -o "$root/t/system_iconv32" "$src/tests/package/system_iconv.c"
cc -m32 -O2 -Wall -Wextra -Werror -o "$root/t/iconv_loop32" "$src/tests/package/iconv_loop.c"
# The committed tree, as a clone has it, for the build in the root.
mkdir -p "$root/t/clone/icv"
git -C "$src" archive HEAD | tar -x -C "$root/t/clone/icv"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"

echo "== the steps, in the root"
status=0
unshare -m --propagation private bash -c '
    set -e
    root=$1
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mount --bind "$2" "$root/var/cache/apt/archives"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root JOBS=$3 \
        bash /t/system_steps.sh /t
' system-test "$root" "$work/apt-archives" "$jobs" || status=$?
[ $status -eq 0 ] || fail "the steps in the Debian 12 root (status $status)"

echo "== this machine as it was"
diff -u <(echo "$host_before") <(host_snapshot) || fail "the machine changed"
echo "system test: passed"
