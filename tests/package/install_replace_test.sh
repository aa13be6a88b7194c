#!/bin/sh
# Installs a build over its own earlier installation (in a DESTDIR staging
# tree) ten times while programs run from that installation: convert_loop
# with libicv and the module mapped for the whole run, and icvconv started
# again and again. Both must keep converting correctly, every library,
# module and program must have been replaced by rename (a new file under the
# name, the old one untouched), and no temporary file may be left.
# Usage: install_replace_test.sh BUILD_DIR WORK CONVERT_LOOP PREFIX LIBDIR EXAMPLE
set -eu
build=$1 work=$2 loop=$3 prefix=$4 libdir=$5 example=$6
unset ICV_MODULE_PATH

dest=$work/dest
root=$dest$prefix
rm -rf "$work"
mkdir -p "$work"
install_over() {
    DESTDIR=$dest cmake --install "$build" > "$work/install.log" 2>&1 || {
        cat "$work/install.log" >&2
        exit 1
    }
}
install_over
iconv -f UTF-8 -t BIG5-HKSCS "$example" > "$work/expected"

# The files as installed the first time, kept by hard links: a rewrite in
# place would show in them.
mkdir "$work/old"
(cd "$dest" && find . -type f \( -name '*.so' -o -name '*.so.*' -o -path "./${prefix#/}/bin/*" \)) \
    > "$work/mapped"
[ -s "$work/mapped" ] || { echo "no library or program installed" >&2; exit 1; }
while read -r f; do
    mkdir -p "$work/old/$(dirname "$f")"
    ln "$dest/$f" "$work/old/$f"
done < "$work/mapped"

stop=$work/stop
LD_LIBRARY_PATH=$root/$libdir "$loop" "$stop" > "$work/loop.log" 2>&1 &
loop_pid=$!
# icvconv started over and over from the installation.
(
    n=0
    while [ ! -f "$stop" ]; do
        "$root/bin/icvconv" -f UTF-8 -t BIG5-HKSCS2004 "$example" > "$work/tool.out" ||
            { echo "icvconv failed in run $n" > "$work/tool.err"; exit 1; }
        cmp -s "$work/tool.out" "$work/expected" ||
            { echo "icvconv gave other bytes in run $n" > "$work/tool.err"; exit 1; }
        n=$((n + 1))
    done
    echo "$n" > "$work/tool.runs"
) &
tool_pid=$!

# The loop holds its descriptor before the first install over it.
tries=0
until grep -q '^running$' "$work/loop.log"; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ] || ! kill -0 $loop_pid 2>/dev/null; then
        touch "$stop"
        echo "convert_loop did not start:" >&2
        cat "$work/loop.log" >&2
        exit 1
    fi
    sleep 0.1
done
grep -F -q "libicv: $root/$libdir/libicv.so.1" "$work/loop.log" || {
    touch "$stop"
    echo "convert_loop does not run from the installation:" >&2
    cat "$work/loop.log" >&2
    exit 1
}

for i in 1 2 3 4 5 6 7 8 9 10; do
    install_over
done
touch "$stop"

status=0
wait $loop_pid || status=$?
cat "$work/loop.log"
[ $status -eq 0 ] || { echo "convert_loop ended with status $status while installing" >&2; exit 1; }
status=0
wait $tool_pid || status=$?
if [ $status -ne 0 ]; then
    cat "$work/tool.err" >&2
    exit 1
fi
echo "icvconv runs: $(cat "$work/tool.runs")"

while read -r f; do
    [ "$(stat -c %i "$dest/$f")" != "$(stat -c %i "$work/old/$f")" ] || {
        echo "$f was rewritten in place, not replaced" >&2
        exit 1
    }
    cmp "$dest/$f" "$work/old/$f"
done < "$work/mapped"
left=$(find "$dest" -name '*.icv-new')
[ -z "$left" ] || { echo "temporary files left: $left" >&2; exit 1; }

rm -rf "$work"
echo "install replace test: passed"
