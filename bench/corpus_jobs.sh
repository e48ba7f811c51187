#!/usr/bin/env bash
# Benchmark: the shared corpus deep-cleaned by `Tamsley slim --deep --jobs 2` against `--jobs 1`
# and against ExifTool removing the same two properties at the top level only, in alternating
# rounds on fresh copies. On a shared, loaded machine wall-clock times drift: the ratios are taken
# within each round and the medians of those are printed. Goals: jobs 2 / jobs 1 <= 0.7,
# jobs 2 / ExifTool <= 0.12.
# Usage: bench/corpus_jobs.sh [build-dir] [corpus-dir] [rounds]
#   TODAY_WORKER: a second worker binary (for example one built from an earlier commit), run with
#   --jobs 1 and --jobs 2 in the same rounds; this worker against it, goal <= 1 (no slower).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
corpus=${2:-$root/../shared/corpus}
rounds=${3:-5}
command -v exiftool >/dev/null || { echo "exiftool missing (apt-get install libimage-exiftool-perl)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fresh() { rm -rf "${work:?}/c"; cp -r "$corpus" "$work/c"; chmod -R u+w "$work/c"; sync; }
timed() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

one=(); two=(); exif=(); today=(); today_two=()
for round in $(seq "$rounds"); do
  # The two workers take turns at going first, so that neither gains from the other's warm caches.
  if [ -n "${TODAY_WORKER:-}" ] && (( round % 2 == 0 )); then
    fresh; today+=("$(timed "$TODAY_WORKER" slim --deep --json --jobs 1 "$work/c")")
  fi
  fresh; one+=("$(timed "$build/worker/Tamsley" slim --deep --json --jobs 1 "$work/c")")
  if [ -n "${TODAY_WORKER:-}" ] && (( round % 2 == 1 )); then
    fresh; today+=("$(timed "$TODAY_WORKER" slim --deep --json --jobs 1 "$work/c")")
  fi
  fresh; two+=("$(timed "$build/worker/Tamsley" slim --deep --json --jobs 2 "$work/c")")
  if [ -n "${TODAY_WORKER:-}" ]; then
    fresh; today_two+=("$(timed "$TODAY_WORKER" slim --deep --json --jobs 2 "$work/c")")
  fi
  fresh; mapfile -d '' files < <(find "$work/c" -type f \( -iname '*.psd' -o -iname '*.psb' \) -print0)
  exif+=("$(timed exiftool -q -q -m -overwrite_original -XMP-photoshop:DocumentAncestors= -XMP-xmpMM:History= "${files[@]}")")
done
ratio() { paste -d' ' <(printf '%s\n' "${!1}") <(printf '%s\n' "${!2}") | awk '{ print $1 / $2 }' | median; }
echo "rounds: $rounds (medians, seconds)"
echo "jobs 1:   $(printf '%s\n' "${one[@]}" | median)"
echo "jobs 2:   $(printf '%s\n' "${two[@]}" | median)"
echo "ExifTool: $(printf '%s\n' "${exif[@]}" | median)"
echo "jobs 2 / jobs 1:   $(ratio 'two[@]' 'one[@]')  (goal <= 0.7)"
echo "jobs 2 / ExifTool: $(ratio 'two[@]' 'exif[@]')  (goal <= 0.12)"
if [ ${#today[@]} -gt 0 ]; then
  echo "other worker, jobs 1: $(printf '%s\n' "${today[@]}" | median)"
  echo "jobs 1 / other worker's jobs 1: $(ratio 'one[@]' 'today[@]')  (goal <= 1: the corpus, deep, no slower)"
  echo "other worker, jobs 2: $(printf '%s\n' "${today_two[@]}" | median)"
  echo "jobs 2 / other worker's jobs 2: $(ratio 'two[@]' 'today_two[@]')"
fi
