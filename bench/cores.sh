#!/usr/bin/env bash
# The whole program held to 1, 2, 4 and every core (taskset), side by side in one
# run, on six batches: one 24 MP camera photo, three of them, the dozen photographs
# of bench/make_batch (2-12 MP), its fourteen pictures of 2-4 MP, 100 photographs of
# 2 MP, and one camera photo with three of the fourteen. For each batch it prints
# T1, T2, T4 and T_N, T1/N (the whole work spread perfectly), L (the one-core time
# of the batch's largest file alone, on its own canvas, which is no more than that
# file takes in the batch), the bound max(1.2 x T1/N, 0.6 x L) and T_N against it;
# and C/N, what the machine itself gives: N one-core runs at once, each of its own
# copy of the batch on a core of its own, take C, so no program can spread the
# batch's work over the N cores in less than C/N, and T_N against that. With BEFORE,
# the pendrolo of another build runs every batch on 2 and N cores beside this one,
# and the ratios are printed. The arms run in turn, their order reversed every other
# round, ROUNDS times (default 5), and the medians are taken. The table goes to
# docs/cores.txt and the speed-up T1/Tc against the cores c, beside the perfect
# line, to docs/cores.png.
# Usage: bench/cores.sh [ROUNDS] [BEFORE]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
rounds=${1:-5}
before=${2:-}
install_missing "${build_packages[@]}" libbenchmark-dev bc gnuplot-nox
build_in "$root/build"
pendrolo=$root/build/pendrolo
[ -z "$before" ] || before=$(realpath "$before")

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-cores.XXXXXX")
trap 'rm -rf "$work"' EXIT
batches=(photo three dozen fourteen hundred photo_and_three)
declare -A title=([photo]="one 24 MP photo" [three]="three 24 MP photos" [dozen]="12 photographs, 2-12 MP"
                  [fourteen]="14 pictures, 2-4 MP" [hundred]="100 photographs, 2 MP"
                  [photo_and_three]="a 24 MP photo, 3 of 2-4 MP")
declare -A mode=([photo]="camera 1" [three]="camera 3" [dozen]="" [fourteen]="cores" [hundred]="many 100"
                 [photo_and_three]="camera 1")
cores=$(nproc)
for b in "${batches[@]}"; do
  mkdir "$work/$b" "$work/$b-largest"
  # shellcheck disable=SC2086
  "$root/build/bench/make_batch" "$work/$b" ${mode[$b]} >"$work/$b.canvas"
  if [ "$b" = photo_and_three ]; then
    three=("$work/fourteen"/*.jpg)
    cp "${three[@]:0:3}" "$work/$b/"
  fi
  cp "$work/$b/$(ls -S "$work/$b" | head -n 1)" "$work/$b-largest/"
  for ((k = 0; k < cores; k++)); do cp -r "$work/$b" "$work/$b-copy$k"; done
done

counts=()
for c in 1 2 4 "$cores"; do
  if ((c <= cores)) && [[ " ${counts[*]} " != *" $c "* ]]; then counts+=("$c"); fi
done
# The processors of the first c cores the process may run on.
cpus_of() { taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{for (i = $1; i <= ($2 == "" ? $1 : $2); i++) print i}' |
  head -n "$1" | paste -sd,; }
declare -A cpus
for c in "${counts[@]}"; do cpus[$c]=$(cpus_of "$c"); done

arms=()
for c in "${counts[@]}"; do arms+=("now $c"); done
if [ -n "$before" ]; then
  for c in 2 "$cores"; do ((c <= cores)) && arms+=("before $c"); done
fi
arms+=("largest 1" "copies $cores")

# Centres batch $1 with build $2 on $3 cores, or its $3 copies at once, one on each
# core; records the wall time to the microsecond.
timed() {
  local batch=$1 build=$2 count=$3 dir=$work/$1 exe=$pendrolo start end cpu k=0
  [ "$build" = largest ] && dir=$work/$batch-largest
  [ "$build" = before ] && exe=$before
  rm -f "$dir"/*-center.jpg "$work/$batch"-copy*/*-center.jpg
  start=$EPOCHREALTIME
  if [ "$build" = copies ]; then
    for cpu in ${cpus[$count]//,/ }; do
      (cd "$work/$batch-copy$k" && taskset -c "$cpu" "$pendrolo" *.jpg </dev/null >/dev/null) &
      k=$((k + 1))
    done
    wait
  else
    (cd "$dir" && taskset -c "${cpus[$count]}" "$exe" *.jpg </dev/null >/dev/null)
  fi
  end=$EPOCHREALTIME
  echo "$batch $build $count $(echo "$end - $start" | bc -l)" >>"$work/results"
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  for b in "${batches[@]}"; do
    order=("${arms[@]}")
    if ((r % 2)); then
      order=()
      for ((i = ${#arms[@]} - 1; i >= 0; i--)); do order+=("${arms[i]}"); done
    fi
    for arm in "${order[@]}"; do
      # shellcheck disable=SC2086
      timed "$b" $arm
    done
  done
done

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
time_of() { awk -v b="$1" -v k="$2" -v c="$3" '$1 == b && $2 == k && $3 == c {print $4}' "$work/results" | median; }

{
  echo "$cores cores, $(date -u +%F); medians of $rounds rounds, wall seconds"
  header="batch                     "
  for c in "${counts[@]}"; do header+=$(printf '%8s' "T$c"); done
  header+=$(printf '%8s%8s%8s%9s%8s%9s' "T1/N" "L" "bound" "TN/bound" "C/N" "TN/(C/N)")
  [ -n "$before" ] && header+=$(printf '%12s%12s' "T2/before" "TN/before")
  echo "$header"
  for b in "${batches[@]}"; do
    line=$(printf '%-26s' "${title[$b]}")
    for c in "${counts[@]}"; do line+=$(printf '%8.3f' "$(time_of "$b" now "$c")"); done
    t1=$(time_of "$b" now 1)
    tn=$(time_of "$b" now "$cores")
    largest=$(time_of "$b" largest 1)
    spread=$(echo "$t1 / $cores" | bc -l)
    bound=$(echo "a = 1.2 * $spread; l = 0.6 * $largest; if (a > l) a else l" | bc -l)
    machine=$(echo "$(time_of "$b" copies "$cores") / $cores" | bc -l)
    line+=$(printf '%8.3f%8.3f%8.3f%9.2f%8.3f%9.2f' "$spread" "$largest" "$bound" "$(echo "$tn / $bound" | bc -l)" \
      "$machine" "$(echo "$tn / $machine" | bc -l)")
    if [ -n "$before" ]; then
      line+=$(printf '%12.2f%12.2f' "$(echo "$(time_of "$b" now 2) / $(time_of "$b" before 2)" | bc -l)" \
        "$(echo "$tn / $(time_of "$b" before "$cores")" | bc -l)")
    fi
    echo "$line"
  done
} | tee "$root/docs/cores.txt"

# The speed-up of each batch against the cores, and the perfect line.
for b in "${batches[@]}"; do
  t1=$(time_of "$b" now 1)
  for c in "${counts[@]}"; do echo "$c $(echo "$t1 / $(time_of "$b" now "$c")" | bc -l)"; done >"$work/$b.dat"
done
plots="x title \"perfect\" with lines dashtype 2 lc rgb \"#808080\""
colours=("#4a90d9" "#d9534f" "#5cb85c" "#f0ad4e" "#8e6cc0" "#5bc0de")
for i in "${!batches[@]}"; do
  b=${batches[i]}
  plots+=", \"$work/$b.dat\" using 1:2 title \"${title[$b]}\" with linespoints pt 7 lc rgb \"${colours[i]}\""
done
gnuplot <<PLOT
set terminal pngcairo size 800,420 font ",11"
set output "$root/docs/cores.png"
set title "Speed-up against one core, medians of $rounds rounds, on $cores cores"
set xlabel "cores"
set ylabel "speed-up (T1 / Tc)"
set xtics ($(IFS=,; echo "${counts[*]}"))
set xrange [0.8:$cores.2]
set yrange [0:$cores.2]
set key top left
plot $plots
PLOT
echo "chart: $root/docs/cores.png"
