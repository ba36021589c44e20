#!/usr/bin/env bash
# Started without files in a graphical session, pendrolo shows its usage in a window
# titled "Pendrolo"; pressing the window's button ends it with status 1, and nothing
# is printed on standard output.
# Usage: usage_window.sh PENDROLO [LAUNCHER]   (LAUNCHER: wine, for pendrolo.exe)
set -euo pipefail
pendrolo=$1
launcher=${2:-}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
command -v zenity >/dev/null || command -v kdialog >/dev/null || command -v xmessage >/dev/null ||
  { echo "no dialog program is installed"; exit 77; }

scratch=$(mktemp -d)
# Xvfb makes the socket folder when there is none; it is removed again if so.
[ -d /tmp/.X11-unix ] && socket_dir_was_there=1 || socket_dir_was_there=0
source "$(dirname "$0")/x_display.sh"
xvfb_pid=
tool=
cleanup() {
  [ -z "$tool" ] || kill $tool 2>/dev/null || true
  [ -z "$xvfb_pid" ] || { kill $xvfb_pid 2>/dev/null && wait $xvfb_pid 2>/dev/null; } || true
  rm -rf "$scratch"
  [ $socket_dir_was_there = 1 ] || rmdir /tmp/.X11-unix 2>/dev/null || true
}
trap cleanup EXIT
start_x_display "$scratch" || { echo "Xvfb did not start"; exit 1; }

$launcher "$pendrolo" </dev/null >"$scratch/out" 2>"$scratch/err" &
tool=$!
# The first window of a fresh wine prefix takes a while.
window=$(timeout 300 xdotool search --sync --name '^Pendrolo$' | head -n 1)
[ -n "$window" ] || { echo "no window titled Pendrolo appeared"; exit 1; }
if ! kill -0 $tool 2>/dev/null; then echo "pendrolo ended before its window was closed"; exit 1; fi
# Focus, then type through XTEST: dialogs ignore synthetic key events sent to a
# window. Its button is the only one, so an extra press answers nothing else.
press_return_until_ended "$window" $tool || { echo "pendrolo did not end when the button was pressed"; exit 1; }
status=0
wait $tool || status=$?
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ ! -s "$scratch/out" ] || { echo "standard output was not empty:"; cat "$scratch/out"; exit 1; }
echo "window shown, closed with its button, status 1, standard output empty"
