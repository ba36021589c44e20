#!/usr/bin/env bash
# Installs the Debian package with apt-get, as a user would, runs the installed
# program on the sample pictures, and removes the package again. Needs root.
# Usage: package_install.sh DEB SAMPLES_DIR
set -euo pipefail
deb=$(realpath "$1")
samples=$2
fail() { echo "$*"; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pendrolo >/dev/null' EXIT
[ "$(dpkg-query -W -f='${Version}' pendrolo)" = 1.0.0.1 ] || fail "the installed version is not 1.0.0.1"
scratch=$(mktemp -d)
cp "$samples"/*.jpg "$scratch"/
out=$(cd "$scratch" && /usr/bin/pendrolo landscape.jpg portrait.jpg </dev/null)
[ -s "$scratch/landscape-center.jpg" ] && [ -s "$scratch/portrait-center.jpg" ] || fail "no output written"
grep -qF -- '-> file:///usr/share/doc/pendrolo/README.md' <<<"$out" || fail "the closing note points elsewhere: $out"
[ -f /usr/share/doc/pendrolo/README.md ] || fail "the README it points to is not installed"
desktop-file-validate /usr/share/applications/pendrolo.desktop || fail "the installed launcher does not validate"
rm -rf "$scratch"
echo "package installed with apt-get, ran, and was removed"
