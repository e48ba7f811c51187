#!/usr/bin/env bash
# Cross-builds Hollick.exe and Tamsley.exe for 64-bit Windows on Debian/Ubuntu, from Debian's
# packages only, into build-windows/ (and, with --install, the folder a user runs into
# build-windows/Pellwick, and from it the two packages a Windows user downloads, the per-user
# installer and the portable zip, into build-windows/packages: scripts/windows/package.sh).
#
# Usage: scripts/windows/build.sh [--install] [QT_PREFIX] [-- extra cmake arguments]
#
# Qt for Windows (qtbase 6.4.2, MinGW-w64, shared) is taken from, in this order:
#   1. QT_PREFIX on the command line, or FOLIVRA_QT_MINGW in the environment;
#   2. the cache, $FOLIVRA_CACHE/qt6-mingw (FOLIVRA_CACHE defaults to ~/.cache/folivra);
#   3. a ready archive qt-6.4.2-mingw-w64-x86_64.tar.xz (FOLIVRA_QT_MINGW_ARCHIVE, or
#      ../shared/windows/ beside the clone), unpacked into the cache;
#   4. Debian's source package qt6-base, patched and cross-built into the cache (about
#      50 minutes on two cores). FOLIVRA_QT_MINGW_NO_SOURCE_BUILD=1 stops here instead, with
#      exit code 77 (CI uses this when there is no time for the Qt build).
# pugixml is cross-built from Debian's source package into the cache as a static library.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"

install_folder=0
qt_prefix=${FOLIVRA_QT_MINGW:-}
extra=()
while (($#)); do
  case "$1" in
    --install) install_folder=1 ;;
    --) shift; extra=("$@"); break ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) qt_prefix=$1 ;;
  esac
  shift
done

cache=${FOLIVRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/folivra}
build=${FOLIVRA_WINDOWS_BUILD_DIR:-$root/build-windows}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$cache"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- packages -------------------------------------------------------------------------------
packages=(
  build-essential cmake ninja-build pkg-config xz-utils dpkg-dev patch
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # the worker's zlib (compressed XMP in PNG files), linked in statically
  libz-mingw-w64-dev
  # the worker's JSON reader: header-only, taken from the host (protocol/CMakeLists.txt)
  nlohmann-json3-dev
  # host tools of the Qt build (moc, rcc, uic) and of the icon renderer (Qt Svg)
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # the packages (installer and portable zip)
  nsis zip unzip
  # running the Windows tests, the smoke test on an X server of its own
  wine wine64 fonts-noto-cjk xvfb xauth imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# apt-get source needs deb-src entries: the same suites as the deb entries.
ensure_deb_src() {
  if apt-cache showsrc pugixml >/dev/null 2>&1 && apt-cache showsrc pugixml 2>/dev/null | grep -q '^Package:'; then
    return
  fi
  local list=/etc/apt/sources.list.d/folivra-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list.sources" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' | $sudo tee "$list.list" >/dev/null
  else
    echo "no apt source list found to derive deb-src entries from" >&2
    exit 1
  fi
  $sudo apt-get update
}

# --- Qt for Windows ---------------------------------------------------------------------------
qt_archive_name=qt-6.4.2-mingw-w64-x86_64.tar.xz
if [ -z "$qt_prefix" ]; then
  qt_prefix=$cache/qt6-mingw
  if [ ! -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    archive=${FOLIVRA_QT_MINGW_ARCHIVE:-$root/../shared/windows/$qt_archive_name}
    if [ -f "$archive" ]; then
      echo "Unpacking the ready Qt prefix $archive into $cache"
      rm -rf "$cache/qt6-mingw.partial" && mkdir -p "$cache/qt6-mingw.partial"
      tar -xJf "$archive" -C "$cache/qt6-mingw.partial"
      rm -rf "$qt_prefix" && mv "$cache/qt6-mingw.partial/qt6-mingw" "$qt_prefix"
      rm -rf "$cache/qt6-mingw.partial"
    elif [ "${FOLIVRA_QT_MINGW_NO_SOURCE_BUILD:-0}" = 1 ]; then
      echo "No Qt for Windows: none given (argument or FOLIVRA_QT_MINGW), none cached in $qt_prefix," >&2
      echo "and no ready archive $archive; building it from Debian's source takes about 50 minutes" >&2
      echo "on two cores and is switched off here (FOLIVRA_QT_MINGW_NO_SOURCE_BUILD=1)." >&2
      exit 77
    else
      ensure_deb_src
      "$here/build-qt.sh" "$cache" "$qt_prefix"
    fi
  fi
fi
if [ ! -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
  echo "$qt_prefix is not a Qt prefix (no lib/cmake/Qt6/qt.toolchain.cmake)" >&2
  exit 1
fi

# --- pugixml for Windows ----------------------------------------------------------------------
pugixml_prefix=$cache/pugixml-mingw
if [ ! -f "$pugixml_prefix/lib/cmake/pugixml/pugixml-config.cmake" ]; then
  src=$(ls -d "$cache"/src/pugixml-*/ 2>/dev/null | head -n1 || true)
  if [ -z "$src" ]; then
    ensure_deb_src
    mkdir -p "$cache/src"
    (cd "$cache/src" && apt-get source pugixml)
    src=$(ls -d "$cache"/src/pugixml-*/ | head -n1)
  fi
  cmake -S "$src" -B "$cache/src/build-pugixml-mingw" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$pugixml_prefix"
  cmake --build "$cache/src/build-pugixml-mingw" --parallel "$(nproc)"
  cmake --install "$cache/src/build-pugixml-mingw"
fi

# --- the programs -----------------------------------------------------------------------------
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -Dpugixml_DIR="$pugixml_prefix/lib/cmake/pugixml" \
  -DCMAKE_INSTALL_PREFIX="$build/Pellwick" -DCMAKE_INSTALL_BINDIR=. \
  "${launcher[@]}" "${extra[@]}"
cmake --build "$build" --parallel "$(nproc)"
if ((install_folder)); then
  rm -rf "$build/Pellwick"
  cmake --install "$build"
  "$here/package.sh" "$build"
fi
echo "Windows programs: $build/src/StandaloneMain/Hollick.exe, $build/worker/Tamsley.exe"
