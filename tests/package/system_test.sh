#!/usr/bin/env bash
# Installs the built Debian package on this machine with apt, checks that
# every program reaches BIG5-HKSCS2004 with no environment variable (iconv(1)
# both ways, iconv(3) from a C program, icvconv, transliteration, building
# against libicv), removes it again and checks that the machine is as it was:
# no file of the package left, iconv -l as before, the C library's gconv
# module cache and folder byte for byte as before, the same packages
# installed. Changes system folders while it runs, so only `make
# test-system` runs it, as root, never `make test`.
# Usage: system_test.sh DEB SOURCE_DIR
set -euo pipefail
deb=$(realpath "$1")
src=$(realpath "$2")
package=$(dpkg-deb --field "$deb" Package)
arch=$(dpkg-deb --field "$deb" Architecture)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH)
gconv_dir=/usr/lib/$multiarch/gconv
cache=$gconv_dir/gconv-modules.cache

fail() {
    echo "system test: FAILED: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs and removes $package)"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "$deb is for $arch, this machine is $(dpkg --print-architecture)"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q -v '^unknown\|not-installed'; then
    fail "$package is already known to dpkg ($(dpkg-query -W -f='${Status}' "$package")); remove it first"
fi
for f in $(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|'); do
    [ -d "$f" ] && continue
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f exists before the install"
done

# A clean environment for every program that checks the installation.
clean() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
work=$(mktemp -d /tmp/icv-system-test.XXXXXX)
snapshot() {
    local dir=$1
    clean iconv -l > "$dir/iconv-l"
    if [ -e "$cache" ]; then sha256sum "$cache" > "$dir/cache"; else echo "no cache" > "$dir/cache"; fi
    (cd "$gconv_dir" && find . -printf '%p %M %s\n' | LC_ALL=C sort) > "$dir/gconv-folder"
    dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n' | LC_ALL=C sort > "$dir/packages"
    ldconfig -p | LC_ALL=C sort > "$dir/ld-cache"
}
mkdir "$work/before" "$work/after"
snapshot "$work/before"

installed=no
cleanup() {
    if [ $installed = yes ]; then
        echo "system test: removing $package after a failure" >&2
        DEBIAN_FRONTEND=noninteractive apt-get purge -y "$package" > /dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== apt-get install $deb"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "apt-get install"; }
dpkg-query -W -f='${Status}\n' "$package" | grep -q -x 'install ok installed' ||
    fail "$package is not fully installed: $(dpkg-query -W -f='${Status}' "$package")"
dpkg -L "$package" > "$work/files"
while read -r f; do
    [ -e "$f" ] || fail "$f listed by dpkg -L is missing"
done < "$work/files"
if [ -e "$cache" ]; then
    ! sha256sum --quiet --check "$work/before/cache" > /dev/null 2>&1 ||
        fail "the gconv module cache $cache was not rebuilt"
fi

example=$src/examples/hongkong.txt
echo "== iconv -l"
# (Through a file: grep -q would end iconv early, which pipefail reports.)
clean iconv -l > "$work/iconv-l"
grep -q -w 'BIG5-HKSCS2004' "$work/iconv-l" || fail "iconv -l does not list BIG5-HKSCS2004"
echo "== iconv -f UTF-8 -t BIG5-HKSCS2004"
clean iconv -f UTF-8 -t BIG5-HKSCS2004 "$example" > "$work/out.big5" || fail "iconv -t BIG5-HKSCS2004"
# The C library's own Big5-HKSCS decoder reads it back to the same text.
clean iconv -f BIG5-HKSCS -t UTF-8 "$work/out.big5" | cmp - "$example" ||
    fail "iconv -t BIG5-HKSCS2004 output does not decode back to $example"
for alias in BIG5-HKSCS:2004 BIG5HKSCS2004; do
    clean iconv -f UTF-8 -t "$alias" "$example" | cmp - "$work/out.big5" || fail "iconv -t $alias"
done

echo "== iconv -f BIG5-HKSCS2004 -t UTF-8"
# The bridge's second direction, where the package has it.
if grep -q -E '^module[[:space:]]+BIG5-HKSCS2004//' "$gconv_dir/gconv-modules.d/"icv-*.conf; then
    clean iconv -f BIG5-HKSCS2004 -t UTF-8 "$work/out.big5" | cmp - "$example" ||
        fail "iconv -f BIG5-HKSCS2004 does not give $example back"
else
    echo "skipped: the bridge of this package converts only to BIG5-HKSCS2004"
fi

echo "== iconv_open(\"BIG5-HKSCS2004\", \"UTF-8\") from C"
cc -Wall -Wextra -o "$work/system_iconv" "$src/tests/package/system_iconv.c"
clean "$work/system_iconv" || fail "iconv(3) from a C program"

echo "== //TRANSLIT through /usr/lib/iconv/cjkv_translit.so.1"
sample=$src/translit/sample-simplified.txt
clean iconv -f UTF-8 -t BIG5-HKSCS2004//TRANSLIT "$sample" > "$work/translit.big5" ||
    fail "iconv -t BIG5-HKSCS2004//TRANSLIT"
clean iconv -f BIG5-HKSCS -t UTF-8 "$work/translit.big5" > "$work/translit.txt" ||
    fail "the C library cannot read the //TRANSLIT output back"
! grep -q '?' "$work/translit.txt" || fail "//TRANSLIT left characters unconverted"

echo "== icvconv without ICV_MODULE_PATH"
clean icvconv -f UTF-8 -t BIG5-HKSCS2004 "$example" | cmp - "$work/out.big5" || fail "icvconv"
used=$(clean icvconv -l --verbose | awk -F '\t' '$1 == "UCS-4BE -> BIG5-HKSCS2004" { print $2 }')
[ -n "$used" ] && [ "$(realpath "$used")" = "/usr/lib/iconv/UCS-4BE%BIG5-HKSCS2004.so" ] ||
    fail "icvconv -l does not use /usr/lib/iconv: ${used:-no module}"
clean icvconv -f UTF-8 -t BIG5-HKSCS2004 --transliterate "$sample" > "$work/icvconv-translit.big5" ||
    fail "icvconv --transliterate"
cmp "$work/icvconv-translit.big5" "$work/translit.big5" || fail "icvconv --transliterate differs from //TRANSLIT"
clean man -w icvconv > /dev/null 2>&1 || [ ! -x /usr/bin/man ] || fail "man icvconv"

echo "== building against the installed libicv"
libdir=lib/$multiarch
for mode in pkg-config cmake; do
    bash "$src/tests/package/consumer_test.sh" $mode "" /usr "$libdir" lib/iconv "$src/tests/package" \
        "$work/consumer-$mode" || fail "consumer built with $mode"
done

echo "== apt-get remove $package"
DEBIAN_FRONTEND=noninteractive apt-get remove -y "$package" > "$work/remove.log" 2>&1 ||
    { cat "$work/remove.log" >&2; fail "apt-get remove"; }
while read -r f; do
    [ -d "$f" ] && [ ! -L "$f" ] && continue
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after apt-get remove"
done < "$work/files"
for d in /usr/lib/iconv /usr/share/doc/$package /usr/lib/$multiarch/cmake/icv; do
    [ ! -e "$d" ] || fail "$d is left after apt-get remove"
done
clean iconv -l > "$work/iconv-l"
! grep -q -w 'BIG5-HKSCS2004' "$work/iconv-l" || fail "iconv -l still lists BIG5-HKSCS2004"
DEBIAN_FRONTEND=noninteractive apt-get purge -y "$package" > "$work/purge.log" 2>&1 ||
    { cat "$work/purge.log" >&2; fail "apt-get purge"; }
installed=no
[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" != 'install ok installed' ] ||
    fail "dpkg still has $package"

echo "== the machine as it was"
snapshot "$work/after"
for what in iconv-l cache gconv-folder packages ld-cache; do
    diff -u "$work/before/$what" "$work/after/$what" || fail "$what differs from before the install"
done
echo "system test: passed ($package installed, used and removed; the machine is as it was)"
