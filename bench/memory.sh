#!/usr/bin/env bash
# Peak memory and wall time of the whole program on one core (taskset -c 0) and on
# every core, side by side, ROUNDS times each (default 5) in alternating order, on
# three batches of baseline files, which stream: the dozen 2-12 MP photographs and the
# fourteen 2-4 MP pictures of bench/make_batch, and two pictures that make a
# 20000x12000 canvas. Prints, per batch and core count, the median wall time and the
# largest peak resident memory.
# Usage: bench/memory.sh [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
rounds=${1:-5}
install_missing "${build_packages[@]}" libbenchmark-dev time
build_in "$root/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
batches=(dozen cores large)
for batch in "${batches[@]}"; do
  mkdir "$work/$batch"
  # The dozen is make_batch's batch without a mode.
  echo "$batch: canvas $("$root/build/bench/make_batch" "$work/$batch" ${batch/dozen/})"
done

run_once() {
  local batch=$1 label=$2
  shift 2
  rm -f "$work/$batch"/*-center.jpg
  (cd "$work/$batch" && /usr/bin/time -f '%e %M' -o "$work/time" "$@" "$root/build/pendrolo" photo*.jpg \
    </dev/null >/dev/null)
  echo "$batch $label $(cat "$work/time")" >>"$work/results"
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  for batch in "${batches[@]}"; do
    if ((r % 2)); then
      run_once "$batch" all; run_once "$batch" one taskset -c 0
    else
      run_once "$batch" one taskset -c 0; run_once "$batch" all
    fi
  done
done

printf '%-6s %-10s %9s %11s\n' batch cores "wall (s)" "peak (MiB)"
for batch in "${batches[@]}"; do
  for label in one all; do
    awk -v b="$batch" -v l="$label" '$1 == b && $2 == l {print $3, $4}' "$work/results" | sort -n |
      awk -v b="$batch" -v l="$label" '{t[NR] = $1; if ($2 > m) m = $2}
        END {printf "%-6s %-10s %9.2f %11.1f\n", b, l == "one" ? "one" : "all", t[int((NR + 1) / 2)], m / 1024}'
  done
done
