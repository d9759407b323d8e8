#!/usr/bin/env bash
# `cmake --install` of a build tree under a DESTDIR and a prefix puts every
# file in its place, and the installed program, built without version values,
# prints the plain version line.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix=/opt/marrowfern-test

DESTDIR="$tmp/dest" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$tmp/dest$prefix"
fail=0
for f in bin/marrowfern share/man/man1/marrowfern.1 share/applications/marrowfern.desktop \
    share/doc/marrowfern/README.md share/doc/marrowfern/decisions.md \
    share/doc/marrowfern/copyright share/marrowfern/guide/gophermap; do
  [ -f "$root/$f" ] || { echo "missing: $prefix/$f"; fail=1; }
done
[ -x "$root/bin/marrowfern" ] || { echo "not executable: $prefix/bin/marrowfern"; fail=1; }
# Nothing may land outside DESTDIR+prefix.
stray="$(cd "$tmp/dest" && find . -type f ! -path ".$prefix/*")"
[ -z "$stray" ] || { echo "installed outside the prefix:"; echo "$stray"; fail=1; }

line="$("$root/bin/marrowfern" -v)"
[ "$line" = "Marrowfern  - build " ] || { echo "-v printed: '$line'"; fail=1; }
exit $fail
