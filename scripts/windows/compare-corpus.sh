#!/usr/bin/env bash
# Slims every document of the shared corpus twice, with the Linux worker and with the Windows
# worker under Wine, and checks that both write byte-identical files and the same report lines
# (path separators aside). A few documents are also slimmed under Chinese, Japanese and Korean
# names. Prints the figure: identical documents / documents.
#
# Usage: scripts/windows/compare-corpus.sh [WINDOWS_BUILD [LINUX_BUILD [CORPUS]]]
# Exit code 77 when the corpus or one of the two workers is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
windows_build=${1:-$root/build-windows}
linux_build=${2:-$root/build}
corpus=${3:-${FOLIVRA_CORPUS:-$root/../shared/corpus}}
linux_worker=$linux_build/worker/Tamsley
windows_worker=$windows_build/worker/Tamsley.exe

if [ ! -d "$corpus" ]; then echo "no corpus at $corpus: comparison skipped"; exit 77; fi
if [ ! -x "$linux_worker" ]; then echo "no Linux worker at $linux_worker: comparison skipped"; exit 77; fi
if [ ! -f "$windows_worker" ]; then echo "no Windows worker at $windows_worker: comparison skipped"; exit 77; fi

# The DLLs the Windows worker loads: Qt Core and the MinGW runtime.
qt_bin=$(sed -n 's/^QT6_INSTALL_PREFIX:PATH=//p' "$windows_build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$qt_bin" ] || qt_bin=$(sed -n 's/^Qt6_DIR:PATH=\(.*\)\/lib\/cmake\/Qt6$/\1/p' "$windows_build/CMakeCache.txt")
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
to_windows() { printf 'Z:%s' "$1" | tr '/' '\\'; }
export WINEPATH="$(to_windows "$qt_bin/bin");$(to_windows "$runtime");$(to_windows "$pthread")"
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d "${TMPDIR:-/tmp}/folivra-corpus-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows" "$work/jobs"

# The documents, and copies of three of them under CJK names (documents that have something to
# remove: one with nothing to remove is left untouched, and its name would prove nothing).
mapfile -d '' documents < <(cd "$corpus" && find . -type f \( -iname '*.psd' -o -iname '*.psb' \) -print0 | sort -z)
for side in linux windows; do
  (cd "$corpus" && cp --parents "${documents[@]}" "$work/$side/")
  mkdir -p "$work/$side/名前"
  cp "$corpus/opacity-fill.psd" "$work/$side/名前/海报设计稿.psd"
  cp "$corpus/metadata.psd" "$work/$side/名前/ポスター案・最終.psd"
  cp "$corpus/1layer.psb" "$work/$side/名前/포스터 시안.psb"
  chmod -R u+w "$work/$side"
done
documents+=("./名前/海报设计稿.psd" "./名前/ポスター案・最終.psd" "./名前/포스터 시안.psb")

# Jobs of at most 20 documents, as the window sends them; deep cleaning on. The Windows jobs name
# the documents the Windows way (backslashes), the Linux ones the POSIX way.
json_list() {  # side, separator-converter, documents...
  local side=$1 convert=$2; shift 2
  python3 - "$side" "$convert" "$@" <<'PY'
import json, sys
side, convert, docs = sys.argv[1], sys.argv[2], sys.argv[3:]
paths = [side + "/" + d[2:] for d in docs]
if convert == "windows":
    paths = ["Z:" + p.replace("/", "\\") for p in paths]
print(json.dumps({"files": paths, "deep": True}, ensure_ascii=False))
PY
}
# A job for the Windows worker. A worker that printed nothing at all and failed did not get as far
# as its first document (a start that failed under Wine): its standard error is shown and, when
# every document of the job is still as it was, it is started once more. Arguments: the job file,
# then its documents; the output and the exit line go to windows.out as for the Linux jobs.
run_windows_job() {
  local job=$1 code before after
  shift
  before=$(cd "$work/windows" && md5sum -- "$@")
  wine "$windows_worker" --job "$(to_windows "$job")" > "$work/windows.one" 2> "$work/windows.one.err"
  code=$?
  if [ ! -s "$work/windows.one" ] && [ "$code" -ne 0 ]; then
    echo "The Windows worker printed nothing for $(basename "$job") and ended with $code; its standard error:"
    tail -n 20 "$work/windows.one.err"
    after=$(cd "$work/windows" && md5sum -- "$@")
    if [ "$before" = "$after" ]; then
      echo "Its documents are untouched: started once more."
      wine "$windows_worker" --job "$(to_windows "$job")" > "$work/windows.one" 2>> "$work/windows.one.err"
      code=$?
    fi
  fi
  cat "$work/windows.one" >> "$work/windows.out"
  cat "$work/windows.one.err" >> "$work/windows.err"
  echo "exit $code" >> "$work/windows.out"
}

: > "$work/linux.out"
: > "$work/windows.out"
batch=0
for ((i = 0; i < ${#documents[@]}; i += 20)); do
  chunk=("${documents[@]:i:20}")
  json_list "$work/linux" posix "${chunk[@]}" > "$work/jobs/linux-$batch.json"
  json_list "$work/windows" windows "${chunk[@]}" > "$work/jobs/windows-$batch.json"
  "$linux_worker" --job "$work/jobs/linux-$batch.json" >> "$work/linux.out" 2>> "$work/linux.err"
  echo "exit $?" >> "$work/linux.out"
  run_windows_job "$work/jobs/windows-$batch.json" "${chunk[@]}"
  batch=$((batch + 1))
done

# Files: every document, and nothing else left behind in either tree.
identical=0
different=()
for d in "${documents[@]}"; do
  if cmp -s "$work/linux/$d" "$work/windows/$d"; then
    identical=$((identical + 1))
  else
    different+=("$d")
  fi
done
status=0
if ! diff <(cd "$work/linux" && find . | sort) <(cd "$work/windows" && find . | sort) > "$work/listing.diff"; then
  echo "The two trees hold different files afterwards:"; cat "$work/listing.diff"; status=1
fi
changed_vs_corpus=0
for d in "${documents[@]}"; do
  case "$d" in ./名前/*) continue ;; esac
  cmp -s "$corpus/$d" "$work/linux/$d" || changed_vs_corpus=$((changed_vs_corpus + 1))
done

# Report lines, path separators made the same, and each side's folder (which ITEM records name as
# the job wrote it) replaced by one placeholder.
same_form() {  # side's output, side's folder as the job names it
  tr '\\' '/' < "$1" | sed "s|$2/|<folder>/|g"
}
if ! diff <(same_form "$work/linux.out" "$work/linux") <(same_form "$work/windows.out" "Z:$work/windows") > "$work/report.diff"; then
  echo "Report lines differ (Linux <, Windows >):"; head -n 40 "$work/report.diff"; status=1
else
  echo "Report lines: identical ($(wc -l < "$work/linux.out") lines in $batch jobs)"
fi
for name in 海报设计稿.psd ポスター案・最終.psd "포스터 시안.psb"; do
  if grep -q "^LOG	已完成：$name；" "$work/windows.out"; then
    echo "slimmed under Windows with its CJK name: $name"
  else
    echo "NOT slimmed under Windows: $name"; status=1
  fi
done
failed=$(grep -c '^LOG	处理失败：' "$work/linux.out" || true)
echo "Documents that fail on both systems alike (not PSD/PSB the worker can rewrite): $failed"
echo "Documents rewritten with a different content than the corpus file: $changed_vs_corpus"
echo "Byte-identical Windows and Linux results: $identical / ${#documents[@]}"
if ((${#different[@]})); then
  printf 'differs: %s\n' "${different[@]}"; status=1
fi
exit $status
