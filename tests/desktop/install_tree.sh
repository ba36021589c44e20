#!/usr/bin/env bash
# What `cmake --install` lays down: the program, its launcher (valid, taking dropped
# JPEG files into a terminal), its manual page (which renders whole, with no file
# name broken across lines), its README (for users: pointing at nothing the tree
# lacks, telling nothing of Windows or of building), the
# package documents, and the version record inside the executable.
# Usage: install_tree.sh BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
build=$1
version=$2
source=$3
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
fail() { echo "$*"; exit 1; }
doc=$tree/usr/share/doc/pendrolo
for f in bin/pendrolo share/applications/pendrolo.desktop share/man/man1/pendrolo.1.gz \
         share/doc/pendrolo/README.md share/doc/pendrolo/copyright share/doc/pendrolo/changelog.gz \
         share/icons/hicolor/scalable/apps/pendrolo.svg; do
  [ -f "$tree/usr/$f" ] || fail "missing from the install tree: $f"
done
desktop=$tree/usr/share/applications/pendrolo.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the launcher does not validate"
fi
for line in 'Exec=pendrolo %F' 'Terminal=true' 'Comment=Center JPEG pictures.'; do
  grep -qxF "$line" "$desktop" || fail "the launcher lacks: $line"
done
# With a MimeType line, desktops may make it what opens JPEG files (see launcher_defaults.sh).
grep -q '^MimeType=' "$desktop" && fail 'the launcher claims a MIME type'

page=$(MANWIDTH=80 man -l "$tree/usr/share/man/man1/pendrolo.1.gz" 2>&1) || fail "man -l failed: $page"
for heading in NAME SYNOPSIS DESCRIPTION 'OUTPUT FILES' MESSAGES 'EXIT STATUS' ENVIRONMENT EXAMPLES 'SEE ALSO'; do
  grep -q "^$heading" <<<"$page" || fail "the manual page lacks the section $heading"
done
grep -q 'DISPLAY' <<<"$page" && grep -q 'WAYLAND_DISPLAY' <<<"$page" || fail "ENVIRONMENT names neither variable"
# A line that ends in a hyphen and whose broken word, joined again, is a file name.
for width in 30 40 47 55 63 72 80 100; do
  broken=$(MANWIDTH=$width man -l "$tree/usr/share/man/man1/pendrolo.1.gz" 2>/dev/null |
    awk '{ if (held != "") { split($0, w, " "); word = held w[1]; if (word ~ /\.jpg|\//) print word } ;
           held = ($NF ~ /[-‐]$/) ? $NF : "" }')
  [ -z "$broken" ] || fail "at width $width the manual page breaks the file name: $broken"
done

# The README as installed tells of nothing the package does not ship.
if grep -nE '(^|[ `(])(scripts|bench|fuzz|build|tests|src)/' "$doc/README.md"; then
  fail "the installed README points at files of the source tree"
fi
# It is for users of this package: nothing of Windows or of building, and the notes
# users meet first.
if grep -niE 'windows|cmake|hacking|scripts/|apt-get install \./' "$doc/README.md"; then
  fail "the installed README tells of Windows or of building"
fi
for note in 'exiftran -ai' 'nocaseglob' '!(*-center).jpg' '</dev/null' "grep '^Error occured'" 'cut-short' \
            'kill -9' 'lists each of them' "grep -o 'Error occured while processing: .*' log" 'Center with Pendrolo' \
            'python3-nautilus' 'caja-actions' 'libfm-modules' 'xdg-user-dir DESKTOP' 'gio mime image/jpeg'; do
  grep -qF -- "$note" "$doc/README.md" || fail "the installed README does not tell: $note"
done
# The checkout's README opens with the two commands and where the program is.
head -n 20 "$source/README.md" | grep -q '^scripts/run ' && head -n 20 "$source/README.md" | grep -q '^scripts/test ' &&
  grep -qF '`build/pendrolo`' "$source/README.md" || fail "the README does not open with its two commands"
grep -oE '\]\([^)#:]+\)' "$doc/README.md" | sed 's/^](//; s/)$//' | while read -r link; do
  [ -e "$doc/$link" ] || fail "the installed README links to $link, which is not installed"
done
zcat "$doc/changelog.gz" | head -n 1 | grep -qF "pendrolo ($version)" || fail "the changelog is not of $version"

strings "$tree/usr/bin/pendrolo" >"$tree/strings"
grep -qF "Pendrolo $version - Center JPEG pictures." "$tree/strings" ||
  fail "the version record is not in the executable"
echo "install tree complete; launcher valid; manual page renders; README whole; version record present"
