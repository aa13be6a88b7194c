#!/bin/sh
# Converts the bundled Hong Kong Chinese example from UTF-8 to BIG5-HKSCS2004
# and back with the built icvconv and the project's own modules only
# (UTF-8%BIG5-HKSCS2004.so and BIG5-HKSCS2004%UTF-8.so), and checks that the
# round trip gives back the original bytes.
# Usage: icvconv/run-example.sh BUILD_DIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
example="$src/examples/hongkong.txt"
out="$build/example.big5hkscs"
back="$build/example.roundtrip.txt"
tool="$build/bin/icvconv"

if [ ! -x "$tool" ]; then
    echo "$0: $tool is not built" >&2
    exit 1
fi

ICV_MODULE_PATH="$build/lib/iconv"
export ICV_MODULE_PATH

echo "Converting $example (UTF-8) to $out (BIG5-HKSCS2004):"
echo "  ICV_MODULE_PATH=$ICV_MODULE_PATH $tool -f UTF-8 -t BIG5-HKSCS2004 --verbose -o $out $example"
"$tool" -f UTF-8 -t BIG5-HKSCS2004 --verbose -o "$out" "$example"
echo "  $(wc -c < "$example") bytes of UTF-8 became $(wc -c < "$out") bytes of BIG5-HKSCS2004"

echo "Converting it back: $tool -f BIG5-HKSCS2004 -t UTF-8 -o $back $out"
"$tool" -f BIG5-HKSCS2004 -t UTF-8 -o "$back" "$out"
if cmp -s "$example" "$back"; then
    echo "The round trip gives back the original, byte for byte:"
    cat "$back"
    rm -f "$back"
else
    echo "$0: the round trip differs from the original ($back):" >&2
    cmp "$example" "$back" >&2 || true
    exit 1
fi
