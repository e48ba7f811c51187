#!/usr/bin/env bash
# Sets everything up, builds, and starts the window program with the given files and folders.
# Usage: scripts/run.sh [PSD/PSB files or folders...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -x build/src/StandaloneMain/Hollick ]; then
  exec build/src/StandaloneMain/Hollick "$@"
fi
# Without the window program, slim the given documents with the worker directly.
[ $# -gt 0 ] || { echo "usage: scripts/run.sh FILE.psd [...]" >&2; exit 2; }
job=$(mktemp --suffix=.json)
/usr/bin/python3 - "$job" "$@" <<'PY'
import json, os, sys
json.dump({"deep": True, "files": [os.path.abspath(p) for p in sys.argv[2:]]}, open(sys.argv[1], "w"))
PY
# The job file goes also when the worker reports failures (exit status 4 under set -e).
rc=0
build/worker/Tamsley --job "$job" || rc=$?
rm -f "$job"
exit $rc
