#!/bin/sh
# Converts the bundled Hong Kong Chinese example from UTF-8 to BIG5-HKSCS2004
# with the built icvconv and checks that the C library's own iconv decodes
# the result back to the same text.
# Usage: framework/run-example.sh BUILD_DIR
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

echo "Decoding it back with the C library: iconv -f BIG5-HKSCS -t UTF-8 $out"
iconv -f BIG5-HKSCS -t UTF-8 "$out" > "$back"
if cmp -s "$example" "$back"; then
    echo "The decoded text equals the original:"
    cat "$back"
    rm -f "$back"
else
    echo "$0: the decoded text differs from the original ($back):" >&2
    cmp "$example" "$back" >&2 || true
    exit 1
fi
