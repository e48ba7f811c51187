#!/usr/bin/env bash
# The Windows window with an archive, under Wine on an X server of its own: COUNT documents (in
# folders of 20) listed, scanned and slimmed by Hollick.exe, its figures written by the page's
# timing probe (src/IntegratedToolPage/PageTimingProbe.h), against Tamsley.exe's own `scan` and
# `slim --jobs 2` on copies of the same documents, under the same Wine. Screenshots of the window
# are kept every few seconds; the last ones before the window quits (the run done) stay in
# OUT-DIR, to look at.
# Usage: bench/window_wine.sh WINDOWS-BUILD LINUX-BUILD [COUNT] [OUT-DIR] [LANGUAGE: en_US, ja_JP, ko_KR, zh_CN, zh_TW]
#   WINDOWS-BUILD after scripts/windows/build.sh --install (its Pellwick folder is run);
#   LINUX-BUILD for the fixture tool; WINEPREFIX as for scripts/windows/test.sh. For readable
#   screenshots map Wine's missing fonts first (see ../shared/windows/README.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
winbuild=$(cd "$1" && pwd)
linbuild=$(cd "$2" && pwd)
count=${3:-2000}
out=$(mkdir -p "${4:-$PWD/window-wine}" && cd "${4:-$PWD/window-wine}" && pwd)
language=${5:-en_US}
app=$winbuild/Pellwick
[ -x "$app/Hollick.exe" ] || { echo "no $app/Hollick.exe: run scripts/windows/build.sh --install" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/folivra/wineprefix}
export WINEDEBUG=-all
unset QT_QPA_PLATFORM
work=$(mktemp -d "${BENCH_TMP:-/var/tmp}/folivra-wine.XXXXXX")
trap 'rm -rf "$work"; wineserver -k >/dev/null 2>&1 || true' EXIT
win() { printf 'Z:%s' "$1" | tr '/' '\\'; }
seconds() { echo "scale=3; ($2 - $1) / 1" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
. "$root/bench/archive_documents.sh"

make_archive_document "$linbuild" "$work/one.psd"
for copy in cli win; do archive "$work/one.psd" "$work/$copy" "$count" copy; done
sync

# The user's settings of this Wine prefix are set aside for the run: its own language, no
# earlier settings.
user_local=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -n1)
saved=$work/saved-settings
[ -d "$user_local/Folivra" ] && mv "$user_local/Folivra" "$saved"
restore() { rm -rf "$user_local/Folivra"; [ -d "$saved" ] && mv "$saved" "$user_local/Folivra"; true; }
trap 'restore; rm -rf "$work"; wineserver -k >/dev/null 2>&1 || true' EXIT
mkdir -p "$user_local/Folivra"
printf '[%%general]\r\nlanguage=%s\r\n' "$language" > "$user_local/Folivra/Folivra.ini"

wineserver -k >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null || true
wine "$app/Tamsley.exe" --version > /dev/null 2>&1 || true   # Wine's own start-up, not timed
t0=$(date +%s.%N); wine "$app/Tamsley.exe" scan --json "$(win "$work/cli")" > "$work/scan.json" 2>/dev/null || true
t1=$(date +%s.%N); wine "$app/Tamsley.exe" slim --jobs 2 --json "$(win "$work/cli")" > "$work/slim.json" 2>/dev/null || true
t2=$(date +%s.%N)
cli_scan=$(seconds "$t0" "$t1"); cli_run=$(seconds "$t1" "$t2")
wineserver -k >/dev/null 2>&1 || true

rm -f "$out"/shot-*.png
export BENCH_OUT=$out BENCH_FIGURES=$(win "$work/figures.txt") BENCH_DOCS=$(win "$work/win") BENCH_APP=$app
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  ( i=0; while sleep 3; do i=$((i+1)); import -window root "$BENCH_OUT/shot-$(printf %04d $i).png" 2>/dev/null || true; done ) &
  shooter=$!
  FOLIVRA_PAGE_TIMINGS=$BENCH_FIGURES FOLIVRA_PAGE_TIMINGS_RUN=1 wine "$BENCH_APP/Hollick.exe" "$BENCH_DOCS" </dev/null >/dev/null 2>&1
  status=$?
  kill $shooter
  exit $status'
# Only the last screenshots are worth keeping: the run at its end.
ls "$out"/shot-*.png | head -n -3 | xargs -r rm -f
figures=$work/figures.txt
slimmed=$(grep -c '"status":"done"' "$work/slim.json" || true)
left=$( (grep -rl 'xmpMM:History' "$work/win" || true) | wc -l)
echo "documents: $count of $(stat -c %s "$work/one.psd") bytes; Tamsley.exe slimmed $slimmed of them; after the window's run $left still hold their history"
echo "listed after $(figure listed_ms "$figures") ms"
win_scan=$(echo "scale=3; $(figure scan_ms "$figures") / 1000" | bc)
win_run=$(echo "scale=3; $(figure run_ms "$figures") / 1000" | bc)
echo "scan: window $win_scan s, Tamsley.exe scan $cli_scan s, ratio $(ratio "$win_scan" "$cli_scan"); longest turn $(figure scan_turn_ms "$figures") ms"
echo "run:  window $win_run s, Tamsley.exe slim --jobs 2 $cli_run s, ratio $(ratio "$win_run" "$cli_run"); longest turn $(figure run_turn_ms "$figures") ms"
echo "screenshots: $(ls "$out"/shot-*.png | tr '\n' ' ')"
