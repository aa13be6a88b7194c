#!/usr/bin/env bash
# The packages on a fresh Debian 12, in roots of its own made with
# debootstrap under OUT_DIR:
#  1. autopkgtest (debian/tests) on the packages of OUT_DIR, in a fresh
#     root (the null runner, inside that root);
#  2. in a second fresh root, the .dsc of OUT_DIR rebuilt as anyone would
#     (dpkg-source -x, apt-get build-dep, dpkg-buildpackage): every package
#     must be byte for byte the one in OUT_DIR;
#  3. there, tests/package/system_steps.sh: the 1.0.0 packages (from their
#     commit, built with their own script) and the version before this one
#     (PREVIOUS_COMMIT, with a lower version number), upgrades and
#     downgrades many times with conversions running, purge, a C library
#     upgrade (the trigger), the i386 packages beside amd64, and the
#     consumers (iconv(1), C programs, libicv builds, icvconv, PHP's
#     iconv(), Perl's Text::Iconv, git's i18n.logOutputEncoding) at each
#     step;
#  4. make run in a third fresh root (fresh_run_test.sh): what it installs.
# Everything happens in those roots, in mount namespaces of their own; the
# machine's folders and packages are left as they were (checked at the end).
# Root only, never part of make test: make test-system runs it.
# Usage: system_test.sh OUT_DIR SOURCE_DIR
# FIRST_COMMIT (000e0f9, the commit the 1.0.0 packages were built from),
# PREVIOUS_COMMIT (377b20c, the last one before bridge files named by
# version) and DEBIAN_MIRROR (http://deb.debian.org/debian) can be set.
set -euo pipefail
out=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
first=${FIRST_COMMIT:-000e0f9}
previous=${PREVIOUS_COMMIT:-377b20c}
previous_version=1.0.0-1~prev1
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
    rm -rf --one-file-system "$root" "$work/old" "$work/old-out" "$work/prev" "$work/prev-out"
}
trap cleanup EXIT
mkdir -p "$work"
cleanup

echo "== the 1.0.0 packages (commit $first, its own packaging/build-deb.sh)"
mkdir -p "$work/old" "$work/old-out" "$work/prev" "$work/prev-out"
git -C "$src" archive "$first" | tar -x -C "$work/old"
for a in amd64 i386; do
    JOBS=$jobs bash "$work/old/packaging/build-deb.sh" $a "$work/old-out" > "$work/old-build-$a.log" 2>&1 ||
        { tail -n 40 "$work/old-build-$a.log" >&2; fail "building the $first packages for $a"; }
done
old=("$work/old-out/"*.deb)
[ ${#old[@]} -eq 2 ] || fail "the $first build made ${#old[@]} packages, not 2"

echo "== the previous version's packages (commit $previous as $previous_version, this packaging/build-deb.sh)"
git -C "$src" archive "$previous" | tar -x -C "$work/prev"
printf '%s\n' "icv-big5hkscs2004 ($previous_version) unstable; urgency=medium" "" \
    "  * The packaging of commit $previous, for the upgrade tests." "" \
    " -- icv-big5hkscs2004 maintainers <maintainers@users.noreply.c-seed-e9b65c78.example>  Mon, 21 Dec 2026 04:00:00 +0000" \
    > "$work/prev/debian/changelog"
LINTIAN=no JOBS=$jobs DEB_BUILD_OPTIONS=nocheck bash "$src/packaging/build-deb.sh" amd64 "$work/prev-out" "$work/prev" \
    > "$work/prev-build.log" 2>&1 || { tail -n 40 "$work/prev-build.log" >&2; fail "building the $previous packages"; }
prev=()
for p in icv-big5hkscs2004 libicv1 libicv-dev icvconv; do prev+=("$work/prev-out/${p}_${previous_version}_amd64.deb"); done
ls "${prev[@]}" > /dev/null || fail "the $previous build lacks a package"

# fresh_root DIR: a fresh Debian 12 root. The downloaded packages are kept
# between runs (a tarball of debootstrap's cache, and apt's archives); the
# root itself is made anew every time.
tarball=$work/bookworm-minbase.tar
if [ ! -f "$tarball" ]; then
    unshare -m --propagation private debootstrap --variant=minbase --make-tarball="$tarball.tmp" bookworm "$work/tarball-work" "$mirror" \
        > "$work/debootstrap.log" 2>&1 || { tail "$work/debootstrap.log" >&2; fail "debootstrap --make-tarball"; }
    mv "$tarball.tmp" "$tarball"
fi
mkdir -p "$work/apt-archives"
fresh_root() {
    local r=$1
    [ -n "$r" ] && [ "$r" != / ] || fail "fresh_root: no root folder"
    rm -rf --one-file-system "$r"
    unshare -m --propagation private debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$r" "$mirror" \
        > "$work/debootstrap.log" 2>&1 || { tail "$work/debootstrap.log" >&2; fail "debootstrap"; }
    cp /etc/resolv.conf "$r/etc/resolv.conf"
    # The archive as this machine sees it (its point release and security
    # updates), so that the rebuild has the build dependencies of the
    # same versions as make package had; DEBIAN_MIRROR alone otherwise.
    if [ -z "${DEBIAN_MIRROR:-}" ] && ls /etc/apt/sources.list.d/*.sources > /dev/null 2>&1; then
        rm -f "$r/etc/apt/sources.list"
        cp /etc/apt/sources.list.d/*.sources "$r/etc/apt/sources.list.d/"
    else
        echo "deb $mirror bookworm main" > "$r/etc/apt/sources.list"
    fi
    mkdir -p "$r/t"
}
# in_root DIR COMMAND...: COMMAND chrooted into DIR, in a mount namespace of
# its own (proc, dev, a tmpfs /tmp, apt's archives kept outside).
in_root() {
    local r=$1
    shift
    [ -n "$r" ] && [ "$r" != / ] || fail "in_root: no root folder"
    unshare -m --propagation private bash -c '
        set -e
        root=$1 archives=$2 jobs=$3
        shift 3
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs tmpfs "$root/tmp"
        mount --bind "$archives" "$root/var/cache/apt/archives"
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root JOBS=$jobs "$@"
    ' in-root "$r" "$work/apt-archives" "$jobs" "$@"
}
source_files=("$out/icv-big5hkscs2004_$version.dsc" "$out/icv-big5hkscs2004_${version%-*}.orig.tar.xz"
    "$out/icv-big5hkscs2004_$version.debian.tar.xz")

echo "== autopkgtest in a fresh Debian 12 root ($mirror)"
fresh_root "$root"
mkdir -p "$root/t/debs"
cp "${source_files[@]}" "$root/t/"
for f in "${new[@]}"; do case $f in *_amd64.deb) cp "$f" "$root/t/debs/" ;; esac; done
status=0
in_root "$root" bash -c '
    set -e
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update && apt-get install -y --no-install-recommends autopkgtest dpkg-dev; } > /t/apt.log 2>&1 ||
        { tail -n 30 /t/apt.log >&2; exit 1; }
    autopkgtest --output-dir /t/autopkgtest /t/debs/*.deb "/t/$1" -- null
' autopkgtest "icv-big5hkscs2004_$version.dsc" > "$work/autopkgtest.log" 2>&1 || status=$?
grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP|FLAKY)' "$work/autopkgtest.log" || true
[ $status -eq 0 ] || { tail -n 40 "$work/autopkgtest.log" >&2; fail "autopkgtest (status $status, $work/autopkgtest.log)"; }

echo "== a second fresh root: the .dsc rebuilt there, and the steps"
fresh_root "$root"
mkdir -p "$root/t/old" "$root/t/prev" "$root/t/new" "$root/t/rebuild"
cp "${source_files[@]}" "$root/t/rebuild/"
cp "$out/icv-big5hkscs2004_${version}_amd64.buildinfo" "$root/t/"
cp "${old[@]}" "$root/t/old/"
cp "${prev[@]}" "$root/t/prev/"
cp "${new[@]}" "$root/t/new/"
cp "$src/tests/package/system_steps.sh" "$src/tests/package/iconv_loop.c" "$src/tests/package/convert_loop.c" \
    "$src/tests/package/stop_loop.h" "$src/tests/package/system_iconv.c" "$src/tests/package/consumer.c" \
    "$src/tests/package/consumer_test.sh" \
    "$src/examples/hongkong.txt" "$src/translit/sample-simplified.txt" "$root/t/"
cp -r "$src/tests/package/consumer" "$root/t/consumer"
# 32-bit programs, built here: the root has no 32-bit compiler.
cc -m32 -O2 -Wall -Wextra -Werror -o "$root/t/system_iconv32" "$src/tests/package/system_iconv.c"
cc -m32 -O2 -Wall -Wextra -Werror -o "$root/t/iconv_loop32" "$src/tests/package/iconv_loop.c"

status=0
in_root "$root" bash /t/system_steps.sh /t || status=$?
[ $status -eq 0 ] || fail "the steps in the Debian 12 root (status $status)"

echo "== make run on a fresh Debian 12 root (git archive HEAD)"
bash "$src/tests/package/fresh_run_test.sh" "$src" "$work" "$tarball" "$mirror" || fail "make run on a fresh root"

echo "== this machine as it was"
diff -u <(echo "$host_before") <(host_snapshot) || fail "the machine changed"
echo "system test: passed"
