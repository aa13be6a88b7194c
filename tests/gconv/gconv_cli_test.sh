#!/bin/sh
# The real iconv(1) with GCONV_PATH at the build's gconv folder: the bundled
# texts give the same bytes as icvconv, invalid input and characters without
# a counterpart are reported at their offset, and -c / //IGNORE exit as they
# do for the C library's own modules; Big5-HKSCS files decode to what
# Python's codec makes of them.
# Usage: gconv_cli_test.sh GCONV_DIR ICVCONV MODULE_DIR FILE...
set -u
gconv_dir=$1 icvconv=$2 module_dir=$3
shift 3
export GCONV_PATH="$gconv_dir"
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { # description, command status (0 = passed)
    if [ "$2" -eq 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}

# Default conversions stop at the first character without a counterpart in
# both tools; with -c both leave such characters out.
for f in "$@"; do
    for opt in "" "-c"; do
        what="$f${opt:+ ($opt)}"
        iconv $opt -f UTF-8 -t BIG5-HKSCS2004 "$f" > "$tmp/bridge" 2>/dev/null; bst=$?
        # icvconv from UTF-8: UTF-8%BIG5-HKSCS2004, the whole edition, whose
        # bytes the bridge gives.
        iconv -f UTF-8 -t UCS-4BE "$f" > "$tmp/ucs4"
        ICV_MODULE_PATH="$module_dir" "$icvconv" $opt -f UTF-8 -t BIG5-HKSCS2004 "$f" \
            > "$tmp/icvconv" 2>/dev/null; ist=$?
        check "$what: iconv and icvconv agree on success ($bst, $ist)" \
            $(test $((bst == 0)) -eq $((ist == 0)); echo $?)
        check "$what: same bytes as icvconv" $(cmp -s "$tmp/bridge" "$tmp/icvconv"; echo $?)
        test -s "$tmp/bridge"; check "$what: output not empty" $?
        # UCS-4BE straight into the bridge, as one step of its own.
        iconv -f UTF-8 -t UCS-4BE "$f" | iconv $opt -f UCS-4BE -t BIG5-HKSCS2004 > "$tmp/direct" 2>/dev/null
        check "$what: UCS-4BE input gives the same bytes" $(cmp -s "$tmp/bridge" "$tmp/direct"; echo $?)
    done
done

# A surrogate as the third UCS-4BE character: position 8.
printf '\000\000\000A\000\000\000B\000\000\330\000\000\000\000C' > "$tmp/bad"
iconv -f UCS-4BE -t BIG5-HKSCS2004 "$tmp/bad" > "$tmp/out" 2> "$tmp/err"; st=$?
check "invalid input fails" $(( st == 0 ))
grep -q "position 8" "$tmp/err"; check "invalid input reported at position 8 ($(cat "$tmp/err"))" $?
check "output before the invalid character kept" $(test "$(cat "$tmp/out")" = AB; echo $?)

# Skipping: compare exit statuses with the C library's own ISO-8859-1 module
# on a text with one character it lacks.
printf 'a\342\202\254b' > "$tmp/own"
printf 'a\360\237\230\200b' > "$tmp/ours"
for how in "-t ISO-8859-1//IGNORE:-t BIG5-HKSCS2004//IGNORE" "-c -t ISO-8859-1:-c -t BIG5-HKSCS2004"; do
    own_args=${how%%:*} our_args=${how#*:}
    iconv -f UTF-8 $own_args "$tmp/own" > "$tmp/o1" 2>/dev/null; own=$?
    iconv -f UTF-8 $our_args "$tmp/ours" > "$tmp/o2" 2>/dev/null; ours=$?
    check "iconv $our_args exits $ours like iconv $own_args ($own)" $(( own != ours ))
    check "iconv $our_args skips the character" $(test "$(cat "$tmp/o2")" = ab; echo $?)
done

# Without //TRANSLIT or -c a character without counterpart is invalid input,
# as for the C library's own modules: reported at its offset, the output
# before it kept.
iconv -f UTF-8 -t BIG5-HKSCS2004 "$tmp/ours" > "$tmp/o3" 2> "$tmp/err"; st=$?
check "no counterpart: fails" $(( st == 0 ))
grep -q "position 1" "$tmp/err"; check "no counterpart reported at position 1 ($(cat "$tmp/err"))" $?
check "no counterpart: output before it kept" $(test "$(cat "$tmp/o3")" = 'a'; echo $?)
iconv -f UTF-8 -t ISO-8859-1 "$tmp/own" > /dev/null 2>&1; own=$?
check "no counterpart: exit status $st as the C library's own module ($own)" $(( st != own ))
# Decoding. A Big5-HKSCS file made by Python's big5hkscs codec from each
# text, and the one the bridge itself makes, decode through the bridge to
# Python's decoding of the same file; UTF-16 output, which the C library
# chains after our step, says the same.
if command -v python3 >/dev/null 2>&1; then
    for f in "$@"; do
        python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], encoding="utf-8").read().encode("big5hkscs", "ignore"))' \
            "$f" > "$tmp/py.b5"
        iconv -c -f UTF-8 -t BIG5-HKSCS2004 "$f" > "$tmp/ours.b5" 2>/dev/null
        for b5 in py ours; do
            python3 -c 'import sys; sys.stdout.buffer.write(open(sys.argv[1], "rb").read().decode("big5hkscs").encode())' \
                "$tmp/$b5.b5" > "$tmp/want"
            iconv -f BIG5-HKSCS2004 -t UTF-8 "$tmp/$b5.b5" > "$tmp/got"; st=$?
            check "$f ($b5 Big5 file): iconv -f BIG5-HKSCS2004 succeeds ($st)" $st
            check "$f ($b5 Big5 file): Python's decoding" $(cmp -s "$tmp/got" "$tmp/want"; echo $?)
            iconv -f BIG5-HKSCS:2004 -t UTF-16LE "$tmp/$b5.b5" | iconv -f UTF-16LE -t UTF-8 > "$tmp/got16"
            check "$f ($b5 Big5 file): the same through UTF-16" $(cmp -s "$tmp/got16" "$tmp/want"; echo $?)
        done
    done
fi
# Invalid Big5 input: reported at its offset, -c skips it.
printf 'AB\200C' > "$tmp/bad.b5"
iconv -f BIG5-HKSCS2004 -t UTF-8 "$tmp/bad.b5" > "$tmp/out" 2> "$tmp/err"; st=$?
check "invalid Big5 input fails" $(( st == 0 ))
grep -q "position 2" "$tmp/err"; check "invalid Big5 input reported at position 2 ($(cat "$tmp/err"))" $?
iconv -c -f BIG5-HKSCS2004 -t UTF-8 "$tmp/bad.b5" > "$tmp/out" 2>/dev/null
check "-c skips invalid Big5 input" $(test "$(cat "$tmp/out")" = ABC; echo $?)

# BIG5-HKSCS2001 by one of its aliases: a 2004 addition (8740, U+43F0) has no
# counterpart at its offset, -c leaves it out; the rest as in 2004, both ways.
printf 'A\344\217\260\344\270\200' > "$tmp/2001.txt"
iconv -f UTF-8 -t BIG5-HKSCS:2001 "$tmp/2001.txt" > "$tmp/out" 2> "$tmp/err"; st=$?
check "BIG5-HKSCS:2001 refuses the 2004 addition U+43F0" $(( st == 0 ))
grep -q "position 1" "$tmp/err"; check "... reported at position 1 ($(cat "$tmp/err"))" $?
iconv -c -f UTF-8 -t BIG5HKSCS2001 "$tmp/2001.txt" > "$tmp/out" 2>/dev/null
check "-c to BIG5HKSCS2001 leaves it out" $(test "$(od -An -tx1 "$tmp/out" | tr -d ' ')" = 41a440; echo $?)
iconv -f BIG5-HKSCS2001 -t UTF-8 "$tmp/out" > "$tmp/back" 2>/dev/null
check "BIG5-HKSCS2001 decodes A440 to U+4E00" $(test "$(cat "$tmp/back")" = "$(printf 'A\344\270\200')"; echo $?)
printf '\207\100' | iconv -f BIG5-HKSCS2001 -t UTF-8 > /dev/null 2>&1
check "BIG5-HKSCS2001 does not decode 8740" $(( $? == 0 ))

# The private-use code points of Unicode 3.0-era text, by the code set names
# of their own: the era's text of a few codes (ibm-5471's decoding, by
# uconv) converts to the same bytes, and those bytes decode to it; the
# edition's own name refuses the text as before.
printf '\210\100\210\142\244\100AB\372\100' > "$tmp/orig.b5"
if uconv -f ibm-5471 -t UTF-8 "$tmp/orig.b5" > "$tmp/era.txt" 2>/dev/null; then
    for edition in BIG5-HKSCS2004 BIG5-HKSCS2008 BIG5-HKSCS2001; do
        iconv -f UTF-8 -t $edition-UNICODE30-PUA "$tmp/era.txt" > "$tmp/out" 2>/dev/null
        check "$edition-UNICODE30-PUA reads the era's text back into its bytes" \
            $(cmp -s "$tmp/out" "$tmp/orig.b5"; echo $?)
        iconv -f $edition-UNICODE30-PUA -t UTF-8 "$tmp/orig.b5" > "$tmp/out" 2>/dev/null
        check "$edition-UNICODE30-PUA writes the era's text" $(cmp -s "$tmp/out" "$tmp/era.txt"; echo $?)
    done
    iconv -f UTF-8 -t BIG5-HKSCS2004 "$tmp/era.txt" > /dev/null 2>&1
    check "BIG5-HKSCS2004 refuses U+E000 as before" $(( $? == 0 ))
else
    echo "FAILED: uconv (icu-devtools, which tools/setup.sh installs) cannot make the era's text"
    fail=1
fi
exit $fail
