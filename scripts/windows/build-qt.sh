#!/usr/bin/env bash
# Cross-builds qtbase 6.4.2 for 64-bit Windows (MinGW-w64, shared, release) from Debian's source
# package, with Debian's Linux Qt as the host tools, and installs it into PREFIX.
# About 50 minutes on two cores. Called by build.sh when no Qt prefix is given or cached.
#
# Usage: scripts/windows/build-qt.sh WORK_FOLDER PREFIX
#
# Tablet events are off: Debian's source leaves out the Windows tablet headers. The patch beside
# this script mends two places of the Windows platform plugin that do not compile with OpenGL and
# Direct2D off.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$1
prefix=$2
mkdir -p "$work/src"
cd "$work/src"
rm -rf qt6-base-*/ build-qtbase-mingw
apt-get source qt6-base
src=$(ls -d qt6-base-*/ | head -n1)
(cd "$src" && patch -p1 < "$here/qtbase-6.4.2-windows-plugin-without-opengl-direct2d.patch")
cmake -G Ninja -S "$src" -B build-qtbase-mingw \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix.partial" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
  -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_openssl=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_testlib=ON -DFEATURE_concurrent=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_accessibility=ON
cmake --build build-qtbase-mingw --parallel "$(nproc)"
rm -rf "$prefix.partial"
cmake --install build-qtbase-mingw
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
