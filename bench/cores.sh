#!/usr/bin/env bash
# The whole program on every core against the same program on one (taskset -c 0),
# side by side on one batch: fourteen pictures of 2-4 MP on a 2560x1600 canvas, or
# with `photos` the dozen photographs of 2-12 MP. Beside them, what the machine
# itself gives: one run on one core per core, all at once (each on its own batch),
# against one such run alone; that is as far as any speed-up can go here. The arms
# run in turn, ROUNDS times (default 5); the median wall times and ratios are printed.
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
cores=$(nproc)

# A fresh copy of the batch in each of the folders named.
copy_batch() {
  local dir
  for dir in "$@"; do
    rm -rf "$dir"
    cp -r "$work/batch" "$dir"
  done
}

# Centres the batch in folder $1 with the command in the rest.
center_in() {
  local dir=$1
  shift
  (cd "$dir" && "$@" "$pendrolo" *.jpg </dev/null >/dev/null)
}

one() { center_in "$work/run" taskset -c 0; }
all() { center_in "$work/run" env; }
side_by_side() {
  local c
  for ((c = 0; c < cores; c++)); do center_in "$work/run$c" taskset -c "$c" & done
  wait
}

# Timed to the microsecond, the copies made first: a run takes a few tenths of a
# second, and the hundredths that time(1) gives would move the ratios by several per
# cent.
timed() {
  local arm=$1 start end c folders=("$work/run")
  for ((c = 0; c < cores; c++)); do folders+=("$work/run$c"); done
  copy_batch "${folders[@]}"
  start=$EPOCHREALTIME
  "$arm"
  end=$EPOCHREALTIME
  echo "$arm $(echo "$end - $start" | bc -l)" >>"$work/results"
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  if ((r % 2)); then
    timed all; timed one; timed side_by_side
  else
    timed one; timed side_by_side; timed all
  fi
done
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
one=$(awk '$1 == "one" {print $2}' "$work/results" | median)
all=$(awk '$1 == "all" {print $2}' "$work/results" | median)
side=$(awk '$1 == "side_by_side" {print $2}' "$work/results" | median)
echo "$batch, canvas $canvas; $rounds rounds; $cores cores"
printf 'one core                 %7.3f s\n' "$one"
printf 'all cores                %7.3f s   speed-up %5.2f x\n' "$all" "$(echo "$one / $all" | bc -l)"
printf '%2d one-core runs at once %7.3f s   the machine gives %5.2f x\n' "$cores" "$side" \
  "$(echo "$cores * $one / $side" | bc -l)"
