#!/usr/bin/env bash
# Builds the Debian package with scripts/package and checks it as a distribution
# reviewer would, without installing it: it builds without a warning, lintian
# --pedantic finds no error or warning, the executable passes hardening-check,
# Depends come from dpkg-shlibdeps, no mailcap entry is made of the launcher, what
# shows the usage window and runs the Nautilus and Caja actions is suggested, and
# the unpacked program runs on the sample pictures with its closing note pointing
# at the README the package ships.
# Usage: package_check.sh SOURCE_DIR
set -euo pipefail
root=$1
for tool in lintian hardening-check dpkg-shlibdeps /usr/sbin/update-mime; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
fail() { echo "$*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

deb=$("$root/scripts/package" 2>"$scratch/build-log" | tail -n 1) || { cat "$scratch/build-log"; fail "scripts/package failed"; }
if grep -i 'warning' "$scratch/build-log"; then fail "the package builds with the warnings above"; fi
# lintian keeps its caches in TMPDIR and leaves them there.
TMPDIR=$scratch lintian --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$scratch/lintian"; then fail "lintian reports the lines above"; fi

tree=$scratch/tree
dpkg-deb -x "$deb" "$tree"
# Debian 12's own start files (Scrt1.o, crti.o) carry no IBT/SHSTK note, so no
# executable linked there is marked for control-flow protection, whatever its code.
hardening-check --nocfprotection "$tree/usr/bin/pendrolo" || fail "hardening-check fails"

depends=$(dpkg-deb -f "$deb" Depends)
mkdir -p "$scratch/shlibs/debian"
computed=$(cd "$scratch/shlibs" && echo 'Source: x' >debian/control &&
           dpkg-shlibdeps -O "$tree/usr/bin/pendrolo" 2>/dev/null | sed 's/^shlibs:Depends=//')
[ "$depends" = "$computed" ] || fail "Depends '$depends' is not what dpkg-shlibdeps finds: '$computed'"
for lib in libc6 libstdc++6 libgcc-s1 libjpeg62-turbo libacl1 libattr1; do
  [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks a versioned $lib: $depends"
done

[ "$(dpkg-deb -f "$deb" Suggests)" = "zenity | kdialog | x11-utils, python3-nautilus, caja-actions, libfm-modules" ] ||
  fail "the package does not suggest what shows its usage window and runs the actions of Nautilus, Caja and PCManFM"

# update-mime, made to read the unpacked tree only and to write a private mailcap.
sed -e "s|^my \$mimedir\t= .*|my \$mimedir = \"$tree/usr/lib/mime/packages\";|" \
    -e "s|^my \$appsdir\t= .*|my \$appsdir = \"$tree/usr/share/applications\";|" \
    /usr/sbin/update-mime >"$scratch/update-mime"
HOME=$scratch perl "$scratch/update-mime" --local >/dev/null 2>&1
if grep pendrolo "$scratch/.mailcap" 2>/dev/null; then fail "the package makes pendrolo a mailcap viewer"; fi

mkdir "$scratch/run"
cp "$root"/examples/*.jpg "$scratch/run"/
out=$(cd "$scratch/run" && "$tree/usr/bin/pendrolo" landscape.jpg portrait.jpg </dev/null)
[ -s "$scratch/run/landscape-center.jpg" ] && [ -s "$scratch/run/portrait-center.jpg" ] || fail "no output written"
grep -qF -- '-> file:///usr/share/doc/pendrolo/README.md' <<<"$out" || fail "the closing note points elsewhere: $out"
[ -f "$tree/usr/share/doc/pendrolo/README.md" ] || fail "the README it points to is not in the package"
desktop-file-validate "$tree/usr/share/applications/pendrolo.desktop" || fail "the launcher does not validate"
echo "package clean under lintian --pedantic, hardened, Depends from dpkg-shlibdeps, no mailcap entry, runs unpacked"
