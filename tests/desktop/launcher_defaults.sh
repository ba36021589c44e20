#!/usr/bin/env bash
# The launcher as a desktop's file handling sees it, in a scratch XDG tree holding
# the install tree and one JPEG viewer whose desktop file sorts after Pendrolo's:
# GIO keeps the viewer as what opens JPEG files and never offers Pendrolo for them,
# while files dropped on the launcher reach the program, each as one argument, in a
# terminal.
# Usage: launcher_defaults.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in gio update-desktop-database; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
fail() { echo "$*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR="$scratch/install" cmake --install "$build" --prefix /usr >/dev/null
mkdir -p "$scratch/viewer/applications" "$scratch/home" "$scratch/bin"
cat >"$scratch/viewer/applications/zviewer.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Z Viewer
Exec=zviewer %f
MimeType=image/jpeg;
ENTRY
update-desktop-database "$scratch/install/usr/share/applications" "$scratch/viewer/applications"

# Nothing of the machine's own desktop settings is read: only the scratch tree.
in_tree() {
  env -i HOME="$scratch/home" LANG=C PATH="$scratch/bin" GSETTINGS_BACKEND=memory \
    XDG_DATA_HOME="$scratch/home/data" XDG_CONFIG_HOME="$scratch/home/config" XDG_CONFIG_DIRS="$scratch/etc" \
    XDG_DATA_DIRS="$scratch/install/usr/share:$scratch/viewer" "$@"
}
# A terminal and a program that note what they are given.
cat >"$scratch/bin/xterm" <<TERM
#!/bin/sh
echo "terminal \$1" >>"$scratch/launched"
shift
exec "\$@"
TERM
cat >"$scratch/bin/pendrolo" <<PROG
#!/bin/sh
for a in "\$@"; do echo "argument \$a" >>"$scratch/launched"; done
echo ended >"$scratch/ended"
PROG
# GIO passes over a desktop file whose program is not on the PATH.
printf '#!/bin/sh\n' >"$scratch/bin/zviewer"
chmod +x "$scratch/bin/xterm" "$scratch/bin/pendrolo" "$scratch/bin/zviewer"
mime=$(in_tree "$(command -v gio)" mime image/jpeg)
grep -q 'Default application for .image/jpeg.: zviewer.desktop' <<<"$mime" || fail "JPEG files do not open in the viewer: $mime"
grep -q pendrolo <<<"$mime" && fail "GIO offers Pendrolo for JPEG files: $mime"

touch "$scratch/beach.jpg" "$scratch/my tower.jpg"
# gio launch does not wait for the program: it tells through a pipe that it ended,
# opened both ways here so that waiting on it cannot block for good.
mkfifo "$scratch/ended"
exec 4<>"$scratch/ended"
(cd "$scratch" && in_tree "$(command -v gio)" launch install/usr/share/applications/pendrolo.desktop \
  beach.jpg "my tower.jpg")
read -r -t 300 -u 4 _ || fail "pendrolo was not started"
exec 4<&-
expected="terminal -e
argument $scratch/beach.jpg
argument $scratch/my tower.jpg"
[ "$(cat "$scratch/launched" 2>/dev/null)" = "$expected" ] || fail "dropped files did not reach pendrolo: $(cat "$scratch/launched")"
echo "JPEG files stay the viewer's; Pendrolo is not offered for them; dropped files reach it in a terminal"
