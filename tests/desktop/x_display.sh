# Sourced by the checks that show windows: an X server of their own under Xvfb, and
# a button pressed until the program ends. Each wait ends on what it waits for; only
# a guard of minutes ends one that never comes, so a busy machine takes longer but
# gives the same verdicts.

# Starts Xvfb and exports DISPLAY once the server takes clients; sets xvfb_pid.
# $1: a scratch folder for the pipe it tells its display number through.
start_x_display() {
  mkfifo "$1/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$1/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  local display
  read -r display <"$1/display" || return 1
  export DISPLAY=":$display"
  unset WAYLAND_DISPLAY
}

# Presses Return in window $1 until process $2, a child of the caller, has ended. A
# window that is shown may not take keys yet, and a key it misses is lost, so Return
# is pressed again until the program ends; fails after two minutes of presses. Wine
# gives a window the keyboard only once it is clicked: each press comes after a
# click on the window's lower middle, where a message box has its one button.
press_return_until_ended() {
  local window=$1 pid=$2 presses=0 X Y WIDTH HEIGHT
  while kill -0 "$pid" 2>/dev/null; do
    [ $presses -lt 600 ] || return 1
    X=0 Y=0 WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')" || true
    [ "$WIDTH" -eq 0 ] || xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 22)) click 1 2>/dev/null || true
    xdotool windowfocus "$window" key Return 2>/dev/null || true
    presses=$((presses + 1))
    timeout 0.2 tail --pid="$pid" -f /dev/null || true
  done
}
