#!/usr/bin/env bash
# The man page and the desktop entry pass their checkers without a single
# warning.
#   lint_test.sh MAN_PAGE DESKTOP_ENTRY
set -uo pipefail
page="$1" entry="$2"
fail=0

out="$(mandoc -T lint -W warning "$page" 2>&1)" || fail=1
[ -z "$out" ] || { echo "mandoc -T lint:"; echo "$out"; fail=1; }

# man renders through groff; --warnings makes it report every dubious request.
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)" || fail=1
[ -z "$warnings" ] || { echo "man --warnings:"; echo "$warnings"; fail=1; }

out="$(desktop-file-validate "$entry" 2>&1)" || fail=1
[ -z "$out" ] || { echo "desktop-file-validate:"; echo "$out"; fail=1; }
for line in 'Exec=marrowfern %u' 'Terminal=true' \
    'MimeType=x-scheme-handler/gopher;x-scheme-handler/gemini;x-scheme-handler/finger;'; do
  grep -qxF "$line" "$entry" || { echo "$entry lacks: $line"; fail=1; }
done
exit $fail
