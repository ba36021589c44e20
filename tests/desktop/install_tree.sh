#!/usr/bin/env bash
# What `cmake --install` lays down: the program, its launcher (valid, taking dropped
# JPEG files into a terminal), its manual page (which renders), its README, and the
# version record inside the executable.
# Usage: install_tree.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
fail() { echo "$*"; exit 1; }
for f in bin/pendrolo share/applications/pendrolo.desktop share/man/man1/pendrolo.1 \
         share/doc/pendrolo/README.md share/icons/hicolor/scalable/apps/pendrolo.svg; do
  [ -f "$tree/usr/$f" ] || fail "missing from the install tree: $f"
done
desktop=$tree/usr/share/applications/pendrolo.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the launcher does not validate"
fi
for line in 'Exec=pendrolo %F' 'Terminal=true' 'MimeType=image/jpeg;' 'Comment=Center JPEG pictures.'; do
  grep -qxF "$line" "$desktop" || fail "the launcher lacks: $line"
done
page=$(MANWIDTH=80 man -l "$tree/usr/share/man/man1/pendrolo.1" 2>&1) || fail "man -l failed: $page"
for heading in NAME SYNOPSIS DESCRIPTION 'OUTPUT FILES' MESSAGES 'EXIT STATUS'; do
  grep -q "^$heading" <<<"$page" || fail "the manual page lacks the section $heading"
done
strings "$tree/usr/bin/pendrolo" >"$tree/strings"
grep -qF "Pendrolo $version - Center JPEG pictures." "$tree/strings" ||
  fail "the version record is not in the executable"
echo "install tree complete; launcher valid; manual page renders; version record present"
