#!/usr/bin/env bash
# Benchmark: the window with an archive, against the worker's own command line on the same
# documents, in ratios measured within this one run:
#   1. background scan of SCAN documents (1,000 folders) in the window vs `Tamsley scan`
#      (goal: <= 2x), and the longest turn of the window's event loop meanwhile (goal: <= 50 ms);
#   2. a run over RUN of them (a copy) in the window vs `Tamsley slim --jobs 2` on another copy
#      (goal: <= 2x), and the longest event-loop turn during the run (goal: <= 50 ms);
#   3. LIST documents listed: time until shown (goal: <= 5 s) and the window's resident memory
#      then (goal: <= 300 MB).
# The window runs offscreen with its figures written by the page's timing probe
# (FOLIVRA_PAGE_TIMINGS, see src/IntegratedToolPage/PageTimingProbe.h). The documents are made by
# the fixture tool; the scan and listing archives are hard links of one document, the run's are
# copies.
# With HOLLICK_BEFORE=PROGRAM, each window figure is also taken of that other build of the window
# program (an earlier one, say), in the same run and on the same documents, for a ratio of the two.
# The program measured second gains from the first's warm caches, so each is measured twice, in
# the order now, before, before, now ("[now 1]" ... "[now 2]"), and the mean of each shown.
# With FOLIVRA_PAGE_TIMINGS_EVENTS=1, the slowest events the window handled while running are
# listed (see PageTimingProbe.h).
# Usage: bench/window_archive.sh [build-dir] [SCAN] [RUN] [LIST]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
scan_count=${2:-20000}
run_count=${3:-2000}
list_count=${4:-100000}
tamsley=$build/worker/Tamsley
hollick=$build/src/StandaloneMain/Hollick
[ -x "$hollick" ] || hollick=$(find "$build" -name Hollick -type f -perm -u+x | head -n1)
work=$(mktemp -d "${BENCH_TMP:-/var/tmp}/folivra-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export LC_ALL=C.UTF-8

now() { date +%s.%N; }
ratio() { echo "scale=3; $1 / $2" | bc -l; }
. "$root/bench/archive_documents.sh"
make_archive_document "$build" "$work/one.psd"
window() { # PROGRAM FIGURES-FILE EXTRA-ENV... -- PATHS
  local program=$1 out=$2; shift 2
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done; shift
  env FOLIVRA_PAGE_TIMINGS="$out" "${envs[@]}" /usr/bin/time -f 'max_rss_kib %M' -a -o "$out" \
    "$program" "$@" > "$work/window.log" 2>&1
}
# The window programs measured, in order: this build's, and the one of HOLLICK_BEFORE as
# "before", each twice (see above).
programs=("now:$hollick")
if [ -n "${HOLLICK_BEFORE:-}" ]; then
  programs=("now 1:$hollick" "before 1:$HOLLICK_BEFORE" "before 2:$HOLLICK_BEFORE" "now 2:$hollick")
fi
# mean_of NAME: the mean of the figures NAME of both passes (a pass's figure in a line
# "LABEL VALUE" of $work/means), e.g. "now run_ratio".
mean_of() { awk -v n="$1" '$1 " " $2 == n { s += $3; c++ } END { if (c) printf "%.3f", s / c }' "$work/means"; }
: > "$work/means"

echo "documents: $(stat -c %s "$work/one.psd") bytes each"

archive "$work/one.psd" "$work/scan" "$scan_count" link
sync
t0=$(now); "$tamsley" scan --json "$work/scan" > "$work/scan.json"; t1=$(now)
cli_scan=$(echo "$t1 - $t0" | bc)
for entry in "${programs[@]}"; do
  label=${entry%%:*}; program=${entry#*:}
  window "$program" "$work/scan-$label.txt" FOLIVRA_PAGE_TIMINGS_QUIT_AFTER_SCAN=1 -- "$work/scan"
  win_scan=$(echo "scale=3; $(figure scan_ms "$work/scan-$label.txt") / 1000" | bc)
  echo "[$label] scan of $scan_count: window $win_scan s, Tamsley scan $cli_scan s, ratio $(ratio "$win_scan" "$cli_scan") (goal <= 2)"
  echo "${label% *} scan_ratio $(ratio "$win_scan" "$cli_scan")" >> "$work/means"
  echo "[$label]   longest event-loop turn while scanning: $(figure scan_turn_ms "$work/scan-$label.txt") ms (goal <= 50)"
  echo "[$label]   the window's own processor time while scanning: $(figure scan_cpu_ms "$work/scan-$label.txt") ms"
done
rm -rf "$work/scan"

archive "$work/one.psd" "$work/run-cli" "$run_count" copy
sync
t0=$(now); "$tamsley" slim --jobs 2 --json "$work/run-cli" > "$work/slim.json" || true; t1=$(now)
cli_run=$(echo "$t1 - $t0" | bc)
rm -rf "$work/run-cli"
for entry in "${programs[@]}"; do
  label=${entry%%:*}; program=${entry#*:}
  archive "$work/one.psd" "$work/run-win" "$run_count" copy
  sync
  window "$program" "$work/run-$label.txt" FOLIVRA_PAGE_TIMINGS_RUN=1 \
    "FOLIVRA_PAGE_TIMINGS_EVENTS=${FOLIVRA_PAGE_TIMINGS_EVENTS:-0}" -- "$work/run-win"
  win_run=$(echo "scale=3; $(figure run_ms "$work/run-$label.txt") / 1000" | bc)
  echo "[$label] run of $run_count: window $win_run s, Tamsley slim --jobs 2 $cli_run s, ratio $(ratio "$win_run" "$cli_run") (goal <= 2)"
  echo "${label% *} run_ratio $(ratio "$win_run" "$cli_run")" >> "$work/means"
  echo "${label% *} run_cpu $(figure run_cpu_ms "$work/run-$label.txt")" >> "$work/means"
  echo "[$label]   longest event-loop turn while running: $(figure run_turn_ms "$work/run-$label.txt") ms (goal <= 50)"
  echo "[$label]   the window's own processor time while running: $(figure run_cpu_ms "$work/run-$label.txt") ms"
  echo "[$label]   window scan of the run's documents first: $(figure scan_ms "$work/run-$label.txt") ms"
  if grep -q '^slow_event .* run ' "$work/run-$label.txt"; then
    echo "[$label]   slowest events while running (ms, processor ms, receiver, event type):"
    grep '^slow_event .* run ' "$work/run-$label.txt" | sort -k2,2nr | head -n 12 | sed 's/^/      /'
    echo "[$label]   event-loop turns over 50 ms while running: when, main thread's processor and run-queue ms:"
    awk '$1 == "long_run_turn_at_ms" { at = $2 } $1 == "long_run_turn_cpu_ms" { cpu = $2 }
         $1 == "long_run_turn_queued_ms" { printf "      at %d ms: processor %d, queued %d\n", at, cpu, $2 }' \
      "$work/run-$label.txt"
  fi
  rm -rf "$work/run-win"
done

archive "$work/one.psd" "$work/list" "$list_count" link
sync
for entry in "${programs[@]}"; do
  label=${entry%%:*}; program=${entry#*:}
  window "$program" "$work/list-$label.txt" FOLIVRA_PAGE_TIMINGS_QUIT=1 -- "$work/list"
  echo "[$label] list of $list_count: shown after $(figure listed_ms "$work/list-$label.txt") ms (goal <= 5000)," \
    "resident $(( $(figure rss_kib "$work/list-$label.txt") / 1024 )) MiB then (goal <= 300)"
done
if [ -n "${HOLLICK_BEFORE:-}" ]; then
  for label in now before; do
    echo "[$label] mean of both passes: scan ratio $(mean_of "$label scan_ratio"), run ratio $(mean_of "$label run_ratio")," \
      "the window's processor time while running $(mean_of "$label run_cpu") ms"
  done
fi
