#!/usr/bin/env bash
# Benchmark: should large documents be slimmed one at a time? Four freshly written PSBs of 512 MiB
# to 1 GiB with bloated XMP, on an ext4 loop image, deep-cleaned by `Tamsley slim --deep --jobs 1`
# against `--jobs 2`, in rounds that alternate which goes first. Every timed run gets fresh copies
# (copied in and synced before the clock starts). Wall-clock times of whole processes drift on a
# shared machine: the ratio is taken within each round and the median of those is printed.
# Then the fixed cost of a document against its bytes, from the same worker on 40 small
# documents with a packet of common size: what the window's batches weigh a document by.
# Needs root (mkfs, mount).
# Usage: bench/large_jobs.sh [build-dir] [rounds] [sizes in MiB...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(512 640 768 1024)
source "$root/bench/loop_images.sh"
timed() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

# The masters, written once outside the image.
total=0
for mib in "${sizes[@]}"; do
  "$build/tests/fixtures/make_fixture" "$work/L$mib.psb" --psb --ancestors 50000 --history 200 \
    --layers 20 --image-bytes $((mib * 1024 * 1024))
  total=$((total + $(stat -c %s "$work/L$mib.psb")))
done
mkdir -p "$work/small"
for i in $(seq -w 1 40); do
  "$build/tests/fixtures/make_fixture" "$work/small/S$i.psb" --psb --ancestors 2000 --history 50 \
    --layers 20 --image-bytes 65536
done
small_total=$(du -cb "$work"/small/*.psb | tail -1 | cut -f1)

mount_image ext4 12G
fresh() { rm -rf "${mnt:?}/d"; mkdir "$mnt/d"; cp --reflink=never "$@" "$mnt/d/"; sync; }
run() { timed "$build/worker/Tamsley" slim --deep --json --jobs "$1" "$mnt/d"; }

one=(); two=(); ratios=()
for r in $(seq "$rounds"); do
  if [ $((r % 2)) = 1 ]; then
    fresh "$work"/L*.psb; a=$(run 1); fresh "$work"/L*.psb; b=$(run 2)
  else
    fresh "$work"/L*.psb; b=$(run 2); fresh "$work"/L*.psb; a=$(run 1)
  fi
  one+=("$a"); two+=("$b"); ratios+=("$(echo "$b / $a" | bc -l)")
  printf 'round %d: jobs 1 %6.2f s, jobs 2 %6.2f s, ratio %.3f\n' "$r" "$a" "$b" "${ratios[-1]}"
done

# The fixed cost of a document: 40 small ones one at a time, less their bytes at the large
# documents' rate (jobs 1).
small=()
for _ in $(seq "$rounds"); do fresh "$work"/small/*.psb; small+=("$(run 1)"); done
large_one=$(printf '%s\n' "${one[@]}" | median)
small_one=$(printf '%s\n' "${small[@]}" | median)
rate=$(echo "$total / $large_one" | bc -l)
per_doc=$(echo "($small_one - $small_total / $rate) / 40" | bc -l)

echo "documents: ${sizes[*]} MiB ($((total / 1048576)) MiB in all), ext4, $rounds rounds (medians)"
printf 'jobs 1:            %6.2f s\n' "$large_one"
printf 'jobs 2:            %6.2f s\n' "$(printf '%s\n' "${two[@]}" | median)"
printf 'jobs 2 / jobs 1:   %6.3f  (above 1: large documents are slower in parallel)\n' \
  "$(printf '%s\n' "${ratios[@]}" | median)"
printf 'rate, jobs 1:      %6.1f MiB/s\n' "$(echo "$rate / 1048576" | bc -l)"
printf '40 small, jobs 1:  %6.2f s (%d KiB each)\n' "$small_one" $((small_total / 40 / 1024))
printf 'per document:      %6.1f ms, as bytes at that rate: %.1f MiB\n' \
  "$(echo "$per_doc * 1000" | bc -l)" "$(echo "$per_doc * $rate / 1048576" | bc -l)"
