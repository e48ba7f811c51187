#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the Linux suite through CTest, then the Windows
# build and its tests under Wine (scripts/windows/test.sh). Building Qt for Windows from source
# takes about 50 minutes on two cores, so this command does not do it: without a ready Qt prefix
# (given in FOLIVRA_QT_MINGW, cached, or ../shared/windows) the Windows part says so and is
# skipped; scripts/windows/build.sh builds that prefix when asked.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 900
status=0
FOLIVRA_QT_MINGW_NO_SOURCE_BUILD=1 scripts/windows/test.sh || status=$?
if [ "$status" -eq 77 ]; then
  echo "Windows part SKIPPED (no Qt for Windows at hand)."
  exit 0
fi
exit "$status"
