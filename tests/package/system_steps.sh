#!/usr/bin/env bash
# The steps of system_test.sh, run as root inside its fresh Debian 12 root
# (never on a machine of its own: it installs, upgrades and purges).
# DIR holds rebuild/ (the source package, rebuilt first and compared with
# new/), old/ (the 1.0.0 packages), prev/ (the version before this one),
# new/ (these), the programs' sources and the sample texts.
# Usage: system_steps.sh DIR
set -euo pipefail
t=$1
cd "$t"
export DEBIAN_FRONTEND=noninteractive
ma=x86_64-linux-gnu
gconv_dir=/usr/lib/$ma/gconv
cache=$gconv_dir/gconv-modules.cache
example=$t/hongkong.txt
step=setup

fail() {
    echo "system steps: FAILED ($step): $*" >&2
    exit 1
}
apt_get() {
    apt-get "$@" > "$t/apt.log" 2>&1 || { tail -n 30 "$t/apt.log" >&2; fail "apt-get $*"; }
}

if [ -d "$t/rebuild" ]; then
    step="the .dsc rebuilt"
    echo "== $step: dpkg-source -x, apt-get build-dep, dpkg-buildpackage -us -uc -b"
    apt_get update
    apt_get dist-upgrade -y
    apt_get install -y --no-install-recommends build-essential
    dsc=$(ls "$t"/rebuild/*.dsc)
    (cd "$t/rebuild" && dpkg-source -x "$dsc" src > "$t/unpack.log" 2>&1) ||
        { cat "$t/unpack.log" >&2; fail "dpkg-source -x"; }
    (cd "$t/rebuild/src" && apt-get build-dep -y ./ > "$t/build-dep.log" 2>&1) ||
        { tail -n 30 "$t/build-dep.log" >&2; fail "apt-get build-dep ./"; }
    # The same DEB_BUILD_OPTIONS as make package's build: the .buildinfo
    # records them.
    (cd "$t/rebuild/src" && DEB_BUILD_OPTIONS=parallel=${JOBS:-6} dpkg-buildpackage -us -uc -b > "$t/build.log" 2>&1) ||
        { tail -n 40 "$t/build.log" >&2; fail "dpkg-buildpackage"; }
    count=0
    for deb in "$t"/rebuild/*.deb; do
        name=$(basename "$deb")
        [ -f "$t/new/$name" ] || case $name in *-dbgsym_*) continue ;; *) fail "the rebuild made $name, which make package did not" ;; esac
        cmp "$deb" "$t/new/$name" || fail "$name differs between make package and the rebuild of the .dsc"
        count=$((count + 1))
    done
    [ $count -ge 4 ] || fail "the rebuild made $count packages"
    buildinfo=$(ls "$t"/rebuild/*_amd64.buildinfo)
    # The .buildinfo names the same packages with the same checksums; the
    # rest of it (the build date, the installed build dependencies, which
    # follow the archive of the day) is printed where it differs.
    for field in Checksums-Sha256; do
        diff <(sed -n "/^$field:/,/^[A-Z]/p" "$t"/icv-big5hkscs2004_*_amd64.buildinfo) \
            <(sed -n "/^$field:/,/^[A-Z]/p" "$buildinfo") ||
            fail "the .buildinfo's $field differ"
    done
    # Build-Date is always the time of the build.
    echo "   $count packages identical to make package's, and the .buildinfo's checksums; the rest of it differs in:"
    diff "$t"/icv-big5hkscs2004_*_amd64.buildinfo "$buildinfo" | grep '^[<>]' | grep -v '^[<>]  [0-9a-f]\{40,\} ' | sed 's/^/     /' || true
    rm -rf "$t/rebuild"
fi

echo "== the consumers: PHP, Perl's Text::Iconv, git, a C compiler, pkg-config, CMake"
apt_get update
apt_get install -y --no-install-recommends php-cli libtext-iconv-perl git gcc libc6-dev pkgconf cmake ninja-build
[ -f "$cache" ] || fail "libc6 ships no $cache"

snapshot() {
    local dir=$1 folder
    mkdir -p "$dir"
    iconv -l > "$dir/iconv-l"
    sha256sum "$cache" > "$dir/cache"
    for folder in "$gconv_dir" /usr/lib/iconv /usr/lib/$ma/iconv; do
        [ -e "$folder" ] && (cd "$folder" && find . -printf '%p %M %s %l\n' | LC_ALL=C sort)
    done > "$dir/folders"
    dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n' | LC_ALL=C sort > "$dir/packages"
    ldconfig -p | LC_ALL=C sort > "$dir/ld-cache"
}
same_as() {
    local dir=$1 what
    snapshot "$t/now"
    for what in iconv-l cache folders packages ld-cache; do
        diff -u "$dir/$what" "$t/now/$what" || fail "$what differs from $dir"
    done
}
snapshot "$t/before"

# The module cache of FOLDER is what iconvconfig makes of the folder as it
# is now: our entries while a package is installed, the C library's alone
# once it is gone.
cache_right() {
    local folder=${1:-$gconv_dir}
    iconvconfig --nostdlib -o "$t/expected.cache" "$folder"
    cmp -s "$t/expected.cache" "$folder/gconv-modules.cache" ||
        fail "$folder/gconv-modules.cache is not what iconvconfig makes of the folder"
}
listed() {
    iconv -l > "$t/iconv-l"
    grep -q -w BIG5-HKSCS2004 "$t/iconv-l"
}
installed() {
    local p
    for p in "$@"; do
        [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] ||
            fail "$p is not installed: $(dpkg-query -W -f='${Status}' "$p" 2>&1)"
        dpkg --verify "$p" || fail "dpkg --verify $p"
    done
}
gone() {
    local p s
    for p in "$@"; do
        s=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
        case $s in "" | *not-installed) ;; *) fail "$p is still known to dpkg: $s" ;; esac
    done
}

# Conversions every version does: UTF-8 to BIG5-HKSCS2004 and back through
# iconv(1), iconv(3) from C, the languages, icvconv and libicv.
expected=$t/hongkong.big5
consumers() {
    iconv -f UTF-8 -t BIG5-HKSCS2004 "$example" > "$t/out.big5" || fail "iconv -t BIG5-HKSCS2004"
    if [ ! -f "$expected" ]; then
        # The first time: the C library's own Big5-HKSCS decoder reads it back.
        iconv -f BIG5-HKSCS -t UTF-8 "$t/out.big5" | cmp - "$example" ||
            fail "iconv -t BIG5-HKSCS2004 does not decode back to the example"
        cp "$t/out.big5" "$expected"
    fi
    cmp "$t/out.big5" "$expected" || fail "iconv -t BIG5-HKSCS2004 gives other bytes than before"
    iconv -f BIG5-HKSCS2004 -t UTF-8 "$expected" | cmp - "$example" || fail "iconv -f BIG5-HKSCS2004"
    cc -Wall -Wextra -o "$t/system_iconv" "$t/system_iconv.c" && "$t/system_iconv" > /dev/null ||
        fail "iconv(3) from a C program"

    php -r '$t = file_get_contents($argv[1]); $b = iconv("UTF-8", "BIG5-HKSCS2004", $t);
            if ($b === false || iconv("BIG5-HKSCS2004", "UTF-8", $b) !== $t) exit(1); echo $b;' \
        "$example" > "$t/php.big5" || fail "PHP's iconv()"
    cmp "$t/php.big5" "$expected" || fail "PHP's iconv() gives other bytes than iconv(1)"
    # From BIG5-HKSCS2004 to a code set the C library chains after the
    # bridge (through the module cache, as every program reaches it).
    php -r 'echo iconv("BIG5-HKSCS2004", "UTF-16LE", file_get_contents($argv[1]));' "$expected" > "$t/php.utf16" ||
        fail "PHP's iconv() to UTF-16LE"
    iconv -f UTF-8 -t UTF-16LE "$example" | cmp - "$t/php.utf16" || fail "PHP's iconv() to UTF-16LE gives other bytes"

    perl -MText::Iconv -e '
        local $/; open my $f, "<", $ARGV[0] or die; my $t = <$f>;
        my $b = Text::Iconv->new("UTF-8", "BIG5-HKSCS2004")->convert($t);
        defined $b or exit 1;
        my $back = Text::Iconv->new("BIG5-HKSCS2004", "UTF-8")->convert($b);
        defined $back && $back eq $t or exit 1;
        print $b;' "$example" > "$t/perl.big5" || fail "Perl's Text::Iconv"
    cmp "$t/perl.big5" "$expected" || fail "Perl's Text::Iconv gives other bytes than iconv(1)"

    # git re-encodes a UTF-8 commit message for i18n.logOutputEncoding (and
    # keeps UTF-8, silently, where iconv fails); the message is one line of
    # the example.
    rm -rf "$t/repo"
    git init -q "$t/repo"
    sed -n 3p "$example" > "$t/line.txt"
    iconv -f UTF-8 -t BIG5-HKSCS2004 "$t/line.txt" > "$t/line.big5"
    git -C "$t/repo" -c user.name=t -c user.email=t@localhost commit -q --allow-empty -F "$t/line.txt"
    git -C "$t/repo" -c i18n.logOutputEncoding=BIG5-HKSCS2004 log -1 --format=%B > "$t/git.big5"
    cmp "$t/git.big5" <(cat "$t/line.big5"; echo) || fail "git log with i18n.logOutputEncoding=BIG5-HKSCS2004"
    cmp -s "$t/line.big5" "$t/line.txt" && fail "the git check's line is ASCII"

    icvconv -f UTF-8 -t BIG5-HKSCS2004 "$example" | cmp - "$expected" || fail "icvconv"
    icvconv -f BIG5-HKSCS2004 -t UTF-8 "$expected" | cmp - "$example" || fail "icvconv -f BIG5-HKSCS2004"
    iconv -f UTF-8 -t BIG5-HKSCS2004//TRANSLIT "$t/sample-simplified.txt" > "$t/translit.big5" ||
        fail "iconv -t BIG5-HKSCS2004//TRANSLIT"
    iconv -f BIG5-HKSCS -t UTF-8 "$t/translit.big5" | grep -q '?' && fail "//TRANSLIT left characters unconverted"
    local mode
    for mode in pkg-config cmake; do
        sh "$t/consumer_test.sh" $mode "" /usr lib/$ma lib/iconv "$t" "$t/consumer-$mode" > "$t/consumer.log" 2>&1 ||
            { cat "$t/consumer.log" >&2; fail "a program built against libicv with $mode"; }
    done
}

# Conversions that run while packages change under them: iconv_loop holds
# iconv(3) descriptors and opens new ones every round, convert_loop does the
# same with libicv (built against the previous version), and a shell loop
# runs a new iconv(1) every round. Each must finish without a wrong result.
start_loops() {
    rm -f "$t/stop"
    "$t/iconv_loop" "$t/stop" > "$t/iconv_loop.out" 2>&1 &
    iconv_loop=$!
    "$t/convert_loop" "$t/stop" > "$t/convert_loop.out" 2>&1 &
    convert_loop=$!
    # Both editions where both versions have both (with_2008).
    (n=0; while [ ! -e "$t/stop" ]; do
        iconv -f UTF-8 -t BIG5-HKSCS2004 "$example" | cmp -s - "$expected" || { echo "round $n: wrong"; exit 1; }
        if [ -n "${with_2008:-}" ]; then
            iconv -f UTF-8 -t BIG5-HKSCS2008 "$example" | cmp -s - "$expected" || { echo "round $n: wrong (2008)"; exit 1; }
        fi
        n=$((n + 1))
    done; echo "rounds: $n") > "$t/iconv1_loop.out" 2>&1 &
    iconv1_loop=$!
    for _ in $(seq 100); do
        grep -q running "$t/iconv_loop.out" && grep -q running "$t/convert_loop.out" && break
        sleep 0.1
    done
    grep -q running "$t/iconv_loop.out" || { cat "$t/iconv_loop.out" >&2; fail "iconv_loop did not start"; }
    grep -q running "$t/convert_loop.out" || { cat "$t/convert_loop.out" >&2; fail "convert_loop did not start"; }
}
stop_loops() {
    touch "$t/stop"
    local name pid status
    for name in iconv_loop convert_loop iconv1_loop; do
        pid=${!name}
        status=0
        wait "$pid" || status=$?
        [ $status -eq 0 ] || { cat "$t/$name.out" >&2; fail "$name ended with status $status"; }
        echo "   $name: $(grep rounds "$t/$name.out")"
    done
}

old_amd64=$(ls "$t"/old/icv-big5hkscs2004_*_amd64.deb)
new_amd64=()
for p in icv-big5hkscs2004 libicv1 libicv-dev icvconv; do new_amd64+=("$(ls "$t"/new/${p}_*_amd64.deb)"); done
# Every path of the previous package but its documentation folder: all
# of them must be there, as files or links, while either version is installed.
dpkg-deb --contents "$old_amd64" | awk '$1 !~ /^d/ { print substr($6, 2) }' | grep -v '^/usr/share/doc/' > "$t/old-paths"
all_there() {
    local f
    while read -r f; do
        [ -e "$f" ] || fail "$f (a path of the previous version) is missing"
    done < "$t/old-paths"
}

step="install the previous version"
echo "== $step: $(basename "$old_amd64")"
apt_get install -y "$old_amd64"
installed icv-big5hkscs2004
cache_right
listed || fail "iconv -l does not list BIG5-HKSCS2004"
all_there
iconv -f UTF-8 -t BIG5-HKSCS2004 "$example" > "$expected"
iconv -f BIG5-HKSCS -t UTF-8 "$expected" | cmp - "$example" || fail "the previous version's output does not decode back"
cc -O2 -Wall -o "$t/iconv_loop" "$t/iconv_loop.c"
cc -O2 -Wall -o "$t/convert_loop" "$t/convert_loop.c" -licv -ldl

step="upgrade to this version, with conversions running"
echo "== $step"
start_loops
apt_get install -y "${new_amd64[@]}"
stop_loops
installed icv-big5hkscs2004 libicv1 libicv-dev icvconv
cache_right
listed || fail "iconv -l does not list BIG5-HKSCS2004"
all_there
consumers

# Upgrades and downgrades between this version and the one before it, again
# and again, each with conversions running: at no instant may a new
# iconv(1), a new iconv(3) descriptor or libicv fail.
prev_debs=()
for p in icv-big5hkscs2004 libicv1 libicv-dev icvconv; do prev_debs+=("$(ls "$t"/prev/${p}_*_amd64.deb)"); done
prev_version=$(dpkg-deb -f "${prev_debs[0]}" Version)
new_version=$(dpkg-deb -f "${new_amd64[0]}" Version)
with_2008=yes
for round in $(seq "${UPGRADE_ROUNDS:-8}"); do
    step="round $round: downgrade to $prev_version, with conversions running"
    echo "== $step"
    start_loops
    apt_get install -y --allow-downgrades "${prev_debs[@]}"
    stop_loops
    [ "$(dpkg-query -W -f='${Version}' icv-big5hkscs2004)" = "$prev_version" ] || fail "not $prev_version"
    installed icv-big5hkscs2004 libicv1 libicv-dev icvconv
    cache_right
    step="round $round: upgrade to $new_version, with conversions running"
    echo "== $step"
    start_loops
    apt_get install -y "${new_amd64[@]}"
    stop_loops
    [ "$(dpkg-query -W -f='${Version}' icv-big5hkscs2004)" = "$new_version" ] || fail "not $new_version"
    installed icv-big5hkscs2004 libicv1 libicv-dev icvconv
    cache_right
done
step="reinstall this version, with conversions running"
echo "== $step"
start_loops
apt_get install -y --reinstall "${new_amd64[@]}"
stop_loops
cache_right
consumers
with_2008=

step="a C library upgrade (reinstalled libc6 replaces the module cache)"
echo "== $step"
apt_get install -y --reinstall libc6
cache_right
listed || fail "iconv -l lost BIG5-HKSCS2004: the trigger did not rebuild the cache"
consumers

step="downgrade to the previous version, with conversions running"
echo "== $step"
start_loops
apt_get install -y --purge --allow-downgrades "$old_amd64" libicv1- libicv-dev- icvconv-
stop_loops
installed icv-big5hkscs2004
[ "$(dpkg-query -W -f='${Version}' icv-big5hkscs2004)" = "$(dpkg-deb -f "$old_amd64" Version)" ] ||
    fail "icv-big5hkscs2004 is not the previous version"
gone libicv1 libicv-dev icvconv
[ ! -e /usr/lib/$ma/iconv ] || fail "/usr/lib/$ma/iconv (this version's) is left"
cache_right
all_there
iconv -f UTF-8 -t BIG5-HKSCS2004 "$example" | cmp - "$expected" || fail "iconv after the downgrade"

step="purge the previous version"
echo "== $step"
apt_get purge -y icv-big5hkscs2004
gone icv-big5hkscs2004
cache_right
! listed || fail "iconv -l still lists BIG5-HKSCS2004"
same_as "$t/before"

step="install this version afresh and purge it"
echo "== $step"
apt_get install -y "${new_amd64[@]}"
installed icv-big5hkscs2004 libicv1 libicv-dev icvconv
cache_right
consumers
apt_get purge -y icv-big5hkscs2004 libicv1 libicv-dev icvconv
gone icv-big5hkscs2004 libicv1 libicv-dev icvconv
cache_right
same_as "$t/before"

step="the i386 packages beside the amd64 ones"
echo "== $step"
dpkg --add-architecture i386
apt_get update
apt_get install -y --no-install-recommends libc6:i386 libstdc++6:i386 libgcc-s1:i386
i386_gconv=/usr/lib/i386-linux-gnu/gconv
[ -f "$i386_gconv/gconv-modules.cache" ] || fail "libc6:i386 ships no module cache"
snapshot "$t/before-i386"
sha256sum "$i386_gconv/gconv-modules.cache" > "$t/i386-cache"
old_i386=$(ls "$t"/old/icv-big5hkscs2004-i386_*_i386.deb)
apt_get install -y "$old_amd64" "$old_i386"
cache_right "$i386_gconv"
"$t/system_iconv32" > /dev/null || fail "32-bit iconv(3) with the previous version"
new_i386=("$(ls "$t"/new/icv-big5hkscs2004_*_i386.deb)" "$(ls "$t"/new/libicv1_*_i386.deb)")
apt_get install -y --purge "${new_amd64[@]}" "${new_i386[@]}" icv-big5hkscs2004-i386-
installed icv-big5hkscs2004:amd64 icv-big5hkscs2004:i386 libicv1:amd64 libicv1:i386 icvconv
gone icv-big5hkscs2004-i386
cache_right
cache_right "$i386_gconv"
"$t/system_iconv32" > /dev/null || fail "32-bit iconv(3) beside the amd64 packages"
rm -f "$t/stop"
"$t/iconv_loop32" "$t/stop" > "$t/iconv_loop32.out" 2>&1 &
loop32=$!
sleep 0.5
touch "$t/stop"
wait $loop32 || { cat "$t/iconv_loop32.out" >&2; fail "32-bit iconv(3) both ways"; }
consumers
apt_get purge -y icv-big5hkscs2004:amd64 icv-big5hkscs2004:i386 libicv1:amd64 libicv1:i386 libicv-dev icvconv
cache_right
cache_right "$i386_gconv"
sha256sum --quiet --check "$t/i386-cache" || fail "the i386 module cache is not the C library's again"
same_as "$t/before-i386"

echo "system steps: passed"
