#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs them.
# Usage: scripts/fuzz.sh [seconds-per-target] [targets...]
#
# Builds into build-fuzz/ (or $FUZZ_BUILD_DIR), writes the seed inputs to fuzz/corpus-seeds/
# (from the fixture builder and, when present, the real documents in ../shared/corpus and the PNG,
# JPEG and TIFF samples in ../shared/formats), replays every saved input of
# fuzz/regressions/<target>/, then fuzzes each target for the given time
# (default 10 s; default targets: all that the build has). The inputs the fuzzer finds
# interesting are kept in build-fuzz/corpus/<target>/, so later runs start from them; crashing
# inputs go to build-fuzz/artifacts/<target>/.
#
# Exit status: 0 when every replay passed and no run found anything, 1 otherwise, 77 when clang
# or libFuzzer is not available (the test harness counts that as skipped).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-10}
shift $(( $# > 0 ? 1 : 0 ))
if ! [[ $seconds =~ ^[0-9]+$ ]] || (( seconds < 1 )); then
  echo "usage: scripts/fuzz.sh [seconds-per-target] [targets...]" >&2
  exit 2
fi

build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seeds=$root/fuzz/corpus-seeds
regressions=$root/fuzz/regressions

cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [[ -z $cxx ]]; then
  echo "fuzz: clang++ not found; skipping" >&2
  exit 77
fi
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  > "$probe_dir/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe_dir/probe.cpp" -o "$probe_dir/probe" \
     >/dev/null 2>&1; then
  echo "fuzz: $cxx cannot build libFuzzer targets (libFuzzer runtime missing?); skipping" >&2
  exit 77
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f $build/CMakeCache.txt ]]; then
  mkdir -p "$build"
  cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log" >&2
    echo "fuzz: configuring fuzz/ failed" >&2
    exit 1
  }
fi
if ! cmake --build "$build" --parallel "${FUZZ_BUILD_JOBS:-2}"; then
  echo "fuzz: building the fuzz targets failed" >&2
  exit 1
fi

IFS=';' read -r -a built <"$build/fuzz-targets.txt"
targets=("$@")
(( ${#targets[@]} )) || targets=("${built[@]}")
for target in "${targets[@]}"; do
  if [[ ! -x $build/$target ]]; then
    echo "fuzz: no target $target in this build (built: ${built[*]})" >&2
    exit 2
  fi
done

rm -rf "$seeds"
corpus_dir=$root/../shared/corpus
formats_dir=$root/../shared/formats
"$build/make_seeds" "$seeds" "$corpus_dir" "$formats_dir" || { echo "fuzz: writing seeds failed" >&2; exit 1; }
[[ -d $corpus_dir ]] || echo "fuzz: $corpus_dir not found; seeding from synthetic documents only"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libFuzzer's own default exit code for a finding is 77, which would read as "skipped".
common=(-error_exitcode=1 -timeout_exitcode=1 -timeout=30 -rss_limit_mb=2048)

status=0
summary=()
for target in "${targets[@]}"; do
  binary=$build/$target
  logs=$build/logs
  mkdir -p "$logs" "$build/corpus/$target" "$build/artifacts/$target"

  # Every saved input must pass before new ones are looked for.
  replay_failed=0
  replayed=0
  if [[ -d $regressions/$target ]]; then
    while IFS= read -r -d '' input; do
      replayed=$((replayed + 1))
      if ! "$binary" "${common[@]}" "$input" >"$logs/$target.replay.log" 2>&1; then
        echo "fuzz: $target fails on $input:" >&2
        tail -n 40 "$logs/$target.replay.log" >&2
        replay_failed=$((replay_failed + 1))
      fi
    done < <(find "$regressions/$target" -type f -print0 | sort -z)
  fi

  extra=()
  # Whole documents are slow to mutate; the seeds are trimmed to this size as well.
  [[ $target == fuzz_document ]] && extra=(-max_len=131072)

  log=$logs/$target.log
  start=$(date +%s)
  "$binary" "${common[@]}" "${extra[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "$seeds/$target" >"$log" 2>&1
  rc=$?
  elapsed=$(( $(date +%s) - start ))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  artifact=$(sed -n "s/.*Test unit written to //p" "$log" | tail -n 1)

  if (( rc != 0 )); then
    found="FOUND (exit $rc)${artifact:+: $artifact}"
    status=1
    echo "fuzz: $target found something; its report:" >&2
    grep -E "ERROR|SUMMARY|fuzz_|runtime error|==[0-9]+==" "$log" | head -n 20 >&2
  else
    found="nothing"
  fi
  (( replay_failed )) && status=1
  line=$(printf '%-18s %6ss %12s executions  replays %d/%d passed  %s' "$target" "$elapsed" \
    "${executions:-?}" $((replayed - replay_failed)) "$replayed" "$found")
  echo "$line"
  summary+=("$line")
done

echo
echo "fuzz summary (log files in $build/logs):"
printf '  %s\n' "${summary[@]}"
exit $status
