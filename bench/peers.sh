#!/usr/bin/env bash
# Pendrolo against the tools people use for the same job, on one batch: each tool
# centres every picture on a white canvas of the batch's largest width and height
# and saves it at quality 60. The batch is the dozen 2-12 MP photographs, or with
# `large` two pictures that make a 20000x12000 canvas. The tools run in alternating
# order, ROUNDS times (default 3); the table gives each one's median wall time and
# largest peak memory (a tool that refuses the batch is marked so), and a bar chart
# goes to docs/peers.png (docs/peers-large.png).
# Usage: bench/peers.sh [ROUNDS] [large]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
rounds=${1:-3}
batch=${2:-}
install_missing "${build_packages[@]}" libbenchmark-dev imagemagick graphicsmagick libvips-tools time gnuplot-nox bc
build_in "$root/build"

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/batch"
canvas=$("$root/build/bench/make_batch" "$work/batch" $batch)
w=${canvas%x*}
h=${canvas#*x}
if [ "$batch" = large ]; then
  name=peers-large
  title="Centre a 20000x3000 and a 2500x12000 picture on a ${w}x${h} canvas, quality 60"
  what="2 pictures, 60 and 30 MP"
else
  name=peers
  title="Centre 12 photographs (2-12 MP) on a ${w}x${h} canvas, quality 60"
  what="12 photographs, 2-12 MP"
fi
pendrolo=$root/build/pendrolo

# Each tool as a command run from a folder holding a fresh copy of the batch,
# writing its outputs into out/.
declare -A command=(
  [pendrolo]="$pendrolo *.jpg </dev/null >/dev/null"
  [mogrify]="mogrify -path out -background white -gravity center -extent ${w}x${h} -quality 60 *.jpg"
  [gm]="gm mogrify -output-directory out -background white -gravity center -extent ${w}x${h} -quality 60 *.jpg"
  [vips]="for f in *.jpg; do vips gravity \$f \"out/\$f[Q=60]\" centre $w $h --extend background --background 255; done"
)
tools=(pendrolo mogrify gm vips)

run_once() {
  local tool=$1 dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir/out"
  cp "$work"/batch/*.jpg "$dir"/
  if (cd "$dir" && /usr/bin/time -f '%e %M' -o "$work/time" bash -c "${command[$tool]}" >/dev/null 2>&1); then
    read -r seconds kib < <(tail -n 1 "$work/time")
    echo "$tool $seconds $kib" >>"$work/results"
  else
    echo "$tool refused" >>"$work/results"
  fi
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  # Rotate the order so no tool always runs first, or right after the same one.
  for ((i = 0; i < ${#tools[@]}; i++)); do
    run_once "${tools[$(((i + r) % ${#tools[@]}))]}"
  done
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
base=$(awk '$1 == "pendrolo" {print $2}' "$work/results" | median)
mkdir -p "$root/docs"
{
  echo "Batch: $what, canvas ${w}x${h}; $rounds rounds; $(nproc) cores; $(date -u +%F)"
  printf '%-10s %10s %14s %14s\n' tool "wall (s)" "x pendrolo" "peak (MiB)"
  for tool in "${tools[@]}"; do
    if grep -q "^$tool refused" "$work/results"; then
      printf '%-10s %10s %14s %14s\n' "$tool" refused - -
      continue
    fi
    t=$(awk -v t="$tool" '$1 == t {print $2}' "$work/results" | median)
    m=$(awk -v t="$tool" '$1 == t && $3 > m {m = $3} END {print m}' "$work/results")
    printf '%-10s %10.2f %14.2f %14.0f\n' "$tool" "$t" "$(echo "$t / $base" | bc -l)" "$(echo "$m / 1024" | bc -l)"
  done
} | tee "$root/docs/$name.txt"

tail -n +3 "$root/docs/$name.txt" | awk '$2 != "refused" {print $1, $2, $4}' >"$work/chart.dat"
gnuplot <<PLOT
set terminal pngcairo size 800,420 font ",11"
set output "$root/docs/$name.png"
set title "$title"
set style data histograms
set style fill solid 0.8 border -1
set boxwidth 0.7
set ylabel "wall time (s), median of $rounds"
set y2label "peak memory (MiB)"
set y2tics
set ytics nomirror
set yrange [0:*]
set y2range [0:*]
set key top left
plot "$work/chart.dat" using 2:xtic(1) title "wall time" lc rgb "#4a90d9", \
     "" using 3 axes x1y2 title "peak memory" lc rgb "#a0a0a0"
PLOT
echo "chart: $root/docs/$name.png"
