# Sourced by benchmarks: make_small_documents BUILD WORK FOLDERS PER_FOLDER makes WORK/docs, a small
# document with history (WORK/one.psd) copied under PER_FOLDER names in each of FOLDERS folders.
make_small_documents() {
  local build=$1 work=$2 folders=$3 per_folder=$4 f d
  "$build/tests/fixtures/make_fixture" "$work/one.psd" --ancestors 200 --history 30 >/dev/null
  mkdir -p "$work/docs"
  for f in $(seq -w 1 "$folders"); do
    mkdir -p "$work/docs/f$f"
    for d in $(seq -w 1 "$per_folder"); do cp "$work/one.psd" "$work/docs/f$f/d$d.psd"; done
  done
}
