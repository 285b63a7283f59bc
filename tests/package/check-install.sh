#!/bin/sh
# `cmake --install` gives the binary as it ships: stripped, as CPack strips the packages'.
# Usage: check-install.sh <cmake> <build folder> <work folder>
set -eu
cmake=$1 build=$2 work=$3

fail() {
    echo "$*"
    exit 1
}

rm -rf "$work"
"$cmake" --install "$build" --prefix "$work" >/dev/null
binary=$work/bin/extsweep
[ -x "$binary" ] || fail "cmake --install made no $binary"
if readelf -S "$binary" | grep -q -e '\.debug_' -e '\.symtab'; then
    fail "$binary is not stripped"
fi
echo "$binary is stripped"
