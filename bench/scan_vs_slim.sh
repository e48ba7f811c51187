#!/usr/bin/env bash
# Benchmark: the scan against the run it predicts, in ratios measured within this one run (the
# machine's speed cancels out):
#   1. the corpus, deep: `Tamsley scan --deep` against `Tamsley slim --deep` of a copy
#      (goal: scan <= 1/3 of slim), then a second slim over the slimmed copy against the first
#      (goal: <= 1/10, and no document written: every inode and modification time unchanged);
#   2. a large PSB with many ancestors: the scan against slimming it (goal: <= 5 %), and the bytes
#      the scan reads, counted with strace over read/pread64 (goal: < 64 MiB).
# Usage: bench/scan_vs_slim.sh [build-dir] [corpus-dir] [size-in-MiB] [ancestors]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-$root/../shared/corpus}
mib=${3:-1024}
ancestors=${4:-50000}
tamsley=$build/worker/Tamsley
work=$(mktemp -d "${BENCH_TMP:-/var/tmp}/folivra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
ratio() { echo "scale=4; $1 / $2" | bc -l; }
# Device, inode, size and modification time of every document below a folder, sorted.
identities() { find "$1" -type f \( -iname '*.psd' -o -iname '*.psb' \) -printf '%D:%i %s %T@ %p\n' | sort -k4; }

if [ -d "$corpus" ]; then
  cp -r --reflink=never "$corpus" "$work/corpus"
  chmod -R u+w "$work/corpus"
  sync
  t0=$(now); "$tamsley" scan --deep --json "$work/corpus" > "$work/scan.json" || true; t1=$(now)
  scan=$(echo "$t1 - $t0" | bc)
  t0=$(now); "$tamsley" slim --deep --json "$work/corpus" > "$work/slim1.json" || true; t1=$(now)
  slim1=$(echo "$t1 - $t0" | bc)
  identities "$work/corpus" > "$work/before-second.txt"
  t0=$(now); "$tamsley" slim --deep --json "$work/corpus" > "$work/slim2.json" || true; t1=$(now)
  slim2=$(echo "$t1 - $t0" | bc)
  identities "$work/corpus" > "$work/after-second.txt"
  written=$(diff "$work/before-second.txt" "$work/after-second.txt" | grep -c '^>' || true)
  echo "corpus: $(grep -c '"path"' "$work/scan.json") documents, deep"
  echo "  scan summary:        $(tail -n1 "$work/scan.json")"
  echo "  first slim summary:  $(tail -n1 "$work/slim1.json")"
  echo "  second slim summary: $(tail -n1 "$work/slim2.json")"
  printf '  scan %.2f s, first slim %.2f s, second slim %.2f s\n' "$scan" "$slim1" "$slim2"
  printf '  scan / first slim:          %.3f (goal <= 0.333)\n' "$(ratio "$scan" "$slim1")"
  printf '  second slim / first slim:   %.3f (goal <= 0.100)\n' "$(ratio "$slim2" "$slim1")"
  echo "  documents the second slim wrote: $written (goal 0)"
else
  echo "corpus: $corpus absent, skipped"
fi

doc=$work/large.psb
"$build/tests/fixtures/make_fixture" "$doc" --psb --ancestors "$ancestors" --history 200 \
  --layers 20 --image-bytes $((mib * 1024 * 1024))
size=$(stat -c %s "$doc")
sync
echo "large document: $((size / 1048576)) MiB, $ancestors ancestors"
t0=$(now); "$tamsley" scan --deep --json "$doc" > "$work/large-scan.json"; t1=$(now)
scan=$(echo "$t1 - $t0" | bc)
# Every byte the scan reads from any file, through the calls the codec reads with.
strace -f -qq -e trace=read,pread64 -e signal=none -o "$work/strace.txt" "$tamsley" scan --deep --json "$doc" > /dev/null
read_bytes=$(awk '/= [0-9]+$/ { n += $NF } END { print n + 0 }' "$work/strace.txt")
t0=$(now); "$tamsley" slim --deep --json "$doc" > "$work/large-slim.json"; t1=$(now)
slim=$(echo "$t1 - $t0" | bc)
after=$(stat -c %s "$doc")
echo "  scan: $(head -n1 "$work/large-scan.json")"
printf '  scan %.3f s, slim %.2f s: scan / slim %.4f (goal <= 0.05)\n' "$scan" "$slim" "$(ratio "$scan" "$slim")"
printf '  bytes read by the scan: %d (%.2f MiB; goal < 64 MiB)\n' "$read_bytes" "$(echo "$read_bytes / 1048576" | bc -l)"
echo "  bytes the slim saved: $((size - after))"
