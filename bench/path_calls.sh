#!/usr/bin/env bash
# Benchmark: the system calls a run makes on documents' paths and descriptors, per document.
# 200 small documents in 10 folders (four folders deep) are slimmed under `strace -f -c`, with
# --jobs 1 and with --jobs 2; the count is deterministic. On a network share or a FUSE file
# system every call that names a path is a round trip for each folder of the path, and one that
# names a file relative to an open folder a round trip for the name alone: fewer of the first
# kind, and fewer calls, are what such a run gains.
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
  # Calls that name a path inside the documents' tree (every folder of it looked up), by kind;
  # calls that name a file relative to an open folder (its name looked up alone: a folder
  # descriptor, or /proc/self/fd/N/ which names one); and calls on descriptors of files there
  # (fstat and the like, and /proc/self/fd/N naming an open file, served without a look-up), per
  # document.
  python3 - "$work/trace.txt" "$work/c/" "$count" <<'PY'
import collections, re, sys
trace, tree, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
named = collections.Counter()
relative = collections.Counter()
on_descriptor = 0
call = re.compile(r'^\d+\s+(\w+)\((.*)$')
kinds = {'newfstatat': 'stat', 'statx': 'stat', 'openat': 'open', 'stat': 'stat', 'lstat': 'stat',
         'renameat': 'rename', 'renameat2': 'rename', 'unlinkat': 'unlink', 'fchmodat': 'chmod',
         'fchownat': 'chown', 'faccessat': 'access', 'faccessat2': 'access'}
for line in open(trace, errors='replace'):
    m = call.match(line)
    if not m or 'resumed>' in line:
        continue
    name, args = m.groups()
    if name.startswith(('read', 'write', 'pread', 'pwrite')):
        continue
    kind = kinds.get(name, name)
    if '"' + tree in args:
        named[kind] += 1
    elif re.match(r'\d+, "[^"/]+"', args) or re.search(r'"/proc/self/fd/\d+/', args):
        relative[kind] += 1
    elif re.match(r'\d+, "", ', args) or re.search(r'"/proc/self/fd/\d+"', args) or name in ('fstat', 'flock', 'fgetxattr', 'flistxattr', 'fchmod', 'fchown',
                                                    'fsetxattr', 'fremovexattr', 'fstatfs', 'ftruncate'):
        on_descriptor += 1
def line(counter):
    total = sum(counter.values())
    by_kind = ', '.join(f'{k} {v / count:.2f}' for k, v in sorted(counter.items(), key=lambda kv: -kv[1]))
    return f'{total / count:.2f}' + (f' ({by_kind})' if by_kind else '')
print(f'  calls naming a path, per document: {line(named)}')
print(f'  calls naming a file in an open folder (one look-up), per document: {line(relative)}')
print(f'  calls on descriptors (no look-up), per document: {on_descriptor / count:.2f}')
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
