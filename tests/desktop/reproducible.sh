#!/usr/bin/env bash
# Two clones of the same commit, at paths of different lengths, must build
# byte-identical packages.
# Usage: reproducible.sh SOURCE_DIR
set -euo pipefail
root=$1
command -v git >/dev/null || { echo "git is not installed"; exit 77; }
commit=$(git -C "$root" rev-parse HEAD 2>/dev/null) || { echo "$root is not a git checkout"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Both at the commit taken here, though the checkout may move on meanwhile.
for clone in a "b-at-another-path-of-another-length"; do
  git clone -q --no-checkout "$root" "$scratch/$clone"
  git -C "$scratch/$clone" checkout -q "$commit"
  cp "$("$scratch/$clone/scripts/package" | tail -n 1)" "$scratch/$clone.deb"
done
if ! cmp "$scratch/a.deb" "$scratch/b-at-another-path-of-another-length.deb"; then
  command -v diffoscope >/dev/null && diffoscope "$scratch"/*.deb | head -n 60
  echo "the two packages differ"
  exit 1
fi
echo "two clones built the same package: $(sha256sum <"$scratch/a.deb" | cut -c1-16)"
