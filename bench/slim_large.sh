#!/usr/bin/env bash
# Benchmark: slimming a large PSB with a bloated XMP packet, against a durable copy of the same
# file (cp + sync), with the worker's peak resident size.
# Usage: bench/slim_large.sh [build-dir] [size-in-MiB] [ancestors]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mib=${2:-1024}
ancestors=${3:-50000}
work=$(mktemp -d "${BENCH_TMP:-/var/tmp}/folivra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

doc=$work/large.psb
"$build/tests/fixtures/make_fixture" "$doc" --psb --ancestors "$ancestors" --history 200 \
  --layers 20 --image-bytes $((mib * 1024 * 1024))
size=$(stat -c %s "$doc")
echo "document: $((size / 1048576)) MiB, $ancestors ancestors"

# The durable copy the worker is measured against.
sync
t0=$(date +%s.%N)
# Never a clone: on XFS or btrfs, cp would otherwise share the extents instead of copying.
cp --reflink=never "$doc" "$work/copy.psb" && sync
t1=$(date +%s.%N)
copy=$(echo "$t1 - $t0" | bc)
rm -f "$work/copy.psb"; sync

printf '{"deep":true,"files":["%s"]}' "$doc" > "$work/job.json"
t0=$(date +%s.%N)
/usr/bin/time -v -o "$work/time.txt" "$build/worker/Tamsley" --job "$work/job.json" > "$work/report.txt"
t1=$(date +%s.%N)
worker=$(echo "$t1 - $t0" | bc)
rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /,"",$2); print $2}' "$work/time.txt")
after=$(stat -c %s "$doc")

grep -E '^(LOG|DONE)' "$work/report.txt" | cut -c1-200
printf 'cp + sync:        %6.2f s\n' "$copy"
printf 'worker:           %6.2f s  (%.2f x the durable copy; goal <= 1.5)\n' "$worker" "$(echo "$worker / $copy" | bc -l)"
printf 'peak RSS:         %6.1f MiB (goal < 64)\n' "$(echo "$rss / 1024" | bc -l)"
printf 'bytes saved:      %d\n' $((size - after))
