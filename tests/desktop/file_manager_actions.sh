#!/usr/bin/env bash
# What `cmake --install` lays down for file managers and software centres: an action
# on selected JPEG files where Nemo, Dolphin, Thunar, Caja and PCManFM (through
# FileManager-Actions) and Nautilus (through nautilus-python) look for one, each
# running pendrolo with the files in a terminal and none making it what opens JPEG
# files; and AppStream metadata that validates and points at the launcher.
# Usage: file_manager_actions.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in desktop-file-validate appstreamcli python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
fail() { echo "$*"; exit 1; }
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
DESTDIR="$tree" cmake --install "$build" --prefix /usr >/dev/null
share=$tree/usr/share

# The value of KEY in GROUP of a key file, as the file managers' parsers read it.
value() {
  python3 - "$1" "$2" "$3" <<'READ'
import configparser, sys
parser = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=("#",), strict=True)
parser.optionxform = str
parser.read(sys.argv[1], encoding="utf-8")
print(parser.get(sys.argv[2], sys.argv[3], fallback=""))
READ
}
expect() {  # FILE GROUP KEY VALUE
  [ -f "$1" ] || fail "missing from the install tree: ${1#"$tree"}"
  local got
  got=$(value "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "${1#"$tree"}: [$2] $3 is '$got', expected '$4'"
}

# Nemo: no terminal of its own for actions, so Debian's terminal runs it (nemo
# depends on one); shown for any number of JPEG files.
nemo=$share/nemo/actions/pendrolo.nemo_action
expect "$nemo" 'Nemo Action' Exec 'x-terminal-emulator -e pendrolo %F'
expect "$nemo" 'Nemo Action' Quote double
expect "$nemo" 'Nemo Action' Selection notnone
expect "$nemo" 'Nemo Action' Mimetypes 'image/jpeg;'
expect "$nemo" 'Nemo Action' Dependencies 'x-terminal-emulator;pendrolo;'
# Dolphin: a service menu at the menu's top level.
kio=$share/kio/servicemenus/pendrolo.desktop
expect "$kio" 'Desktop Entry' Type Service
expect "$kio" 'Desktop Entry' MimeType 'image/jpeg;'
expect "$kio" 'Desktop Entry' X-KDE-Priority TopLevel
expect "$kio" 'Desktop Entry' Actions 'center;'
expect "$kio" 'Desktop Action center' Exec 'x-terminal-emulator -e pendrolo %F'
# Thunar's Send To: a launcher of its own, which desktop-file-validate checks, kept
# out of the applications folder so that no MIME type is claimed there.
sendto=$share/Thunar/sendto/pendrolo.desktop
expect "$sendto" 'Desktop Entry' Exec 'pendrolo %F'
expect "$sendto" 'Desktop Entry' Terminal true
expect "$sendto" 'Desktop Entry' MimeType 'image/jpeg;'
desktop-file-validate "$sendto" || fail "the Send To entry does not validate"
# Caja (caja-actions) and PCManFM (libfm): FileManager-Actions, in Debian's
# terminal, since caja-actions runs a Terminal command in none unless its user has
# set one; with no Tooltip, which libfm would show in place of the name.
fma=$share/file-manager/actions/pendrolo.desktop
expect "$fma" 'Desktop Entry' Type Action
expect "$fma" 'Desktop Entry' Name 'Center with Pendrolo'
expect "$fma" 'Desktop Entry' Tooltip ''
expect "$fma" 'Desktop Entry' Profiles 'jpeg_files;'
expect "$fma" 'X-Action-Profile jpeg_files' Exec 'x-terminal-emulator -e pendrolo %F'
expect "$fma" 'X-Action-Profile jpeg_files' ExecutionMode Normal
expect "$fma" 'X-Action-Profile jpeg_files' MimeTypes 'image/jpeg;'
expect "$fma" 'X-Action-Profile jpeg_files' SelectionCount '>0'
# Nautilus: a nautilus-python extension that compiles and starts the launcher.
extension=$share/nautilus-python/extensions/pendrolo.py
[ -f "$extension" ] || fail "missing from the install tree: /usr/share/nautilus-python/extensions/pendrolo.py"
python3 -c 'import sys; compile(open(sys.argv[1]).read(), sys.argv[1], "exec")' "$extension" ||
  fail "the Nautilus extension does not compile"
grep -qF 'Gio.DesktopAppInfo.new("pendrolo.desktop")' "$extension" || fail "the Nautilus extension starts no launcher"
# Only the launcher is in the applications folder, and it claims no MIME type.
[ "$(ls "$share/applications")" = pendrolo.desktop ] || fail "the applications folder holds: $(ls "$share/applications")"
grep -q '^MimeType=' "$share/applications/pendrolo.desktop" && fail "the launcher claims a MIME type"

metainfo=$share/metainfo/invalid.pendrolo.pendrolo.metainfo.xml
[ -f "$metainfo" ] || fail "missing from the install tree: /usr/share/metainfo/invalid.pendrolo.pendrolo.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metadata does not validate"
grep -qF '<launchable type="desktop-id">pendrolo.desktop</launchable>' "$metainfo" ||
  fail "the AppStream metadata does not point at the launcher"
echo "actions in place for Nemo, Dolphin, Thunar, Caja, PCManFM and Nautilus; AppStream metadata valid"
