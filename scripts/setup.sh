#!/usr/bin/env bash
# Installs what the build needs (Debian/Ubuntu), then configures and builds into ./build.
# Usage: scripts/setup.sh [extra cmake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libpugixml-dev nlohmann-json3-dev zlib1g-dev
  # Qt's own translations, bundled into the program; lintian checks the Debian package
  qt6-translations-l10n lintian
  # tests: an independent reader of the format, and a virtual display for looking at the window
  python3 python3-psd-tools xvfb xauth fonts-noto-cjk
  # tests: access lists, extended attributes and file capabilities of a replaced document are
  # checked with these
  acl attr libcap2-bin
  # tests: the power-cut test's file system, which records every operation the worker makes
  libfuse3-dev fuse3
  # tests: XFS and btrfs images for sharing extents, ExifTool's validation of slimmed documents,
  # and independent readers of slimmed images (libtiff's tools, ImageMagick, pngcheck, jpeginfo)
  xfsprogs btrfs-progs libimage-exiftool-perl libtiff-tools imagemagick pngcheck jpeginfo
)
# The fuzzing smoke test needs clang with its libFuzzer and sanitizer runtimes; it skips itself
# where they are missing, so a release without these package names does not stop the set-up.
optional=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_optional=()
for p in "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_optional+=("$p")
done
if ((${#missing[@]} + ${#missing_optional[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  if ((${#missing_optional[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing_optional[@]}" \
      || echo "note: ${missing_optional[*]} not installed; the fuzzing smoke test will be skipped" >&2
  fi
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build --parallel "$(nproc)"
