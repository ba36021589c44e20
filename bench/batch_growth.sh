#!/usr/bin/env bash
# What a file of a batch costs as the batch grows: the whole program on 2,500 and on
# 20,000 thumbnails of 32x24, side by side, ROUNDS times each (default 3), in
# alternating order. Prints the median wall time of each batch, its cost per file,
# and how much dearer a file of the large batch is than one of the small (1.00: the
# pass costs in proportion to its files).
# Usage: bench/batch_growth.sh [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
rounds=${1:-3}
install_missing "${build_packages[@]}" libbenchmark-dev time
build_in "$root/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-growth.XXXXXX")
trap 'rm -rf "$work"' EXIT
small=2500 large=20000
for n in $small $large; do
  mkdir "$work/batch$n"
  "$root/build/bench/make_batch" "$work/batch$n" small "$n" >/dev/null
done

run_once() {
  local n=$1
  rm -f "$work/batch$n"/*-center.jpg
  (cd "$work/batch$n" && /usr/bin/time -f '%e' -o "$work/time" "$root/build/pendrolo" small*.jpg </dev/null >/dev/null)
  echo "$n $(cat "$work/time")" >>"$work/results"
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  if ((r % 2)); then run_once $large; run_once $small; else run_once $small; run_once $large; fi
done

median() { grep "^$1 " "$work/results" | cut -d' ' -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
s=$(median $small)
l=$(median $large)
awk -v s="$s" -v l="$l" -v ns=$small -v nl=$large 'BEGIN {
  printf "%6d files: %.2f s, %.0f us a file\n", ns, s, s / ns * 1e6
  printf "%6d files: %.2f s, %.0f us a file\n", nl, l, l / nl * 1e6
  printf "a file of the large batch costs %.2f times one of the small\n", (l / nl) / (s / ns)
}'
