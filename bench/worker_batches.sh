#!/usr/bin/env bash
# Benchmark: what the window's run costs the worker alone. The window hands its documents to a
# worker process per batch of 20, two batches at once on two cores; this runs the worker that
# way without the window (`Tamsley --job` per batch, PARALLEL at once through xargs) and compares
# it with one `Tamsley slim --jobs PARALLEL` over the same documents, each on a fresh copy, in
# ratios taken within each round. The ratio is the floor of the window's run ratio in
# bench/window_archive.sh: whatever the window does, its run cannot be faster than this.
# With TAMSLEY_BEFORE=PROGRAM, each round also runs the batches with that other build of the
# worker ("before"), on a fresh copy too; the two take turns at going first, round by round, as
# the one that goes second gains from the first's warm caches.
# Usage: bench/worker_batches.sh [build-dir] [COUNT] [ROUNDS] [PARALLEL]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-2000}
rounds=${3:-3}
parallel=${4:-2}
tamsley=$build/worker/Tamsley
work=$(mktemp -d "${BENCH_TMP:-/var/tmp}/folivra-batches.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

now() { date +%s.%N; }
. "$root/bench/archive_documents.sh"
make_archive_document "$build" "$work/one.psd"
# The job files of the batches, as the window writes them (absolute paths, in list order), from
# the documents the archive is made of; each round makes them again under the same names.
archive "$work/one.psd" "$work/docs" "$count" copy
mkdir "$work/jobs"
find "$work/docs" -name '*.psd' | sort -V > "$work/documents.txt"
python3 - "$work/documents.txt" "$work/jobs" <<'PY'
import json, os, sys
listing, jobs = sys.argv[1], sys.argv[2]
files = [line.rstrip("\n") for line in open(listing, encoding="utf-8")]
count = len(files)
for b in range(0, count, 20):
    with open(os.path.join(jobs, "j%06d.json" % b), "w") as out:
        json.dump({"deep": False, "files": files[b:b + 20]}, out, separators=(",", ":"))
PY
# batches PROGRAM: seconds for every job of the run, PARALLEL at once, on a fresh copy.
batches() {
  rm -rf "$work/docs"; archive "$work/one.psd" "$work/docs" "$count" copy; sync
  local t0 t1; t0=$(now)
  find "$work/jobs" -name '*.json' | sort | xargs -P "$parallel" -n 1 "$1" --job > /dev/null || true
  t1=$(now)
  echo "$t1 - $t0" | bc
}
for round in $(seq "$rounds"); do
  before=
  if [ -n "${TAMSLEY_BEFORE:-}" ] && [ $((round % 2)) -eq 0 ]; then before=$(batches "$TAMSLEY_BEFORE"); fi
  now_batches=$(batches "$tamsley")
  if [ -n "${TAMSLEY_BEFORE:-}" ] && [ $((round % 2)) -eq 1 ]; then before=$(batches "$TAMSLEY_BEFORE"); fi
  rm -rf "$work/docs"; archive "$work/one.psd" "$work/docs" "$count" copy; sync
  t2=$(now)
  "$tamsley" slim --jobs "$parallel" --json "$work/docs" > /dev/null || true
  t3=$(now)
  whole=$(echo "$t3 - $t2" | bc)
  echo "round $round: $count documents in batches of 20, $parallel at once: $now_batches s;" \
    "Tamsley slim --jobs $parallel: $whole s; ratio $(echo "scale=3; $now_batches / $whole" | bc -l)"
  if [ -n "$before" ]; then
    echo "round $round:   before ($TAMSLEY_BEFORE, $( [ $((round % 2)) -eq 0 ] && echo first || echo second)):" \
      "$before s; ratio $(echo "scale=3; $before / $whole" | bc -l); now / before $(echo "scale=3; $now_batches / $before" | bc -l)"
  fi
done
