#!/bin/sh
# Runs one cross-built Qt Test executable under Wine for CTest and prints its results.
# Under Wine, Qt Test's text does not reach a redirected standard output, so the test writes it
# to a file (-o FILE,txt) and this script prints that file; the exit code is the test's.
#
# usage: run-qtest.sh EMULATOR RUNTIME_FOLDERS TEST.exe RESULTS_FILE [test arguments]
#   RUNTIME_FOLDERS: Linux folders holding the DLLs the test needs (Qt, MinGW runtime), ";"-separated.
set -u
emulator=$1
runtime=$2
exe=$3
results=$4
shift 4

windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

winepath=""
old_ifs=$IFS
IFS=';'
for folder in $runtime; do
  winepath="$winepath${winepath:+;}$(windows_path "$folder")"
done
IFS=$old_ifs
export WINEPATH="$winepath${WINEPATH:+;$WINEPATH}"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine leaves the host's QT_* variables out of the Windows environment (they are meant for the
# host's Qt); a variable named WINEQT_* reaches the program as QT_*. Without this the tests would
# run on the "windows" platform plugin, which has no display here and creates no windows.
export WINEQT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

rm -f "$results"
"$emulator" "$exe" -o "$(windows_path "$results"),txt" "$@" </dev/null
status=$?
if [ -f "$results" ]; then
  cat "$results"
else
  echo "run-qtest.sh: $exe wrote no results (exit code $status)"
fi
exit $status
