#!/bin/sh
# Cross-builds the windows preset into <work>/build, packs it as a .zip, checks what the archive
# holds, unzips it and runs the .exe from there under wine on a small tree. Ends with status 77
# (skipped) when wine, the MinGW-w64 compiler or the windows preset is not at hand.
# Usage: check-zip.sh <cmake> <cpack> <source folder> <work folder> <version>
set -eu
cmake=$1 cpack=$2 src=$3 work=$4 version=$5

fail() {
    printf '%s\n' "$*"
    exit 1
}
skip() {
    printf 'skipped: %s\n' "$*"
    exit 77
}

command -v wine >/dev/null 2>&1 || skip "wine not found, so the .exe in the .zip cannot be run"
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
    skip "x86_64-w64-mingw32-g++-posix (g++-mingw-w64-x86-64) not found, so there is no .exe to pack"
command -v unzip >/dev/null 2>&1 || skip "unzip not found"
(cd "$src" && "$cmake" --list-presets=configure) | grep -q '"windows"' ||
    skip "$src/CMakePresets.json has no windows preset"

rm -rf "$work"
mkdir -p "$work"
# The package holds the shipped .exe only, so the Windows test helpers are left out here.
if ! (cd "$src" && "$cmake" --preset windows -B "$work/build" -DEXTSWEEP_BUILD_TESTS=OFF &&
    "$cmake" --build "$work/build") >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    fail "the windows preset does not build"
fi
if ! "$cpack" --config "$work/build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack could not make the .zip"
fi
name=extsweep-$version-win64
zip=$work/out/$name.zip
[ -f "$zip" ] || fail "no $zip; cpack made: $(ls "$work/out")"

unzip -Z1 "$zip" | grep -v '/$' | sort >"$work/contents"
printf '%s\n' "$name/README.txt" "$name/extsweep.exe" >"$work/contents.expected"
if ! diff -u "$work/contents.expected" "$work/contents"; then
    fail "the archive holds other files than expected"
fi
unzip -q "$zip" -d "$work/unpacked"
top=$work/unpacked/$name

readme=$top/README.txt
grep -q "^extsweep $version for Windows" "$readme" || fail "$readme does not name extsweep $version"
lines=$(wc -l <"$readme")
crlf=$(grep -c "$(printf '\r')\$" "$readme" || true)
[ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] ||
    fail "$readme: $crlf of its $lines lines end in CR LF"

# A wine prefix of its own, kept next to the work folder so that later runs skip its set-up.
WINEPREFIX=$(dirname "$work")/wineprefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

mkdir -p "$work/tree/sub"
: >"$work/tree/keep.txt"
: >"$work/tree/sub/b.OBJ"
: >"$work/tree/sub/c.txt"
tree=Z:$(printf '%s' "$work/tree" | tr / '\\')
cr=$(printf '\r')

# Runs the unzipped .exe under wine and compares its exit status and every byte it writes.
expect() {
    status=$1 expected=$2
    shift 2
    set +e
    (cd "$top" && wine ./extsweep.exe "$@") >"$work/out.txt" 2>"$work/err.txt"
    actual=$?
    set -e
    printf '%s' "$expected" >"$work/expected.txt"
    if ! cmp -s "$work/expected.txt" "$work/out.txt"; then
        printf '%s\n' "wine extsweep.exe $* ended with status $actual and wrote:"
        od -c "$work/out.txt"
        echo "instead of:"
        od -c "$work/expected.txt"
        cat "$work/err.txt"
        exit 1
    fi
    [ "$actual" = "$status" ] || fail "wine extsweep.exe $* ended with status $actual, not $status"
}

expect 0 "extsweep $version$cr
" --version

expect 0 "$tree\\sub\\b.OBJ marked for delete.$cr
Total files found: 1, Total files deleted: 0$cr
Program is running in test (report) mode." -ext obj -test -path "$tree"
[ -f "$work/tree/sub/b.OBJ" ] || fail "report mode deleted a file"

expect 0 "Deleted: $tree\\sub\\b.OBJ$cr
Total files found: 1, Total files deleted: 1" -ext obj -path "$tree"
[ ! -e "$work/tree/sub/b.OBJ" ] || fail "the matching file was left"
[ -f "$work/tree/keep.txt" ] && [ -f "$work/tree/sub/c.txt" ] || fail "more than the match went"

expect 2 "Error listing: $tree\\missing$cr
Total files found: 0, Total files deleted: 0" -ext obj "-path:$tree\\missing"

echo "$zip: contents, README.txt and a run of the unzipped .exe under wine are as expected"
