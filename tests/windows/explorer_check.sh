#!/usr/bin/env bash
# pendrolo.exe as File Explorer and cmd start it, under wine. A wildcard typed before
# a redirection in a batch file, where cmd leaves a space at the end of the argument,
# finds the files Windows would find. Started with no files in a console made for it
# alone (as File Explorer starts it), only the usage box stays on the screen; started
# from cmd's console, that console stays.
# Run by run_suite.sh, in its WINEPREFIX. Usage: explorer_check.sh PENDROLO_EXE SOURCE_DIR
set -euo pipefail
exe=$(realpath "$1")
source=$2
fail() { echo "$*"; exit 1; }
windows_path() { local p="Z:$1"; echo "${p//\//\\}"; }
scratch=$(mktemp -d)
xvfb_pid=
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || { kill $xvfb_pid 2>/dev/null && wait $xvfb_pid 2>/dev/null; } || true
  rm -rf "$scratch"
  [ "${socket_dir_was_there:-1}" = 1 ] || rmdir /tmp/.X11-unix 2>/dev/null || true
}
trap cleanup EXIT

# The batch file: one run per line and folder, each answering its prompts from an
# empty file.
for folder in 'My Photos' 'My Trip' 'My Card'; do
  mkdir -p "$scratch/run/$folder"
  cp "$source/examples/landscape.jpg" "$scratch/run/$folder/b.jpg"
done
cp "$source/examples/portrait.jpg" "$scratch/run/a.jpg"
: >"$scratch/run/in.txt"
tool=$(windows_path "$exe")
{
  printf '@"%s" "My Photos\\"*.jpg < in.txt\r\n' "$tool"
  printf '@"%s" "My Trip\\*.jpg." < in.txt\r\n' "$tool"
  printf '@"%s" "My Card\\*." < in.txt\r\n' "$tool"
} >"$scratch/run/centre.bat"
(cd "$scratch/run" && unset DISPLAY WAYLAND_DISPLAY && timeout 600 wine cmd /c centre.bat </dev/null >"$scratch/out" 2>/dev/null) ||
  fail "the batch file failed: $(cat "$scratch/out")"
# What one run on FOLDER\b.jpg prints up to its centred line.
centring() {
  printf -v "$1" ' Image: 480x320 ... %s\\b.jpg\r\n\r\nMaximum size: 480x320\r\n%s %s\\b.jpg\r\n' "$2" \
    'Press Enter to continue, or Ctrl+C to exit Picture centered:' "$2"
}
centring photos 'My Photos'
centring trip 'My Trip'
nothing=$'\r\nMaximum size: 0x0\r\nPress Enter to continue, or Ctrl+C to exit\r\n\r\nFind latest'
out=$(cat "$scratch/out")
# Both wildcards find b.jpg; "*." (names without an extension) stays as typed, names
# no file, and its run centres nothing.
[[ "$out" == "$photos"*"$trip"*"$nothing"* ]] ||
  fail "the batch file's runs did not centre the b.jpg files as expected: $(od -c "$scratch/out" | head -60)"
[ -s "$scratch/run/My Photos/b-center.jpg" ] && [ -s "$scratch/run/My Trip/b-center.jpg" ] ||
  fail "an output of the batch file's runs is missing"
[ ! -e "$scratch/run/My Card/b-center.jpg" ] || fail "My Card\\*. was taken for every name"
[ ! -e "$scratch/run/a-center.jpg" ] || fail "a.jpg, outside My Photos, was centred"

for program in Xvfb xdotool; do
  command -v "$program" >/dev/null || { echo "$program is not installed: the console windows are not checked"; exit 0; }
done
# A server of wine's own for the display below.
timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 30 wineserver -w >/dev/null 2>&1 || true
[ -d /tmp/.X11-unix ] && socket_dir_was_there=1 || socket_dir_was_there=0
source "$source/tests/desktop/x_display.sh"
start_x_display "$scratch" || fail "Xvfb did not start"
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
# Starts "$@" in the background, waits for the usage box, calls `at_box` and then
# closes the box with its button.
with_box() {
  local at_box=$1 pid window
  shift
  "$@" </dev/null >/dev/null 2>&1 &
  pid=$!
  # The first window of a fresh display takes a while.
  window=$(timeout 300 xdotool search --sync --onlyvisible --name '^Pendrolo$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] || { kill $pid 2>/dev/null; fail "no usage box under: $*"; }
  $at_box
  press_return_until_ended "$window" $pid || { kill $pid 2>/dev/null; fail "the box did not close under: $*"; }
  wait $pid || true
}
# start gives the program a console of its own, titled with its path, as File
# Explorer does; it goes once the box is up.
own_console_goes() {
  for _ in $(seq 1200); do [ -z "$(visible 'pendrolo\.exe$')" ] && return; sleep 0.1; done
  fail "the console window made for pendrolo.exe stayed behind the usage box"
}
with_box own_console_goes wine start /wait "$tool"
# In cmd's console, cmd's window stays while the box is up.
shared_console_stays() {
  [ -n "$(visible 'cmd\.exe$')" ] || fail "cmd's console window went when pendrolo.exe showed its box"
}
with_box shared_console_stays wineconsole cmd /c "$tool"
echo "a batch file's wildcard before a redirection centres its files; only the box shows when started alone; cmd's console stays"
