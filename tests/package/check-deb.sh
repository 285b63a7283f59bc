#!/bin/sh
# Packs the build tree as a .deb, checks what the package says of itself and what it holds,
# unpacks it into a temporary root (dpkg -x) and runs the binary from there on a small tree.
# The unpacked root stays in <work>/root for the tests that run on it.
# Usage: check-deb.sh <cpack> <build folder> <work folder> <version>
set -eu
cpack=$1 build=$2 work=$3 version=$4

fail() {
    printf '%s\n' "$*"
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack could not make the .deb"
fi
arch=$(dpkg --print-architecture)
deb=$work/out/extsweep_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/out")"

# The control fields.
field() {
    actual=$(dpkg-deb -f "$deb" "$1")
    [ "$actual" = "$2" ] || fail "$1 is \"$actual\", not \"$2\""
}
field Package extsweep
field Version "$version"
field Architecture "$arch"
field Section utils
field Priority optional
field Maintainer "extsweep developers <bugs@extsweep.example>"
field Homepage "https://extsweep.example/"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *"libc6 (>= "*) ;;
    *) fail "Depends is \"$depends\": the dependencies were not read off the binary" ;;
esac
description=$(dpkg-deb -f "$deb" Description)
[ "$(printf '%s\n' "$description" | head -n 1)" = "delete files by extension in a folder tree" ] ||
    fail "the description's first line is \"$(printf '%s\n' "$description" | head -n 1)\""
[ "$(printf '%s\n' "$description" | wc -l)" -gt 2 ] || fail "the description has no body"

# The files, their modes and owners: nothing the tests build may slip in.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' >"$work/contents"
cat >"$work/contents.expected" <<LIST
-rwxr-xr-x root/root ./usr/bin/extsweep
-rw-r--r-- root/root ./usr/share/doc/extsweep/copyright
-rw-r--r-- root/root ./usr/share/man/man1/extsweep.1.gz
LIST
if ! diff -u "$work/contents.expected" "$work/contents"; then
    fail "the package holds other files than expected"
fi

root=$work/root
dpkg -x "$deb" "$root"
binary=$root/usr/bin/extsweep
page=$root/usr/share/man/man1/extsweep.1.gz

# Debian ships binaries stripped; the test suite's build carries debug information.
if command -v readelf >/dev/null 2>&1 && readelf -S "$binary" | grep -q '\.debug_'; then
    fail "$binary is not stripped"
fi

[ "$("$binary" --version)" = "extsweep $version" ] || fail "$binary --version does not say $version"

gzip -t "$page" || fail "$page is not gzipped"
gzip -dc "$page" | grep -q '^\.TH EXTSWEEP 1 ' || fail "$page is not the extsweep manual page"
if command -v man >/dev/null 2>&1; then
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
        fail "man -l does not render $page"
fi

# A small tree. The walk meets a.obj and sub in the order the folder lists them.
mkdir -p "$work/tree/sub"
: >"$work/tree/a.obj"
: >"$work/tree/keep.txt"
: >"$work/tree/sub/b.OBJ"
if [ "$(ls -f "$work/tree" | grep -Fx -e a.obj -e sub | head -n 1)" = a.obj ]; then
    first=tree/a.obj second=tree/sub/b.OBJ
else
    first=tree/sub/b.OBJ second=tree/a.obj
fi

# Runs the unpacked binary in <work> and compares its exit status and every byte it writes.
expect() {
    status=$1 expected=$2
    shift 2
    set +e
    (cd "$work" && "$binary" "$@") >"$work/out.txt" 2>"$work/err.txt"
    actual=$?
    set -e
    printf '%s' "$expected" >"$work/expected.txt"
    if ! cmp -s "$work/expected.txt" "$work/out.txt"; then
        printf '%s\n' "extsweep $* ended with status $actual and wrote:"
        od -c "$work/out.txt"
        echo "instead of:"
        od -c "$work/expected.txt"
        exit 1
    fi
    [ "$actual" = "$status" ] || fail "extsweep $* ended with status $actual, not $status"
    [ ! -s "$work/err.txt" ] || fail "extsweep $* wrote to standard error: $(cat "$work/err.txt")"
}

expect 0 "$first marked for delete.
$second marked for delete.
Total files found: 2, Total files deleted: 0
Program is running in test (report) mode." -ext obj -test -path tree
[ -f "$work/tree/a.obj" ] && [ -f "$work/tree/sub/b.OBJ" ] || fail "report mode deleted a file"

expect 0 "Deleted: $first
Deleted: $second
Total files found: 2, Total files deleted: 2" -ext obj -path tree
[ ! -e "$work/tree/a.obj" ] && [ ! -e "$work/tree/sub/b.OBJ" ] || fail "a matching file was left"
[ -f "$work/tree/keep.txt" ] && [ -d "$work/tree/sub" ] || fail "more than the matches went"

expect 2 "Error listing: tree/missing
Total files found: 0, Total files deleted: 0" -ext obj -path:tree/missing

echo "$deb: fields, contents, manual page and a run from the unpacked root are as expected"
