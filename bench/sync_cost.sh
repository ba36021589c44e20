#!/usr/bin/env bash
# What putting each output on the disk before it takes its name costs: this build
# against another (BEFORE, say one built from the commit before), side by side on
# the dozen photographs of 2-12 MP, on the folder's own file system (ext4 here) and
# on exFAT through FUSE on a loop device, as a card reader mounts a card. The arms
# run in turn, ROUNDS times (default 5), each on a fresh copy of the batch; the
# median wall times and their ratio are printed. Needs root for the loop device.
# Usage: bench/sync_cost.sh BEFORE [ROUNDS]
set -euo pipefail
source "$(dirname "$0")/../scripts/deps.sh"
before=$(realpath "$1")
rounds=${2:-5}
install_missing "${build_packages[@]}" libbenchmark-dev bc exfatprogs exfat-fuse
build_in "$root/build"
after=$root/build/pendrolo

work=$(mktemp -d "${TMPDIR:-/tmp}/pendrolo-sync.XXXXXX")
loop=
cleanup() {
  mountpoint -q "$work/card" && umount "$work/card"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/batch" "$work/card"
canvas=$("$root/build/bench/make_batch" "$work/batch")
truncate -s 1G "$work/card.img"
mkfs.exfat "$work/card.img" >/dev/null
loop=$(losetup -f --show "$work/card.img")
mount.exfat-fuse "$loop" "$work/card" >/dev/null 2>&1

# Centres a fresh copy of the batch in folder $2 with the program $1, timed to the
# microsecond, the copy made and put on the disk first.
timed() {
  local exe=$1 dir=$2 arm=$3 start end
  rm -rf "$dir"
  cp -r "$work/batch" "$dir"
  sync
  start=$EPOCHREALTIME
  (cd "$dir" && "$exe" *.jpg </dev/null >/dev/null)
  end=$EPOCHREALTIME
  echo "$arm $(echo "$end - $start" | bc -l)" >>"$work/results"
}

: >"$work/results"
for ((r = 0; r < rounds; r++)); do
  for volume in local exfat; do
    dir=$work/run
    [ "$volume" = exfat ] && dir=$work/card/run
    if ((r % 2)); then
      timed "$after" "$dir" "$volume-after"; timed "$before" "$dir" "$volume-before"
    else
      timed "$before" "$dir" "$volume-before"; timed "$after" "$dir" "$volume-after"
    fi
  done
done
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "12 photographs, 2-12 MP, canvas $canvas; $rounds rounds; $(nproc) cores"
local_fs=$(stat -f -c %T "$work")
for volume in local exfat; do
  b=$(awk -v a="$volume-before" '$1 == a {print $2}' "$work/results" | median)
  a=$(awk -v a="$volume-after" '$1 == a {print $2}' "$work/results" | median)
  label=$volume
  [ "$volume" = local ] && label=$local_fs
  printf '%-10s before %7.3f s   synced %7.3f s   ratio %5.3f\n' "$label" "$b" "$a" "$(echo "$a / $b" | bc -l)"
done
