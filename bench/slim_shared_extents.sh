#!/usr/bin/env bash
# Benchmark: slimming a large PSB on file systems that share extents (XFS with reflink, btrfs) and
# on one that does not (ext4), each in a sparse loop-mounted image, against a durable replace on the
# same file system (copy without cloning, flush the copy, rename, flush the folder). Each run slims
# two documents: a clone of the bloated document (its extents shared with a copy kept beside it, as
# after a copy on these file systems), and one freshly written by the fixture maker and flushed
# (extents of its own, as a document saved by an application). Both exist, flushed, before the
# clock starts. Prints median figures of the runs (the ratios are medians of each run's worker time
# over that run's durable replace), the worker's CPU time and peak resident size, the bytes saved
# and whether the result shares extents with the original.
#
# Needs root (mkfs, mount) and the file systems' tools. Goals: XFS and btrfs at most 3% of the
# durable replace, for both documents; ext4 at most 1.02 times it, peak memory at most 16 MiB.
# Usage: bench/slim_shared_extents.sh [build-dir] [size-in-MiB] [runs] [file systems...]
#   BENCH_TMP: where the images go (default /var/tmp); TODAY_WORKER: a second worker binary (for
#   example one built from an earlier commit) measured the same way on the cloned document.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mib=${2:-1024}
runs=${3:-6}
# The cloned document and the other worker take turns at running right after the durable replace,
# which is slower (see below): with an odd number of runs the cloned document would have one turn
# more, and on ext4 its median came from those turns (1.2 against 0.98 with an even number).
(( runs % 2 == 0 )) || { runs=$((runs + 1)); echo "runs: $runs (an even number, so that the turns are fair)"; }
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

# Slims a document with worker $1; prints "seconds peak-KiB bytes-saved shared-blocks cpu-seconds".
# $3 "clone": a clone of $2, with a second clone beside it that keeps the original extents (a hard
# link would make the worker refuse the document). "fresh": written by the fixture maker now, with
# extents of its own.
worker_run() {
  local worker=$1 base=$2 mode=$3 dir doc seconds rss cpu before after shared
  dir=$(dirname "$base"); doc="$dir/doc/Poster.psb"
  mkdir -p "$dir/doc"; rm -f "$dir/doc/"*
  if [ "$mode" = fresh ]; then
    make_document "$doc"
  else
    cp --reflink=auto "$base" "$doc"
    cp --reflink=auto "$doc" "$dir/doc/original.psb"
  fi
  sync
  printf '{"deep":true,"files":["%s"]}' "$doc" > "$work/job.json"
  before=$(stat -c %s "$doc")
  read -r seconds rss cpu < <(timed_worker "$worker" "$work/job.json" "$work/report.txt")
  grep -q '"failed":0' "$work/report.txt" || { echo "the worker failed:" >&2; cat "$work/report.txt" >&2; exit 1; }
  after=$(stat -c %s "$doc")
  shared=$(filefrag -v "$doc" | awk -F: '/shared/ { n += $4 } END { print n + 0 }')
  rm -f "$dir/doc/"*; sync
  echo "$seconds $rss $((before - after)) $shared $cpu"
}

# Runs worker $1 on job $2, its output to $3; prints "seconds peak-KiB cpu-seconds" (CPU time is
# user + system as GNU time gives it, in hundredths of a second).
timed_worker() {
  local t0 t1
  t0=$(now)
  /usr/bin/time -f '%M %U %S' -o "$work/rss.txt" "$1" --job "$2" > "$3"
  t1=$(now)
  echo "$(echo "$t1 - $t0" | bc) $(tail -1 "$work/rss.txt" | awk '{ print $1, $2 + $3 }')"
}

make_document() {
  "$build/tests/fixtures/make_fixture" "$1" --psb --ancestors 50000 --history 200 --layers 20 \
    --image-bytes $((mib * 1024 * 1024))
}

# One line of figures for the runs in the array named $2, labelled $1.
report() {
  local -n runs_of=$2
  local t rss cpu
  t=$(printf '%s\n' "${runs_of[@]}" | awk '{ print $1 }' | median)
  rss=$(printf '%s\n' "${runs_of[@]}" | awk '{ print $2 }' | sort -n | tail -1)
  cpu=$(printf '%s\n' "${runs_of[@]}" | awk '{ print $5 }' | median)
  printf '  %-17s %8.3f s  (%.3f x the durable replace; median ratio of the runs: %.3f)\n' \
    "$1:" "$t" "$(echo "$t / $copy" | bc -l)" "$(ratios "$2")"
  printf '  %-17s %8.2f s CPU (user + system), peak RSS %.1f MiB, saved %d bytes, %d blocks shared\n' \
    "" "$cpu" "$(echo "$rss / 1024" | bc -l)" \
    "$(printf '%s\n' "${runs_of[@]}" | awk 'NR == 1 { print $3 }')" \
    "$(printf '%s\n' "${runs_of[@]}" | awk 'NR == 1 { print $4 }')"
}

for fs in "${systems[@]}"; do
  # Room for the generated document, the copy being slimmed, the copy keeping its extents and
  # the new file, none of them sharing anything on ext4.
  mount_image "$fs" $(( mib * 4 + 1024 ))M
  base="$mnt/base.psb"
  make_document "$base"
  sync

  copies=(); cloned=(); fresh=(); today=()
  for run in $(seq "$runs"); do
    copies+=("$(durable_replace "$base")")
    # The run right after the durable replace comes out slower: the documents take turns.
    if (( run % 2 )); then
      cloned+=("$(worker_run "$build/worker/Tamsley" "$base" clone)")
      fresh+=("$(worker_run "$build/worker/Tamsley" "$base" fresh)")
      [ -z "${TODAY_WORKER:-}" ] || today+=("$(worker_run "$TODAY_WORKER" "$base" clone)")
    else
      [ -z "${TODAY_WORKER:-}" ] || today+=("$(worker_run "$TODAY_WORKER" "$base" clone)")
      fresh+=("$(worker_run "$build/worker/Tamsley" "$base" fresh)")
      cloned+=("$(worker_run "$build/worker/Tamsley" "$base" clone)")
    fi
  done
  copy=$(printf '%s\n' "${copies[@]}" | median)
  echo "== $fs: $(( $(stat -c %s "$base") / 1048576 )) MiB document, $runs runs, medians"
  printf '  %-17s %8.3f s\n' "durable replace:" "$copy"
  report "cloned document" cloned
  report "fresh document" fresh
  [ ${#today[@]} -eq 0 ] || report "other worker" today
  unmount_image
done
