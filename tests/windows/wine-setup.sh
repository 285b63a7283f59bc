#!/bin/sh
# Readies wine for the Windows tests: makes (or updates) the prefix named by WINEPREFIX, keeps
# one wineserver running for the whole test run (the test wine.teardown stops it), and compiles the
# Japanese locale whose code page 932 the double-byte cases need into EXTSWEEP_WINE_LOCPATH.
set -eu
mkdir -p "$WINEPREFIX" "$EXTSWEEP_WINE_LOCPATH"
# A run stopped before its teardown leaves its server up for good, and `wineserver -w` below
# would wait for it forever.
wineserver -k >/dev/null 2>&1 || true
wineboot -i
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
# The first program of a new server starts wine's background services, which inherit its
# standard handles and outlive it; start them here, away from the pipes the tests read.
wineboot </dev/null >/dev/null 2>&1
if [ ! -d "$EXTSWEEP_WINE_LOCPATH/ja_JP.UTF-8" ]; then
    localedef -i ja_JP -f UTF-8 "$EXTSWEEP_WINE_LOCPATH/ja_JP.UTF-8" ||
        echo "no ja_JP locale to compile: the double-byte cases will be skipped"
fi
