#!/usr/bin/env bash
# Builds the Debian package with scripts/package, unpacks it into a scratch
# root and checks what a user gets: the program runs and knows its version,
# the man page renders, the control data names the dependencies, and lintian
# finds neither an error nor a warning.
#   deb_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src="$1" build="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail=0
problem() { echo "$*"; fail=1; }

deb="$("$src/scripts/package" "$build")" || { echo "scripts/package failed"; exit 1; }
[ -f "$deb" ] || { echo "scripts/package printed '$deb', which is not a file"; exit 1; }
dpkg-deb -x "$deb" "$tmp/root" || exit 1

version="$(dpkg-deb -f "$deb" Version)"
line="$("$tmp/root/usr/bin/marrowfern" -v)"
[[ "$line" =~ ^Marrowfern\ (.+)\ -\ build\ [0-9a-f]+$ ]] || problem "-v printed: '$line'"
[ "${BASH_REMATCH[1]:-}" = "$version" ] || problem "-v says '$line', the package is version $version"

page="$tmp/root/usr/share/man/man1/marrowfern.1.gz"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >"$tmp/man.txt")" ||
  problem "man -l failed"
[ -z "$warnings" ] || problem "man --warnings: $warnings"
grep -q '^NAME' "$tmp/man.txt" && grep -qE 'marrowfern +- +full-screen' "$tmp/man.txt" ||
  problem "the unpacked man page does not render: $(head -5 "$tmp/man.txt")"

for f in usr/share/applications/marrowfern.desktop usr/share/doc/marrowfern/copyright \
    usr/share/doc/marrowfern/changelog.gz usr/share/marrowfern/guide/gophermap; do
  [ -f "$tmp/root/$f" ] || problem "the package lacks /$f"
done

copyright="$tmp/root/usr/share/doc/marrowfern/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
  grep -qx 'License: Expat' "$copyright" ||
  problem "the copyright file does not give the MIT (Expat) licence in the machine-readable format"

info="$(dpkg-deb -I "$deb")"
field() { sed -n "s/^ $1: //p" <<<"$info"; }
depends="$(field Depends)"
# The package names alone, one a line, without their version bounds.
names="$(sed -E 's/ \([^)]*\)//g; s/, /\n/g' <<<"$depends")"
for lib in libc6 libssl3 libcurl4 libidn2-0; do
  grep -qxF "$lib" <<<"$names" || problem "Depends lacks $lib: '$depends'"
done
# The C++ runtime is linked into the program, and the character widths are a
# table in it.
for lib in libstdc++6 libutf8proc2; do
  ! grep -qxF "$lib" <<<"$names" || problem "Depends names $lib: '$depends'"
done
[ "$(field Recommends)" = "telnet" ] || problem "Recommends: '$(field Recommends)'"
[ "$(field Suggests)" = "lynx | w3m | elinks, xdg-utils" ] || problem "Suggests: '$(field Suggests)'"
[ "$(field Section)" = "net" ] || problem "Section: '$(field Section)'"
[ -n "$(field Description)" ] && grep -q '^  .' <<<"$info" || problem "no long description"

lintian --fail-on error,warning "$deb" 2>"$tmp/lintian.err" >"$tmp/lintian.out" ||
  problem "lintian: $(cat "$tmp/lintian.out" "$tmp/lintian.err")"
exit $fail
