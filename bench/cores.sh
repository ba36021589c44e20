#!/usr/bin/env bash
# The whole program on every core against the same program on one (taskset -c 0),
# side by side on one batch: fourteen pictures of 2-4 MP on a 2560x1600 canvas, or
# with `photos` the dozen photographs of 2-12 MP. The two run in alternating order,
# ROUNDS times (default 5); the median wall times and their ratio are printed.
# Usage: bench/cores.sh [ROUNDS] [photos]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
rounds=${1:-5}
install_missing "${build_packages[@]}" libbenchmark-dev bc
build_in "$root/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-cores.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/batch"
if [ "${2:-}" = photos ]; then
  canvas=$("$root/build/bench/make_batch" "$work/batch")
  batch="12 photographs, 2-12 MP"
else
  canvas=$("$root/build/bench/make_batch" "$work/batch" cores)
  batch="14 pictures, 2-4 MP"
fi
pendrolo=$root/build/pendrolo

run_once() {
  local label=$1
  shift
  rm -rf "$work/run"
  cp -r "$work/batch" "$work/run"
  # Timed to the microsecond: a run takes a few tenths of a second, and the hundredths
  # that time(1) gives would move the ratio by several per cent.
  local start end
  cd "$work/run"
  start=$EPOCHREALTIME
  "$@" "$pendrolo" *.jpg </dev/null >/dev/null
  end=$EPOCHREALTIME
  cd - >/dev/null
  echo "$label $(echo "$end - $start" | bc -l)" >>"$work/results"
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  if ((r % 2)); then
    run_once all env; run_once one taskset -c 0
  else
    run_once one taskset -c 0; run_once all env
  fi
done
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
one=$(awk '$1 == "one" {print $2}' "$work/results" | median)
all=$(awk '$1 == "all" {print $2}' "$work/results" | median)
echo "$batch, canvas $canvas; $rounds rounds; $(nproc) cores"
printf 'one core  %7.3f s\nall cores %7.3f s\nspeed-up  %7.3f x\n' "$one" "$all" "$(echo "$one / $all" | bc -l)"
