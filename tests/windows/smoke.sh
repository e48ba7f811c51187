#!/usr/bin/env bash
# Smoke test of the Windows programs under Wine, on an X server of its own (xvfb-run), as a user
# would meet them:
#   1. the portable zip is unpacked into a folder whose path has Chinese characters and a blank;
#   2. the window program is started there with a document whose name is in Chinese; the window
#      lists it, a slimming run is started and succeeds, and the document is slimmed (its XMP
#      history is gone) by the worker the program extracted to the per-user components folder;
#   3. a second launch of Hollick.exe with another document, given as Explorer's context-menu
#      command gives it ("/input:<path>"), exits at once and the path appears in the same window;
#   4. a screenshot of the screen is kept in <build>/smoke-window.png.
# The first program is scripted_hollick.exe beside Hollick.exe: the same entry, start-up and
# window, plus a scripted user who reports what the window lists (the list and the start
# button) and presses the start button.
#
# Usage: tests/windows/smoke.sh BUILD_DIR   (after scripts/windows/build.sh --install and
#        scripts/windows/package.sh). Uses WINEPREFIX; removes the per-user Folivra folders in it.
set -euo pipefail
build=$(cd "$1" && pwd)
zip=$(ls "$build"/packages/Pellwick-*-portable.zip 2>/dev/null | head -n1 || true)
scripted=$build/tests/src/StandaloneMain/scripted_hollick.exe
fixture=$build/tests/fixtures/make_fixture.exe
for need in "$zip" "$scripted" "$fixture"; do
  [ -n "$need" ] && [ -f "$need" ] || { echo "smoke: missing ${need:-the portable zip} (build, install and package first)" >&2; exit 1; }
done
for tool in xvfb-run import unzip; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (Debian xvfb, imagemagick, unzip)" >&2; exit 1; }
done
export WINEDEBUG=${WINEDEBUG:--all}
unset QT_QPA_PLATFORM
# The fixture writer needs the MinGW runtime; the programs themselves get nothing from here.
fixture_path="$(printf 'Z:%s' "$(dirname "$zip")/../Pellwick" | tr '/' '\\')"

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
win() { printf 'Z:%s' "$1" | tr '/' '\\'; }
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$report" ] && sed 's/^/smoke:   /' "$report" >&2; exit 1; }

# A clean user: no earlier worker, settings or log in the Wine prefix's per-user folders; the
# interface in Simplified Chinese.
user_local=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -n1 || true)
[ -n "$user_local" ] || user_local=$(ls -d "$WINEPREFIX"/drive_c/users/*/"Local Settings/Application Data" | grep -v /Public/ | head -n1)
rm -rf "$user_local/Folivra"
mkdir -p "$user_local/Folivra"
# Written as the program writes its "general" group on Windows, where section names are compared
# without regard to case and a plain "[general]" would be the file's top level, "[General]".
printf '[%%general]\r\nlanguage=zh_CN\r\n' > "$user_local/Folivra/Folivra.ini"
# Its own endpoint and inbox names, apart from any other test of this Wine server.
export USERNAME="smoke-$$"

programs="$sandbox/便携 程序"
mkdir -p "$programs" "$sandbox/文档"
unzip -q "$zip" -d "$programs"
app=$programs/Pellwick
cp "$scripted" "$app/"
first="$sandbox/文档/海报 设计.psd"
second="$sandbox/文档/第二张 草图.psd"
# (The fixture writer takes ANSI arguments: it writes ASCII names, renamed here.)
WINEPATH=$fixture_path wine "$fixture" "$(win "$sandbox/first.psd")" --history 400 --ancestors 400 </dev/null
WINEPATH=$fixture_path wine "$fixture" "$(win "$sandbox/second.psd")" --history 10 </dev/null
mv "$sandbox/first.psd" "$first"
mv "$sandbox/second.psd" "$second"
[ -f "$first" ] && [ -f "$second" ] || fail "the fixture documents were not written"
grep -q 'xmpMM:History' "$first" || fail "the fixture has no XMP history"
before=$(stat -c %s "$first")

report=$sandbox/report.txt
quit=$sandbox/quit
shot=$build/smoke-window.png
unset WINEPATH
export FOLIVRA_SCRIPTED_REPORT FOLIVRA_SCRIPTED_START=1 FOLIVRA_SCRIPTED_QUIT_WHEN
FOLIVRA_SCRIPTED_REPORT=$(win "$report")
FOLIVRA_SCRIPTED_QUIT_WHEN=$(win "$quit")
export SMOKE_APP=$app SMOKE_FIRST=$first SMOKE_SECOND=$second SMOKE_REPORT=$report SMOKE_QUIT=$quit SMOKE_SHOT=$shot
start=$(date +%s)

# Everything that needs the X server runs inside one xvfb-run, with a Wine server of its own:
# a Wine server started before, without a display, would keep its windows off this screen.
wineserver -k >/dev/null 2>&1 || true
status=0
xvfb-run -a -s "-screen 0 1280x900x24" bash -euo pipefail -c '
win() { printf "Z:%s" "$1" | tr "/" "\\\\"; }
fail() { echo "smoke: FAIL: $*" >&2; [ -f "$SMOKE_REPORT" ] && sed "s/^/smoke:   /" "$SMOKE_REPORT" >&2; touch "$SMOKE_QUIT"; exit 1; }
# Waits up to $2 seconds until the report holds the line $1 (a grep -x pattern).
await() {
  for _ in $(seq $(( $2 * 5 ))); do
    [ -f "$SMOKE_REPORT" ] && grep -qx -- "$1" "$SMOKE_REPORT" && return 0
    sleep 0.2
  done
  return 1
}
first_win=$(win "$SMOKE_FIRST" | tr "\\\\" "/")
second_win=$(win "$SMOKE_SECOND" | tr "\\\\" "/")

wine "$SMOKE_APP/scripted_hollick.exe" "$(win "$SMOKE_FIRST")" </dev/null >/dev/null 2>&1 &
first_pid=$!
await "row	${first_win}	.*" 120 || fail "the window does not list the Chinese-named document"
echo "smoke: the window lists ${first_win}"
await "state	idle" 240 && await "row	${first_win}	已完成" 5 || fail "the slimming run did not succeed"
echo "smoke: the slimming run succeeded"

wine "$SMOKE_APP/Hollick.exe" "/input:$(win "$SMOKE_SECOND")" </dev/null >/dev/null 2>&1 ||
  fail "the second launch exited with $?"
await "row	${second_win}	等待处理" 30 || fail "the second launch did not add its document to the first window"
echo "smoke: the second launch added ${second_win} to the first window"
sleep 1
import -window root "$SMOKE_SHOT"
touch "$SMOKE_QUIT"
for _ in $(seq 150); do kill -0 $first_pid 2>/dev/null || break; sleep 0.2; done
kill -0 $first_pid 2>/dev/null && fail "the window did not close"
wait $first_pid || fail "the window program exited with $?"
' || status=$?
wineserver -k >/dev/null 2>&1 || true
[ "$status" -eq 0 ] || exit "$status"
after=$(stat -c %s "$first")
grep -q 'xmpMM:History' "$first" && fail "the document still holds its XMP history"
[ "$after" -lt "$before" ] || fail "the document did not get smaller ($before -> $after bytes)"
components=$(ls "$user_local"/Folivra/Folivra/components/*/Tamsley.exe 2>/dev/null | head -n1 || true)
[ -n "$components" ] || fail "no worker in the per-user components folder"
ls "$user_local"/Folivra/Folivra.ini >/dev/null || fail "no settings file in the per-user folder"
echo "smoke: the document was slimmed ($before -> $after bytes) by $components"
echo "smoke: screenshot $shot; $(( $(date +%s) - start )) s"
