#!/usr/bin/env bash
# Cross-builds the Windows programs, tests and packages (scripts/windows/build.sh --install) and
# runs the tests under Wine: the Qt Test suites labelled "windows" (each prints the results it
# wrote to a file), the smoke test of the window program on an X server of its own
# (tests/windows/smoke.sh), the installer's silent install and uninstall
# (tests/windows/installer.sh), then the corpus comparison of the Windows and the Linux worker (needs the Linux build in build/ and
# ../shared/corpus; skipped without them). Prints how long each part took.
#
# Usage: scripts/windows/test.sh [QT_PREFIX]
# Exit code 77 when no Qt for Windows is at hand and building it is switched off
# (FOLIVRA_QT_MINGW_NO_SOURCE_BUILD=1); see build.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
build=${FOLIVRA_WINDOWS_BUILD_DIR:-$root/build-windows}
export WINEPREFIX=${WINEPREFIX:-${FOLIVRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/folivra}/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export QT_QPA_PLATFORM=offscreen

start=$(date +%s)
status=0
"$here/build.sh" --install "$@" || status=$?
if [ "$status" -eq 77 ]; then
  echo "Windows part SKIPPED: no Qt for Windows at hand (see above); nothing was built or tested." >&2
  exit 77
fi
[ "$status" -eq 0 ] || exit "$status"
built=$(date +%s)
echo "Windows build: $((built - start)) s"

# One persistent Wine server and its services for the whole run, started apart from CTest's
# pipes: a server or service started by a test would keep that test's output pipe open, and CTest
# would wait for it until the timeout. (The first start of a new Wine prefix takes a while too.)
mkdir -p "$(dirname "$WINEPREFIX")"
wineserver -k >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i >/dev/null 2>&1 </dev/null || true
started_marker=$(mktemp)
ctest --test-dir "$build" -L windows -V --timeout 900 --parallel "$(nproc)" || status=$?
if [ "$status" -ne 0 ]; then
  # The verbose output of tests run side by side is interleaved and long: repeat each failed case
  # with its place at the end, where it is found.
  echo "Failed cases under Wine:"
  find "$build" -name '*-results.txt' -newer "$started_marker" -print0 |
    xargs -0 -r grep -H -A1 -E '^(FAIL!|XPASS)' || true
fi
rm -f "$started_marker"
tested=$(date +%s)
echo "Windows tests under Wine: $((tested - built)) s"

for check in smoke installer; do
  "$root/tests/windows/$check.sh" "$build" || status=$?
done
echo "Windows smoke test and installer under Wine: $(( $(date +%s) - tested )) s"

if [ "$status" -eq 0 ]; then
  corpus_status=0
  "$here/compare-corpus.sh" "$build" || corpus_status=$?
  if [ "$corpus_status" -eq 77 ]; then
    echo "Corpus comparison skipped (see above)."
  elif [ "$corpus_status" -ne 0 ]; then
    status=$corpus_status
  fi
fi
echo "Windows part in all: $(( $(date +%s) - start )) s"
exit "$status"
