#!/usr/bin/env bash
# How long a user waits for the first prompt: the survey over twenty 24 MP camera
# photographs of about 15 MB, each with its EXIF block and a 1 MB colour profile,
# read from the disk (their pages dropped from the page cache before every run),
# against header tools of the same machine reading the same files: vipsheader and
# rdjpgcom. The tools run in alternating order, ROUNDS times (default 5); prints
# each one's median wall time and the bytes it read (rchar).
# Usage: bench/first_prompt.sh [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
rounds=${1:-5}
install_missing "${build_packages[@]}" libbenchmark-dev libjpeg-turbo-progs libvips-tools
build_in "$root/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-first-prompt.XXXXXX")
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/batch"
"$root/build/bench/make_batch" "$work/batch" camera 20 >/dev/null
echo "20 photos, $(du -sm "$work/batch" | cut -f1) MB"
sync

drop_pages() {
  for f in "$work/batch"/photo*.jpg; do dd if="$f" iflag=nocache count=0 status=none; done
}

now() { date +%s%N; }

# pendrolo until its first prompt is written, then ended; it has read what it reads.
run_pendrolo() {
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in"
  exec 3<>"$work/in"  # never written: the prompt waits
  local start
  start=$(now)
  (cd "$work/batch" && exec "$root/build/pendrolo" photo*.jpg <&3 >"$work/out") &
  pid=$!
  until grep -q "Press Enter" "$work/out" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "pendrolo ended before its prompt" >&2; exit 1; }
    sleep 0.002
  done
  local end
  end=$(now)
  local read
  read=$(awk '$1 == "rchar:" {print $2}' "/proc/$pid/io")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  exec 3>&-
  echo "pendrolo $(((end - start) / 1000)) $read" >>"$work/results"
}

# A header tool over every file; a shell that reaped it tells what it read.
run_tool() {
  local name=$1 command=$2 start end
  start=$(now)
  local read
  read=$(cd "$work/batch" && sh -c "$command >/dev/null; awk '\$1 == \"rchar:\" {print \$2}' /proc/\$\$/io")
  end=$(now)
  echo "$name $(((end - start) / 1000)) $read" >>"$work/results"
}

: >"$work/results"
tools=(pendrolo vipsheader rdjpgcom)
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < ${#tools[@]}; k++)); do
    tool=${tools[(k + r) % ${#tools[@]}]}
    drop_pages
    case $tool in
      pendrolo) run_pendrolo ;;
      vipsheader) run_tool vipsheader 'vipsheader photo*.jpg' ;;
      rdjpgcom) run_tool rdjpgcom 'for f in photo*.jpg; do rdjpgcom -verbose "$f"; done' ;;
    esac
  done
done

printf '%-11s %14s %14s\n' tool "median (ms)" "read (MB)"
for tool in "${tools[@]}"; do
  awk -v t="$tool" '$1 == t {print $2, $3}' "$work/results" | sort -n |
    awk -v t="$tool" '{ms[NR] = $1 / 1000; b = $2} END {printf "%-11s %14.1f %14.2f\n", t, ms[int((NR + 1) / 2)], b / 1e6}'
done
