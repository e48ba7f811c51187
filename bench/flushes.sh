#!/usr/bin/env bash
# Benchmark: what a run over many small documents pays in flushes.
#   1. Flushes per rewritten document: 2,000 small documents in 100 folders slimmed with --jobs 2
#      under `strace -f -c`; (fsync + fdatasync + syncfs calls) / documents rewritten. Goal <= 0.1.
#   2. The same documents on the test file system (tests/powercut/powercut_fs) with every flush
#      taking FLUSH_DELAY_MS (8) longer, as on a slow disk: the whole run's wall time, goal <= 3 s;
#      and against the same run with no delay, in alternating rounds, the time spent waiting for
#      flushes (the difference).
# Usage: bench/flushes.sh [build-dir] [rounds]
#   TODAY_WORKER: a second worker binary (for example one built from an earlier commit), measured
#   the same way in the same rounds.
#   POWERCUT_FS_OPTIONS: more options for the test file system, for example --no-kernel-cache
#   (every name and status asked of it each time, as before it let the kernel cache them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
delay=${FLUSH_DELAY_MS:-8}
folders=100
per_folder=20
command -v strace >/dev/null || { echo "strace missing (apt-get install strace)"; exit 1; }
work=$(mktemp -d)
mnt="$work/mnt"
fs_pid=
cleanup() {
  if [ -n "$fs_pid" ]; then fusermount3 -u "$mnt" 2>/dev/null || true; wait "$fs_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The documents, made once: a small document with history, copied under 2,000 names.
source "$root/bench/small_documents.sh"
make_small_documents "$build" "$work" "$folders" "$per_folder"
count=$((folders * per_folder))
fresh() { rm -rf "${1:?}/c"; cp -r "$work/docs" "$1/c"; sync; }

flushes_per_document() {  # worker
  fresh "$work"
  strace -f -c -o "$work/strace.txt" -e trace=fsync,fdatasync,syncfs "$1" slim --json --jobs 2 "$work/c" >"$work/out.json" 2>/dev/null || true
  local calls done_
  calls=$(awk '$NF ~ /^(fsync|fdatasync|syncfs)$/ { n += $4 } END { print n + 0 }' "$work/strace.txt")
  done_=$(grep -c '"status":"done"' "$work/out.json" || true)
  echo "$calls $done_"
}

mount_fs() {  # delay
  mkdir -p "$mnt"
  "$build/tests/powercut/powercut_fs" "$mnt" -f -o max_threads=32 --log="$work/ops.log" --flush-delay-ms="$1" ${POWERCUT_FS_OPTIONS:-} 2>/dev/null &
  fs_pid=$!
  for _ in $(seq 100); do
    [ "$(stat -f -c %T "$mnt" 2>/dev/null)" = "fuseblk" ] || [ "$(stat -f -c %t "$mnt" 2>/dev/null)" = "65735546" ] && return 0
    sleep 0.05
  done
  echo "the test file system cannot be mounted here"; exit 1
}
unmount_fs() { fusermount3 -u "$mnt"; wait "$fs_pid" || true; fs_pid=; }

timed_on_fs() {  # worker delay
  mount_fs "$2"
  cp -r "$work/docs" "$mnt/c"
  local t0 t1
  t0=$(date +%s.%N); "$1" slim --json --jobs 2 "$mnt/c" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
  unmount_fs
  echo "$t1 - $t0" | bc
}

workers=("$build/worker/Tamsley")
[ -n "${TODAY_WORKER:-}" ] && workers+=("$TODAY_WORKER")
for w in "${workers[@]}"; do
  read -r calls done_ < <(flushes_per_document "$w")
  echo "$w: $calls flush calls for $done_ documents rewritten: $(echo "scale=3; $calls / $done_" | bc) per document (goal <= 0.1)"
done
if [ ! -w /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
  echo "no FUSE here: the slow-disk figure is left out"; exit 0
fi
for w in "${workers[@]}"; do
  slow=(); fast=(); waited=()
  for round in $(seq "$rounds"); do
    s=$(timed_on_fs "$w" "$delay"); f=$(timed_on_fs "$w" 0)
    slow+=("$s"); fast+=("$f"); waited+=("$(echo "$s - $f" | bc)")
  done
  echo "$w on the test file system, $count documents, --jobs 2, medians of $rounds rounds:"
  echo "  whole run, flush delay ${delay} ms: $(printf '%s\n' "${slow[@]}" | median) s (goal <= 3 s)"
  echo "  whole run, no delay: $(printf '%s\n' "${fast[@]}" | median) s"
  echo "  time spent on flushes: $(printf '%s\n' "${waited[@]}" | median) s"
done
