#!/usr/bin/env bash
# Benchmark: the shared corpus deep-cleaned through jobs of 20 documents, against ExifTool
# removing the same two properties at the top level only. The two take turns over several rounds,
# each on a fresh copy of the corpus; the figures are medians, and the ratio is the median of the
# rounds' ratios, which holds better than a single pair while the machine's speed drifts.
# Usage: bench/corpus_vs_exiftool.sh [build-dir] [corpus-dir] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-$root/../shared/corpus}
rounds=${3:-5}
command -v exiftool >/dev/null || { echo "exiftool missing (apt-get install libimage-exiftool-perl)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

copy_corpus() {
  rm -rf "${work:?}/$1"
  cp -r "$corpus" "$work/$1"
  # The shared corpus is read-only, and read-only documents are refused: the copies are the
  # user's own, writable documents.
  chmod -R u+w "$work/$1"
  sync  # the copy's dirty pages would otherwise be flushed inside the first timed fsync
}

documents_in() { find "$work/$1" -type f \( -iname '*.psd' -o -iname '*.psb' \) -print0 | sort -z; }

# Prints "seconds slimmed failed bytes-saved" for one deep run over a fresh copy.
run_ours() {
  copy_corpus ours
  local files before after t0 t1 ok=0 failed=0 done_line job
  mapfile -d '' files < <(documents_in ours)
  before=$(du -sb "$work/ours" | cut -f1)
  # The job files are written before the clock starts, as the window writes them (cheaply) too.
  rm -f "$work"/job*.json
  /usr/bin/python3 - "$work" "${files[@]}" <<'PY'
import json, sys
work, files = sys.argv[1], sys.argv[2:]
for n, i in enumerate(range(0, len(files), 20)):
    json.dump({"deep": True, "files": files[i:i + 20]}, open(f"{work}/job{n:04d}.json", "w"))
PY
  t0=$(date +%s.%N)
  for job in "$work"/job*.json; do
    done_line=$("$build/worker/Tamsley" --job "$job" | grep '^DONE' || true)
    ok=$((ok + $(echo "$done_line" | sed -E 's/.*"exported":([0-9]+).*/\1/')))
    failed=$((failed + $(echo "$done_line" | sed -E 's/.*"failed":([0-9]+).*/\1/')))
  done
  t1=$(date +%s.%N)
  after=$(du -sb "$work/ours" | cut -f1)
  echo "$(echo "$t1 - $t0" | bc) $ok $failed $((before - after))"
}

# Prints "seconds bytes-saved" for one ExifTool run over a fresh copy.
run_exiftool() {
  copy_corpus exif
  local files before after t0 t1
  mapfile -d '' files < <(documents_in exif)
  before=$(du -sb "$work/exif" | cut -f1)
  t0=$(date +%s.%N)
  exiftool -q -q -m -overwrite_original -XMP-photoshop:DocumentAncestors= -XMP-xmpMM:History= "${files[@]}" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  after=$(du -sb "$work/exif" | cut -f1)
  echo "$(echo "$t1 - $t0" | bc) $((before - after))"
}

ours=(); exif=()
for _ in $(seq "$rounds"); do
  ours+=("$(run_ours)")
  exif+=("$(run_exiftool)")
done

count=$(documents_in ours | tr -cd '\0' | wc -c)
read -r _ ok failed saved <<<"${ours[0]}"
read -r _ exif_saved <<<"${exif[0]}"
ours_time=$(printf '%s\n' "${ours[@]}" | awk '{ print $1 }' | median)
exif_time=$(printf '%s\n' "${exif[@]}" | awk '{ print $1 }' | median)
ratio=$(paste -d' ' <(printf '%s\n' "${ours[@]}" | awk '{ print $1 }') <(printf '%s\n' "${exif[@]}" | awk '{ print $1 }') |
  awk '{ print $1 / $2 }' | median)

echo "documents: $count ($ok slimmed, $failed failed); $rounds rounds, medians"
printf 'worker, deep, jobs of 20: %6.2f s, saved %d bytes\n' "$ours_time" "$saved"
printf 'exiftool, top level:      %6.2f s, saved %d bytes\n' "$exif_time" "$exif_saved"
printf 'ratio: %.2f (goal <= 0.4)\n' "$ratio"
