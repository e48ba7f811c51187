#!/usr/bin/env bash
# Benchmark: the system calls a run makes on documents' paths and descriptors, per document.
# 200 small documents in 10 folders (four folders deep) are slimmed under `strace -f -c`, with
# --jobs 1 and with --jobs 2; the count is deterministic. On a network share or a FUSE file
# system every call that names a path is a round trip, so fewer calls are what such a run gains.
# Usage: bench/path_calls.sh [build-dir]
#   TODAY_WORKER: a second worker binary (for example one built from an earlier commit), counted
#   the same way.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
folders=10
per_folder=20
command -v strace >/dev/null || { echo "strace missing (apt-get install strace)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$root/bench/small_documents.sh"
make_small_documents "$build" "$work" "$folders" "$per_folder"
count=$((folders * per_folder))
count_calls() {  # worker jobs
  rm -rf "$work/c"; cp -r "$work/docs" "$work/c"
  # Four folders deep below the folder named on the command line, as documents on a share often are.
  mkdir -p "$work/c/a/b/c"; mv "$work/c"/f* "$work/c/a/b/c/"
  strace -f -qq -o "$work/trace.txt" -e trace=%file,%desc,flock "$1" slim --json --jobs "$2" "$work/c" \
    >"$work/out.json" 2>/dev/null || true
  local done_
  done_=$(grep -c '"status":"done"' "$work/out.json" || true)
  [ "$done_" = "$count" ] || { echo "only $done_ of $count documents rewritten"; exit 1; }
  # Calls that name a path inside the documents' tree, by kind, and calls on descriptors of files
  # there (fstat and the like, served without a lookup), per document.
  python3 - "$work/trace.txt" "$work/c/" "$count" <<'PY'
import collections, re, sys
trace, tree, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
named = collections.Counter()
on_descriptor = 0
call = re.compile(r'^\d+\s+(\w+)\((.*)$')
for line in open(trace, errors='replace'):
    m = call.match(line)
    if not m or 'resumed>' in line:
        continue
    name, args = m.groups()
    if '"' + tree in args and not name.startswith(('read', 'write', 'pread', 'pwrite')):
        kind = {'newfstatat': 'stat', 'statx': 'stat', 'openat': 'open', 'stat': 'stat', 'lstat': 'stat'}.get(name, name)
        named[kind] += 1
    elif re.match(r'\d+, "", ', args) or name in ('fstat', 'flock', 'fgetxattr', 'flistxattr', 'fchmod', 'fchown'):
        on_descriptor += 1
total = sum(named.values())
kinds = ', '.join(f'{k} {v / count:.2f}' for k, v in sorted(named.items(), key=lambda kv: -kv[1]))
print(f'  calls naming a path, per document: {total / count:.2f} ({kinds})')
print(f'  calls on descriptors (no lookup), per document: {on_descriptor / count:.2f}')
PY
}

workers=("$build/worker/Tamsley")
[ -n "${TODAY_WORKER:-}" ] && workers+=("$TODAY_WORKER")
for w in "${workers[@]}"; do
  for jobs in 1 2; do
    echo "$w --jobs $jobs, $count documents:"
    count_calls "$w" "$jobs"
  done
done
