#!/usr/bin/env bash
# Benchmark: slimming a large PSB on file systems that share extents (XFS with reflink, btrfs) and
# on one that does not (ext4), each in a sparse loop-mounted image, against a durable replace on the
# same file system (copy without cloning, flush the copy, rename, flush the folder). Every worker
# run slims a fresh copy of the bloated document (made and flushed before the clock starts).
# Prints median figures of the runs, the worker's peak resident size, the bytes saved and whether
# the result shares extents with the original.
#
# Needs root (mkfs, mount) and the file systems' tools. Goals: XFS and btrfs at most 5% of the
# durable replace; ext4 at most 1.1 times it, peak memory under 64 MiB.
# Usage: bench/slim_shared_extents.sh [build-dir] [size-in-MiB] [runs] [file systems...]
#   BENCH_TMP: where the images go (default /var/tmp); TODAY_WORKER: a second worker binary (for
#   example one built from an earlier commit) measured the same way on ext4.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mib=${2:-1024}
runs=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
systems=("$@")
[ ${#systems[@]} -gt 0 ] || systems=(xfs btrfs ext4)
source "$root/bench/loop_images.sh"
now() { date +%s.%N; }
# The median over the runs of a worker's time divided by the durable replace of the same run: it
# holds better than the ratio of the medians when the disk's speed drifts during the benchmark.
# $1 names the array of worker figures.
ratios() {
  local -n figures=$1
  paste -d' ' <(printf '%s\n' "${copies[@]}") <(printf '%s\n' "${figures[@]}" | awk '{ print $1 }') |
    awk '{ print $2 / $1 }' | median
}

# Seconds for a durable replace of a document by a copy of $1 made without cloning. The document
# exists before the clock starts (made as the worker's is), so that the rename frees its blocks as
# replacing a user's document does; the worker frees them when it removes its backup.
durable_replace() {
  local src=$1 dir tmp target t0 t1
  dir=$(dirname "$src"); tmp="$dir/.replace.tmp"; target="$dir/replaced.psb"
  cp --reflink=auto "$src" "$target"
  sync
  t0=$(now)
  cp --reflink=never "$src" "$tmp"
  sync "$tmp"
  mv "$tmp" "$target"
  sync "$dir"
  t1=$(now)
  rm -f "$target"; sync
  echo "$t1 - $t0" | bc
}

# Slims a fresh copy of $2 with worker $1; prints "seconds peak-KiB bytes-saved shared-bytes".
worker_run() {
  local worker=$1 base=$2 dir doc t0 t1 rss before after shared
  dir=$(dirname "$base"); doc="$dir/doc/Poster.psb"
  mkdir -p "$dir/doc"; rm -f "$dir/doc/"*
  cp --reflink=auto "$base" "$doc"
  # A second file keeps the original extents (a clone where the file system shares extents); a
  # hard link would make the worker refuse the document.
  cp --reflink=auto "$doc" "$dir/doc/original.psb"
  sync
  printf '{"deep":true,"files":["%s"]}' "$doc" > "$work/job.json"
  before=$(stat -c %s "$doc")
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss.txt" "$worker" --job "$work/job.json" > "$work/report.txt"
  t1=$(now)
  grep -q '"failed":0' "$work/report.txt" || { echo "the worker failed:" >&2; cat "$work/report.txt" >&2; exit 1; }
  rss=$(tail -1 "$work/rss.txt")
  after=$(stat -c %s "$doc")
  shared=$(filefrag -v "$doc" | awk -F: '/shared/ { n += $4 } END { print n + 0 }')
  rm -f "$dir/doc/"*; sync
  echo "$(echo "$t1 - $t0" | bc) $rss $((before - after)) $shared"
}

for fs in "${systems[@]}"; do
  # Room for the generated document, the copy being slimmed, the copy keeping its extents and
  # the new file, none of them sharing anything on ext4.
  mount_image "$fs" $(( mib * 4 + 1024 ))M
  base="$mnt/base.psb"
  "$build/tests/fixtures/make_fixture" "$base" --psb --ancestors 50000 --history 200 --layers 20 \
    --image-bytes $((mib * 1024 * 1024))
  sync

  copies=(); workers=(); today=()
  for run in $(seq "$runs"); do
    copies+=("$(durable_replace "$base")")
    if [ "$fs" = ext4 ] && [ -n "${TODAY_WORKER:-}" ]; then
      # The run right after the durable replace comes out slower: the two workers take turns.
      if (( run % 2 )); then
        workers+=("$(worker_run "$build/worker/Tamsley" "$base")")
        today+=("$(worker_run "$TODAY_WORKER" "$base")")
      else
        today+=("$(worker_run "$TODAY_WORKER" "$base")")
        workers+=("$(worker_run "$build/worker/Tamsley" "$base")")
      fi
    else
      workers+=("$(worker_run "$build/worker/Tamsley" "$base")")
    fi
  done
  copy=$(printf '%s\n' "${copies[@]}" | median)
  worker=$(printf '%s\n' "${workers[@]}" | awk '{ print $1 }' | median)
  rss=$(printf '%s\n' "${workers[@]}" | awk '{ print $2 }' | sort -n | tail -1)
  saved=$(printf '%s\n' "${workers[@]}" | awk 'NR == 1 { print $3 }')
  shared=$(printf '%s\n' "${workers[@]}" | awk 'NR == 1 { print $4 }')
  echo "== $fs: $(( $(stat -c %s "$base") / 1048576 )) MiB document, $runs runs, medians"
  printf '  durable replace:  %8.3f s\n' "$copy"
  printf '  worker:           %8.3f s  (%.3f x the durable replace; median ratio of the runs: %.3f)\n' \
    "$worker" "$(echo "$worker / $copy" | bc -l)" "$(ratios workers)"
  printf '  peak RSS:         %8.1f MiB\n' "$(echo "$rss / 1024" | bc -l)"
  printf '  bytes saved:      %d; blocks shared with the original: %d\n' "$saved" "$shared"
  if [ ${#today[@]} -gt 0 ]; then
    t=$(printf '%s\n' "${today[@]}" | awk '{ print $1 }' | median)
    printf '  other worker:     %8.3f s  (%.3f x the durable replace; median ratio of the runs: %.3f)\n' \
      "$t" "$(echo "$t / $copy" | bc -l)" "$(ratios today)"
  fi
  unmount_image
done
