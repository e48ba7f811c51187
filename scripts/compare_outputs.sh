#!/usr/bin/env bash
# Whether two workers write the same files: each given file is copied into FOLDER twice (a copy
# for each worker, flushed), each copy slimmed by its worker, and the two results compared by
# their SHA-256 (also the result of a file a worker refuses or leaves as it is: the copy itself).
# Prints a line per file that differs and the count of files compared and of those that differ;
# exits 1 when any differs. FOLDER decides the file system the workers write on (an XFS folder
# shares blocks with the original, an ext4 one copies).
# Usage: scripts/compare_outputs.sh OLD-WORKER NEW-WORKER FOLDER FILE...
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: $0 OLD-WORKER NEW-WORKER FOLDER FILE..."; exit 2; }
old=$1; new=$2; folder=$3; shift 3
work=$(mktemp -d "$folder/compare.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
compared=0; different=0
for input in "$@"; do
  name=$(basename "$input")
  sums=()
  for worker in "$old" "$new"; do
    rm -rf "$work/run"; mkdir "$work/run"
    cp --reflink=never "$input" "$work/run/$name"; sync "$work/run/$name"
    "$worker" slim "$work/run/$name" >/dev/null 2>&1
    sums+=("$(sha256sum "$work/run/$name" | cut -d' ' -f1)")
  done
  compared=$((compared + 1))
  if [ "${sums[0]}" != "${sums[1]}" ]; then
    different=$((different + 1))
    echo "differs: $input (${sums[0]} against ${sums[1]})"
  fi
done
echo "$compared files compared, $different differ"
[ "$different" -eq 0 ]
