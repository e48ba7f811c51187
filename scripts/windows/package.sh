#!/usr/bin/env bash
# Makes the two Windows packages from the folder a user runs (build.sh --install writes it to
# <build>/Pellwick):
#   <build>/packages/Pellwick-<version>-setup.exe     per-user NSIS installer (no administrator
#                                                     rights; %LOCALAPPDATA%\Programs\Pellwick)
#   <build>/packages/Pellwick-<version>-portable.zip  the same folder, to unpack anywhere
#
# Usage: scripts/windows/package.sh [BUILD_DIR]   (default: FOLIVRA_WINDOWS_BUILD_DIR or build-windows)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-${FOLIVRA_WINDOWS_BUILD_DIR:-$root/build-windows}}" && pwd)
folder=$build/Pellwick
out=$build/packages
version=$(sed -n 's/^project(Folivra VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# What the program writes beside itself when it is run from the folder (its logs, a worker it
# could not put elsewhere) is no part of a package.
rm -rf "$folder/logs" "$folder/components"
if [ ! -f "$folder/Hollick.exe" ]; then
  echo "$folder/Hollick.exe is missing: run scripts/windows/build.sh --install first" >&2
  exit 1
fi
for tool in makensis zip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages nsis, zip)" >&2; exit 1; }
done
mkdir -p "$out"

# The installer installs exactly the files of the folder and its uninstaller removes exactly
# those: both lists are made from the folder, sorted so that the installer is reproducible.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
win() { printf '%s' "$1" | tr '/' '\\'; }
(
  cd "$folder"
  find . -type d ! -name . | sed 's|^\./||' | LC_ALL=C sort | while read -r dir; do
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "$(win "$dir")"
  done
  find . -type f ! -name uninstall.exe | sed 's|^\./||' | LC_ALL=C sort | while read -r file; do
    dir=$(dirname "$file")
    if [ "$dir" = . ]; then target='$INSTDIR'; else target="\$INSTDIR\\$(win "$dir")"; fi
    printf 'SetOutPath "%s"\nFile "%s"\n' "$target" "$(win "$folder/$file" | sed 's|^|Z:|')"
  done
  echo 'SetOutPath "$INSTDIR"'
) > "$lists/files.nsh"
(
  cd "$folder"
  find . -type f ! -name uninstall.exe | sed 's|^\./||' | LC_ALL=C sort | while read -r file; do
    printf 'Delete "$INSTDIR\\%s"\n' "$(win "$file")"
  done
  find . -type d ! -name . | sed 's|^\./||' | LC_ALL=C sort -r | while read -r dir; do
    printf 'RMDir "$INSTDIR\\%s"\n' "$(win "$dir")"
  done
) > "$lists/uninstall.nsh"
# makensis on Linux takes the File paths as Linux paths.
sed -i 's|^File "Z:\(.*\)"$|File "\1"|; /^File /s|\\|/|g' "$lists/files.nsh"

setup=$out/Pellwick-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 \
  -DAPP_FOLDER="$folder" -DFILE_LIST="$lists/files.nsh" -DUNINSTALL_LIST="$lists/uninstall.nsh" \
  -DAPP_ICON="$root/resources/windows/zuv-evir-tool.ico" -DVERSION="$version" \
  -DOUTFILE="$setup" "$root/packaging/windows/pellwick-installer.nsi"

# The zip holds the folder itself, so that it unpacks into one folder named Pellwick.
portable=$out/Pellwick-$version-portable.zip
rm -f "$portable"
(cd "$build" && zip -q -r -X "$portable" Pellwick)
echo "Windows packages: $setup, $portable"
