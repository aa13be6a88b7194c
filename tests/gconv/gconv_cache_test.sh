#!/bin/sh
# The installed bridge as the C library finds it on a system: in the C
# library's own gconv folder, registered in its module cache (which
# iconvconfig builds there), with no GCONV_PATH. All of it happens in a
# private mount namespace, over an overlay of the system folders that
# vanishes with the namespace; the machine's folders are never written.
# Needs root (skipped otherwise, exit status 77).
#
# The C library's converters give the expected bytes: a text in each of the
# target code sets, and its Big5 form from the C library's BIG5-HKSCS.
# Decoding BIG5-HKSCS2004 into each code set, and encoding each into it,
# through iconv(1) (with CLI 1) and through PROGRAM (gconv_cache_iconv.c,
# whole and in small pieces into a small output buffer), must give those.
#
# Usage: gconv_cache_test.sh BRIDGE CONF MODULE_DIR PROGRAM TEXT CLI
#   BRIDGE      the INTERNAL build of the bridge, in its build folder (the
#               2008 edition's, BIG5-HKSCS2008.so, beside it)
#   CONF        its gconv-modules file (installed as gconv-modules.d/*.conf)
#   MODULE_DIR  the build's module folder, at the same place relative to
#               BRIDGE's folder as the bridge looks for it when installed
#   PROGRAM     an iconv(3) program of the bridge's architecture
#   TEXT        a UTF-8 text whose characters the C library's BIG5-HKSCS
#               and ours convert alike
#   CLI         1: also the system's iconv(1) (same architecture)
set -u
if [ $# -ne 6 ]; then
    echo "usage: $0 BRIDGE CONF MODULE_DIR PROGRAM TEXT CLI" >&2
    exit 2
fi
bridge=$1 conf=$2 module_dir=$3 program=$4 text=$5 cli=$6

if [ -z "${ICV_CACHE_TEST_NS:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: a private mount namespace over the system's gconv folder needs root"
        exit 77
    fi
    if ! why=$(unshare -m true 2>&1); then
        echo "skipped: unshare -m is not permitted here ($why)"
        exit 77
    fi
    ICV_CACHE_TEST_NS=1 exec unshare -m --propagation private sh "$0" "$@"
fi
# Where modules of this architecture look for the transliteration library.
translit=$("$program" --translit-path)
. "$(dirname "$0")/../../tools/gconv_private_install.sh"
mkdir "$tmp/t"

t=$tmp/t
fail=0
check() { # description, status (0 = passed)
    if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

if [ "$cli" = 1 ]; then
    iconv -l | grep -q '^BIG5-HKSCS2004//'
    check "iconv -l lists BIG5-HKSCS2004 from the cache" $?
fi

# Drivers: name, then the command that reads FROM TO.
drivers="program"
[ "$cli" = 1 ] && drivers="iconv $drivers"
drive() { # driver from to < in > out
    case $1 in
    iconv) iconv -f "$2" -t "$3" ;;
    program) "$program" "$2" "$3" ;;
    pieces) "$program" "$2" "$3" 3 16 ;;
    esac
}
drivers="$drivers pieces"

printf 'Hong Kong 2004: ASCII text, 12345 !?\n' > "$t/ascii.txt"
for code in UTF-16LE UTF-16 UTF-32 GB18030 BIG5-HKSCS ISO-8859-1 UTF-7 BIG5-HKSCS2004; do
    src=$text
    [ "$code" = ISO-8859-1 ] && src=$t/ascii.txt
    iconv -f UTF-8 -t BIG5-HKSCS "$src" > "$t/big5" || exit 1
    if [ "$code" = BIG5-HKSCS2004 ]; then
        cp "$t/big5" "$t/want"
    else
        iconv -f UTF-8 -t "$code" "$src" > "$t/want" || exit 1
    fi
    for d in $drivers; do
        drive "$d" BIG5-HKSCS2004 "$code" < "$t/big5" > "$t/got" 2> "$t/err"
        st=$?
        check "$d: BIG5-HKSCS2004 to $code succeeds ($st$(test -s "$t/err" && printf ": %s" "$(head -c 200 "$t/err")"))" $st
        check "$d: BIG5-HKSCS2004 to $code gives the C library's bytes" \
            $(cmp -s "$t/got" "$t/want"; echo $?)
        drive "$d" "$code" BIG5-HKSCS2004 < "$t/want" > "$t/got" 2> "$t/err"
        st=$?
        check "$d: $code to BIG5-HKSCS2004 succeeds ($st$(test -s "$t/err" && printf ": %s" "$(head -c 200 "$t/err")"))" $st
        check "$d: $code to BIG5-HKSCS2004 gives the C library's BIG5-HKSCS bytes" \
            $(cmp -s "$t/got" "$t/big5"; echo $?)
    done
done
# The whole edition and the sequences from a code set the C library
# decodes (U+43F0 and U+31C0 beyond the designed table, U+00CA U+0304), and
# //TRANSLIT: 们 transliterated, "?" where nothing fits (😀).
printf '\344\217\260\343\207\200\303\212\314\204' > "$t/edition.txt"
printf '\344\273\254\360\237\230\200' > "$t/translit.txt"
# Letters that may begin a sequence, two and three in a row at the end of
# the text (ê ê, Ê ê Ê): every one written.
printf '\303\252\303\252' > "$t/letters2.txt"
printf '\303\212\303\252\303\212' > "$t/letters3.txt"
# //TRANSLIT where our transliteration library has nothing (© ¼, then 😀):
# the C library's text, then "?".
printf '\302\251\302\274\360\237\230\200' > "$t/fallback.txt"
for d in $drivers; do
    for case in "edition.txt BIG5-HKSCS2004 874088408862" "translit.txt BIG5-HKSCS2004//TRANSLIT adcc3f" \
        "letters2.txt BIG5-HKSCS2004 88a788a7" "letters3.txt BIG5-HKSCS2004 886688a78866" \
        "letters2.txt BIG5-HKSCS2008 88a788a7" "letters3.txt BIG5-HKSCS2008 886688a78866" \
        "fallback.txt BIG5-HKSCS2004//TRANSLIT 28432920312f34203f"; do
        set -- $case
        for from in UTF-16 UTF-8 UTF-16LE; do
            iconv -f UTF-8 -t $from "$t/$1" | drive "$d" $from "$2" > "$t/got" 2> "$t/err"
            got=$(od -An -tx1 "$t/got" | tr -d ' \n')
            check "$d: $from to $2 of $1 gives $3 ($got$(head -c 200 "$t/err"))" \
                $(test "$got" = "$3"; echo $?)
        done
    done
done
# The steps the C library takes through the cache, told by the pair
# modules it made the bridge load: decoding to UTF-8 in one step, through
# the edition's UTF-8 module; everything else through INTERNAL, with the
# UCS-4LE modules.
for case in "BIG5-HKSCS2004 UTF-8 BIG5-HKSCS2004%UTF-8.so" "BIG5-HKSCS2008 UTF-8 BIG5-HKSCS2008%UTF-8.so" \
    "BIG5-HKSCS2001 UTF-8 BIG5-HKSCS2001%UTF-8.so" \
    "BIG5-HKSCS2004 UTF-16LE BIG5-HKSCS2004%UCS-4LE.so" "BIG5-HKSCS2008 UCS-4LE BIG5-HKSCS2008%UCS-4LE.so" \
    "UTF-8 BIG5-HKSCS2004 UCS-4LE%BIG5-HKSCS2004.so" "UTF-8 BIG5-HKSCS2008//TRANSLIT UCS-4LE%BIG5-HKSCS2008.so" \
    "UTF-16LE BIG5-HKSCS2004 UCS-4LE%BIG5-HKSCS2004.so"; do
    set -- $case
    got=$(printf 'A\000\000\000' | "$program" --modules "$1" "$2" | tr '\n' ' ')
    check "program: $1 to $2 loads $3 alone ($got)" $(test "$got" = "$3 "; echo $?)
done
# The one step gives the bytes of the two: every code of the 2004 edition
# (those Python's big5hkscs codec decodes), the sequences among them, decoded
# to UTF-8 and to UTF-16LE then UTF-8.
python3 -c 'import sys
t = bytearray(b"A\n")
for lead in range(0x87, 0xFF):
    for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
        try:
            bytes([lead, trail]).decode("big5hkscs")
            t += bytes([lead, trail])
        except UnicodeDecodeError:
            pass
sys.stdout.buffer.write(bytes(t))' > "$t/codes" || exit 1
for ed in BIG5-HKSCS2004 BIG5-HKSCS2008; do
    "$program" $ed UTF-8 < "$t/codes" > "$t/one" 2>/dev/null
    "$program" $ed UTF-16LE < "$t/codes" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 > "$t/two"
    check "program: $ed to UTF-8 in one step gives the bytes of the way through UTF-16LE ($(wc -c < "$t/one") bytes)" \
        $(test -s "$t/one" && cmp -s "$t/one" "$t/two"; echo $?)
done
# BIG5-HKSCS2008, the bridge of the 2008 edition beside it: its additions
# (U+3875 877A, U+9FCB 87DF) and the 2004 edition's characters give the C
# library's BIG5-HKSCS bytes and decode back; BIG5-HKSCS2004 refuses them.
printf '\343\241\265\351\277\213\344\270\200abc\n' > "$t/2008.txt"
iconv -f UTF-8 -t BIG5-HKSCS "$t/2008.txt" > "$t/want2008" || exit 1
for d in $drivers; do
    drive "$d" UTF-8 BIG5-HKSCS2008 < "$t/2008.txt" > "$t/got" 2> "$t/err"
    check "$d: UTF-8 to BIG5-HKSCS2008 gives the C library's BIG5-HKSCS bytes ($(head -c 200 "$t/err"))" \
        $(cmp -s "$t/got" "$t/want2008"; echo $?)
    drive "$d" BIG5-HKSCS2008 UTF-8 < "$t/want2008" > "$t/got" 2> "$t/err"
    check "$d: BIG5-HKSCS2008 to UTF-8 decodes them back ($(head -c 200 "$t/err"))" \
        $(cmp -s "$t/got" "$t/2008.txt"; echo $?)
    drive "$d" BIG5-HKSCS2004 UTF-8 < "$t/want2008" > /dev/null 2>&1
    check "$d: BIG5-HKSCS2004 refuses the 2008 additions" $(test $? -ne 0; echo $?)
done
# The private-use code points of Unicode 3.0-era text by the names of their
# own, from the module cache: the era's text of a few codes (ibm-5471's
# decoding, by uconv) gives the bytes back, and they decode to it.
printf '\210\100\210\142\244\100AB\372\100' > "$t/orig.b5"
if uconv -f ibm-5471 -t UTF-8 "$t/orig.b5" > "$t/era.txt" 2>/dev/null; then
    for d in $drivers; do
        drive "$d" UTF-8 BIG5-HKSCS2004-UNICODE30-PUA < "$t/era.txt" > "$t/got" 2> "$t/err"
        check "$d: UTF-8 to BIG5-HKSCS2004-UNICODE30-PUA reads the era's text ($(head -c 200 "$t/err"))" \
            $(cmp -s "$t/got" "$t/orig.b5"; echo $?)
        drive "$d" BIG5-HKSCS2001-UNICODE30-PUA UTF-8 < "$t/orig.b5" > "$t/got" 2> "$t/err"
        check "$d: BIG5-HKSCS2001-UNICODE30-PUA to UTF-8 writes it ($(head -c 200 "$t/err"))" \
            $(cmp -s "$t/got" "$t/era.txt"; echo $?)
    done
else
    check "uconv (icu-devtools, which tools/setup.sh installs) makes the era's text" 1
fi
exit $fail
