#!/usr/bin/env bash
# The tool in tight memory, on one core (taskset -c 0) and on every core: each batch
# of make_batch's `strips`, `progressive` and `mixed` in memory control groups of
# 24 to 512 MiB (version 1, a group of its own below this shell's) and under address
# space limits (ulimit -v) of 40 to 200 MiB. The progressive batch runs twice at once
# in each group, from two copies. Prints one line per batch and limit: how many files
# each core count centred, whether any run was killed, and whether one core and all
# gave the same console text and the same output files.
# Usage: bench/memory_sweep.sh [TOOL]   (default: the build tree's pendrolo)
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
build_in "$root/build"
tool=${1:-$root/build/pendrolo}

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-sweep.XXXXXX")
group_root=/sys/fs/cgroup/memory$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)/pendrolo-sweep-$$
cleanup() {
  rmdir "$group_root" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$group_root"

for batch in strips progressive mixed; do
  mkdir -p "$work/$batch/source"
  "$root/build/bench/make_batch" "$work/$batch/source" "$batch" >/dev/null
done

# run_in DIR PREFIX...: one run in a copy DIR of its batch's pictures; leaves DIR/out
# (the console text), DIR/status and DIR/sums (the outputs' checksums).
run_in() {
  local dir=$1
  shift
  (cd "$dir" && set +e && "$@" "$tool" photo*.jpg </dev/null >out 2>/dev/null; echo $? >status)
  (cd "$dir" && md5sum ./*-center.jpg 2>/dev/null || true) >"$dir/sums"
}

# One batch under one limit with one core count: KIND is group or as.
run_case() {
  local batch=$1 kind=$2 mib=$3 cores=$4 runs=1 r
  [[ $batch == progressive && $kind == group ]] && runs=2
  local cpu=()
  [[ $cores == one ]] && cpu=(taskset -c 0)
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/$batch/$cores$r"
    cp -r "$work/$batch/source" "$work/$batch/$cores$r"
  done
  if [[ $kind == group ]]; then
    echo $((mib << 20)) >"$group_root/memory.limit_in_bytes"
    for ((r = 0; r < runs; r++)); do
      run_in "$work/$batch/$cores$r" sh -c 'echo $$ >"$0"/cgroup.procs && exec "$@"' "$group_root" \
        "${cpu[@]}" &
    done
    wait
  else
    run_in "$work/$batch/${cores}0" prlimit --as=$((mib << 20)) "${cpu[@]}"
  fi
}

printf '%-12s %-6s %5s  %-9s %-9s %-7s %s\n' batch limit MiB one all killed same
for batch in strips progressive mixed; do
  files=$(ls "$work/$batch/source" | wc -l)
  for kind in group as; do
    total=$files
    [[ $batch == progressive && $kind == group ]] && total=$((2 * files))
    if [[ $kind == group ]]; then limits="24 32 40 48 64 80 96 128 160 192 256 320 384 448 512"
    else limits="40 45 50 60 70 80 100 120 140 160 180 200"; fi
    for mib in $limits; do
      declare -A centred=() killed=()
      for cores in one all; do
        run_case "$batch" "$kind" "$mib" "$cores"
        centred[$cores]=0 killed[$cores]=no
        for d in "$work/$batch/$cores"[01]; do
          [[ -d $d ]] || continue
          centred[$cores]=$((centred[$cores] + $(grep -c 'Picture centered' "$d/out" || true)))
          (($(cat "$d/status") >= 128)) && killed[$cores]=yes
        done
      done
      same=yes
      for r in 0 1; do
        [[ -d $work/$batch/one$r ]] || continue
        cmp -s "$work/$batch/one$r/out" "$work/$batch/all$r/out" || same=no
        cmp -s "$work/$batch/one$r/sums" "$work/$batch/all$r/sums" || same=no
      done
      printf '%-12s %-6s %5s  %-9s %-9s %-7s %s\n' "$batch" "$kind" "$mib" \
        "${centred[one]}/$total" "${centred[all]}/$total" "${killed[one]}/${killed[all]}" "$same"
      rm -rf "$work/$batch"/one? "$work/$batch"/all?
    done
  done
done
