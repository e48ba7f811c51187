#!/usr/bin/env bash
# Benchmark behind the size from which the worker shares a document's bulk instead of copying it:
# on XFS (reflink) and btrfs loop images, a durable copy (no cloning) against a durable clone of
# files of growing size, and the worker on a document of each size (sharing from the threshold on,
# copying below it). Prints medians in milliseconds.
# Needs root (mkfs, mount).
# Usage: bench/share_threshold.sh [build-dir] [runs] [sizes in MiB...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(4 16 32 64 128 256)
source "$root/bench/loop_images.sh"
ms() { echo "($2 - $1) * 1000" | bc; }

for fs in xfs btrfs; do
  mount_image "$fs" 2G; mkdir -p "$mnt/doc"
  echo "== $fs (medians of $runs runs, ms)"
  printf '%8s %14s %14s %14s\n' MiB "durable copy" "durable clone" "worker"
  for mib in "${sizes[@]}"; do
    base="$mnt/base.psb"
    "$build/tests/fixtures/make_fixture" "$base" --psb --ancestors 2000 --history 50 --layers 5 \
      --image-bytes $((mib * 1024 * 1024))
    printf '{"deep":true,"files":["%s"]}' "$mnt/doc/P.psb" > "$work/job.json"
    sync
    copy=(); clone=(); worker=()
    for _ in $(seq "$runs"); do
      for mode in never always; do
        t0=$(date +%s.%N)
        cp --reflink=$mode "$base" "$mnt/c.psb"; sync "$mnt/c.psb"
        t1=$(date +%s.%N)
        if [ $mode = never ]; then copy+=("$(ms "$t0" "$t1")"); else clone+=("$(ms "$t0" "$t1")"); fi
        rm -f "$mnt/c.psb"; sync
      done
      cp --reflink=always "$base" "$mnt/doc/P.psb"; sync
      t0=$(date +%s.%N)
      "$build/worker/Tamsley" --job "$work/job.json" > /dev/null
      t1=$(date +%s.%N)
      worker+=("$(ms "$t0" "$t1")")
      rm -f "$mnt/doc/"*; sync
    done
    printf '%8d %14.1f %14.1f %14.1f\n' "$mib" \
      "$(printf '%s\n' "${copy[@]}" | median)" "$(printf '%s\n' "${clone[@]}" | median)" \
      "$(printf '%s\n' "${worker[@]}" | median)"
  done
  unmount_image
done
