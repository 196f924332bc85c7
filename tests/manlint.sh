#!/usr/bin/env bash
# Lints the manual page: groff in its strictest warning mode, and mandoc's
# lint at warning level when mandoc is there. Any message fails the check,
# and so does a missing section the page must have: those named after the
# page, or without them the sections of tallyman's own page.
# Usage: tests/manlint.sh PAGE [SECTION...]
set -uo pipefail
page=${1:?usage: manlint.sh PAGE [SECTION...]}
shift
sections=("$@")
if [ ${#sections[@]} -eq 0 ]; then
  sections=(NAME SYNOPSIS DESCRIPTION "DOS DRIVES" "LOG LAYOUTS" FILES.BBS
            'FILES.$$$ AND RECOVERY' "WHEN A COUNT DOES NOT MOVE" "EXIT STATUS" ENVIRONMENT
            EXAMPLES LIMITS FILES "SEE ALSO")
fi
failed=0

report() {  # tool, messages
  if [ -n "$2" ]; then
    echo "$1 reports:"
    printf '%s\n' "$2"
    failed=1
  fi
}

command -v groff >/dev/null || { echo "groff is missing (Debian package groff-base)"; exit 1; }
messages=$(groff -man -ww -z "$page" 2>&1)
[ $? -eq 0 ] || failed=1
report "groff -man -ww -z" "$messages"

messages=$(groff -man -ww -Tutf8 "$page" 2>&1 >/dev/null)
report "groff -man -ww -Tutf8" "$messages"

if command -v mandoc >/dev/null; then
  messages=$(mandoc -Tlint -Wwarning "$page" 2>&1)
  [ $? -eq 0 ] || failed=1
  report "mandoc -Tlint -Wwarning" "$messages"
else
  echo "mandoc is not installed: its lint is skipped"
fi

for section in "${sections[@]}"; do
  if ! grep -qxF ".SH $section" "$page" && ! grep -qxF ".SH \"$section\"" "$page"; then
    echo "section missing: $section"
    failed=1
  fi
done

[ $failed -eq 0 ] && echo "manual page lint: clean"
exit $failed
