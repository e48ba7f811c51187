#!/usr/bin/env bash
# Benchmark: the shared corpus deep-cleaned through jobs of 20 documents, against ExifTool
# removing the same two properties at the top level only.
# Usage: bench/corpus_vs_exiftool.sh [build-dir] [corpus-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-$root/../shared/corpus}
command -v exiftool >/dev/null || { echo "exiftool missing (apt-get install libimage-exiftool-perl)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_corpus() {
  rm -rf "${work:?}/$1"
  cp -r "$corpus" "$work/$1"
  # The shared corpus is read-only, and read-only documents are refused: the copies are the
  # user's own, writable documents.
  chmod -R u+w "$work/$1"
  sync  # the copy's dirty pages would otherwise be flushed inside the first timed fsync
}

copy_corpus ours
mapfile -d '' files < <(find "$work/ours" -type f \( -iname '*.psd' -o -iname '*.psb' \) -print0 | sort -z)
count=${#files[@]}
before=$(du -sb "$work/ours" | cut -f1)
# The job files are written before the clock starts, as the window writes them (cheaply) too.
/usr/bin/python3 - "$work" "${files[@]}" <<'PY'
import json, sys
work, files = sys.argv[1], sys.argv[2:]
for n, i in enumerate(range(0, len(files), 20)):
    json.dump({"deep": True, "files": files[i:i + 20]}, open(f"{work}/job{n:04d}.json", "w"))
PY
t0=$(date +%s.%N)
ok=0; failed=0
for job in "$work"/job*.json; do
  done_line=$("$build/worker/Tamsley" --job "$job" | grep '^DONE' || true)
  ok=$((ok + $(echo "$done_line" | sed -E 's/.*"exported":([0-9]+).*/\1/')))
  failed=$((failed + $(echo "$done_line" | sed -E 's/.*"failed":([0-9]+).*/\1/')))
done
t1=$(date +%s.%N)
ours=$(echo "$t1 - $t0" | bc)
after=$(du -sb "$work/ours" | cut -f1)

copy_corpus exif
mapfile -d '' exif_files < <(find "$work/exif" -type f \( -iname '*.psd' -o -iname '*.psb' \) -print0 | sort -z)
t0=$(date +%s.%N)
exiftool -q -q -m -overwrite_original -XMP-photoshop:DocumentAncestors= -XMP-xmpMM:History= "${exif_files[@]}" >/dev/null 2>&1 || true
t1=$(date +%s.%N)
exif=$(echo "$t1 - $t0" | bc)
exif_after=$(du -sb "$work/exif" | cut -f1)

echo "documents: $count ($ok slimmed, $failed failed)"
printf 'worker, deep, jobs of 20: %6.2f s, saved %d bytes\n' "$ours" $((before - after))
printf 'exiftool, top level:      %6.2f s, saved %d bytes\n' "$exif" $((before - exif_after))
printf 'ratio: %.2f (goal <= 0.4)\n' "$(echo "$ours / $exif" | bc -l)"
