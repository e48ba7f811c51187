#!/usr/bin/env bash
# Makes the two Windows packages from the folder a user runs (build.sh --install writes it to
# <build>/Pellwick):
#   <build>/packages/Pellwick-<version>-setup.exe     per-user NSIS installer (no administrator
#                                                     rights; %LOCALAPPDATA%\Programs\Pellwick)
#   <build>/packages/Pellwick-<version>-portable.zip  the same folder, to unpack anywhere
# Both hold the folder's programs and DLLs stripped (x86_64-w64-mingw32-strip, or FOLIVRA_MINGW_STRIP).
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
strip=${FOLIVRA_MINGW_STRIP:-x86_64-w64-mingw32-strip}
for tool in makensis zip "$strip"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages nsis, zip, binutils-mingw-w64-x86-64)" >&2; exit 1; }
done
mkdir -p "$out"
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

# Both packages are made from a copy of the folder whose programs and DLLs (Qt's and the MinGW
# runtime's too) are stripped of their symbols and debugging sections: a user has no use for
# them. The folder itself and the build keep theirs. --preserve-dates keeps each file's time
# stamps and the link time in its PE header (which strip would otherwise set to the present), so
# that the packages stay reproducible; each stripped copy is written back over its file, not
# renamed into the folder, so that the folders keep their time stamps too.
cp -a "$folder" "$lists/Pellwick"
folder=$lists/Pellwick
find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | LC_ALL=C sort -z |
  while IFS= read -r -d '' binary; do
    "$strip" --strip-all --preserve-dates "$binary" -o "$lists/stripped"
    cp -p "$lists/stripped" "$binary"
  done
rm -f "$lists/stripped"

# The installer installs exactly the files of the folder and its uninstaller removes exactly
# those: both lists are made from the folder, sorted so that the installer is reproducible.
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
(cd "$(dirname "$folder")" && zip -q -r -X "$portable" Pellwick)
echo "Windows packages: $setup, $portable"
