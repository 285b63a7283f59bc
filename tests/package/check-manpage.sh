#!/bin/sh
# The manual page renders without a single groff warning, carries the version being built, and
# quotes the output lines exactly as the code writes them (misspelling included).
# Usage: check-manpage.sh <groff> <page> <version> <source folder>
set -eu
groff=$1 page=$2 version=$3 src=$4

warnings=$("$groff" -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    printf 'groff warns about %s:\n%s\n' "$page" "$warnings"
    exit 1
fi

if ! grep -q "^\.TH EXTSWEEP 1 .*\"extsweep $version\"" "$page"; then
    echo "the .TH line of $page does not name extsweep $version:"
    grep '^\.TH' "$page"
    exit 1
fi

# Plain text in lines long enough and without hyphenation, so that no quote is broken up.
text=$("$groff" -man -Tascii -P-cbou -rLL=3000n -rHY=0 "$page" 2>/dev/null | tr -s ' ')
status=0
for line in "Deleted: " " marked for delete." "Error deleteing: " "Error listing: " \
    "Total files found: " ", Total files deleted: " "Program is running in test (report) mode." \
    "Please specify the extension(s)." "Unknown switch: " "Unexpected argument: " "Cannot determine the current directory." \
    "Please specify the folder name(s) to exclude." "-exclude takes folder names, not paths: "; do
    if ! grep -rqF -- "$line" "$src"; then
        echo "the code no longer writes \"$line\""
        status=1
    fi
    if ! printf '%s\n' "$text" | grep -qF -- "$line"; then
        echo "the manual page does not quote \"$line\""
        status=1
    fi
done
exit $status
