#!/usr/bin/env bash
# The per-user installer under Wine: installs silently (/S) into the user's programs folder, writes
# the intended registry entries (Explorer context-menu command for .psd, .psb and folders,
# "Apps & features" entry) and the Start-menu entry; the silent uninstaller removes all of it and
# keeps the settings and logs; with /PURGE it removes those too. Then the context-menu scripts
# of the portable folder register and remove the same command for the folder they lie in. The
# programs and DLLs that the installer and the portable zip hold are stripped. The command line
# Tamsley.exe is installed beside Hollick.exe and runs without any DLL of the folder's; only with
# /ADDTOPATH does the installer add the folder to the user's PATH, and the uninstaller then takes
# exactly that entry away again.
#
# Usage: tests/windows/installer.sh BUILD_DIR (after scripts/windows/build.sh --install). Uses
# WINEPREFIX; removes the per-user Folivra folders and the Pellwick entries in it.
set -euo pipefail
build=$(cd "$1" && pwd)
setup=$(ls "$build"/packages/Pellwick-*-setup.exe 2>/dev/null | head -n1 || true)
[ -n "$setup" ] || { echo "installer: no installer in $build/packages" >&2; exit 1; }
export WINEDEBUG=${WINEDEBUG:--all}
unset WINEPATH
start=$(date +%s)

fail() { echo "installer: FAIL: $*" >&2; exit 1; }
# A key with its values and subkeys as `reg export` writes it (UTF-16 there; UTF-8 here, so that
# paths with CJK characters compare; `reg query` prints those in the console's code page).
exported=$(mktemp)
query() {
  rm -f "$exported"
  wine reg export "$1" "$(printf 'Z:%s' "$exported" | tr '/' '\\')" /y >/dev/null 2>&1 </dev/null || return 0
  iconv -f UTF-16 -t UTF-8 "$exported" | tr -d '\r'
}
gone() { ! wine reg query "$1" >/dev/null 2>&1 </dev/null; }
# What is shipped is stripped: no program or DLL in folder $1 has a symbol table or debugging
# sections (the build keeps both).
nm=${FOLIVRA_MINGW_NM:-x86_64-w64-mingw32-nm}
objdump=${FOLIVRA_MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}
check_stripped() {
  local binary symbols sections count=0 unstripped=()
  while IFS= read -r -d '' binary; do
    count=$((count + 1))
    symbols=$("$nm" "$binary" 2>&1 || true)
    sections=$("$objdump" -h "$binary" 2>&1 || true)
    if [[ $symbols != *": no symbols" || $sections == *" .debug"* ]]; then
      unstripped+=("${binary#"$1"/}")
    fi
  done < <(find "$1" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  ((count > 0)) || fail "no programs or DLLs in $1"
  ((${#unstripped[@]} == 0)) || fail "not stripped in $1: ${unstripped[*]}"
}
# Waits (the uninstaller copies itself to the temporary folder and runs from there) until $1
# holds.
await() { for _ in $(seq 150); do eval "$1" && return 0; sleep 0.2; done; return 1; }

user_local=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local 2>/dev/null | grep -v /Public/ | head -n1)
local_win=$(wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')
[ -n "$local_win" ] && [ -n "$user_local" ] || fail "no per-user local application-data folder in $WINEPREFIX"
install_dir=$user_local/Programs/Pellwick
exe_win="$local_win\\Programs\\Pellwick\\Hollick.exe"
classes='HKCU\Software\Classes'
verbs=("$classes\\SystemFileAssociations\\.psd\\shell\\Folivra.Pellwick"
       "$classes\\SystemFileAssociations\\.psb\\shell\\Folivra.Pellwick"
       "$classes\\Directory\\shell\\Folivra.Pellwick")
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Folivra.Pellwick'

check_verbs() { # $1: the Hollick.exe the command must start
  local key text escaped=${1//\\/\\\\}
  for key in "${verbs[@]}"; do
    text=$(query "$key")
    grep -qxF '"MUIVerb"="Pellwick"' <<<"$text" || fail "$key has no MUIVerb: $text"
    grep -qxF '"MultiSelectModel"="Player"' <<<"$text" || fail "$key has no MultiSelectModel"
    grep -qxF "\"Icon\"=\"$escaped,0\"" <<<"$text" || fail "$key has no icon of $1: $text"
    grep -qxF "@=\"\\\"$escaped\\\" \\\"/input:%1\\\"\"" <<<"$text" ||
      fail "$key\\command does not start \"$1\" \"/input:%1\": $text"
  done
}

rm -rf "$user_local/Folivra" "$install_dir"
for key in "${verbs[@]}" "$uninstall_key"; do wine reg delete "$key" /f >/dev/null 2>&1 </dev/null || true; done

# --- silent install -----------------------------------------------------------------------------
wine "$setup" /S </dev/null || fail "the silent install exited with $?"
[ -f "$install_dir/Hollick.exe" ] && [ -f "$install_dir/Qt6Core.dll" ] && [ -f "$install_dir/platforms/qwindows.dll" ] ||
  fail "the program is not in $install_dir"
[ -f "$install_dir/uninstall.exe" ] || fail "no uninstaller"
diff <(cd "$build/Pellwick" && find . -type f | sort) <(cd "$install_dir" && find . -type f ! -name uninstall.exe | sort) ||
  fail "the installed files differ from the folder"
check_verbs "$exe_win"
check_stripped "$install_dir"
query "$uninstall_key" | grep -qxF '"DisplayName"="Pellwick"' || fail "no Apps & features entry"
query "$uninstall_key" | grep -qF "uninstall.exe" || fail "no uninstall command"
shortcut=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/Pellwick.lnk 2>/dev/null | head -n1 || true)
[ -n "$shortcut" ] || fail "no Start-menu entry"
echo "installer: silent install into $install_dir (stripped) with its registry entries and Start-menu entry"

# The command line beside the window program: one file that starts without the folder's DLLs (a
# copy on its own in an empty folder answers), and the user's PATH is left alone by default.
user_path() { wine reg query 'HKCU\Environment' /v Path 2>/dev/null </dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
[ -f "$install_dir/Tamsley.exe" ] || fail "no Tamsley.exe beside Hollick.exe"
lone=$(mktemp -d)
cp "$install_dir/Tamsley.exe" "$lone/"
version=$(wine "$lone/Tamsley.exe" --version </dev/null 2>&1 | tr -d '\r') || fail "Tamsley.exe alone does not start: $version"
rm -rf "$lone"
[[ $version == *2.* ]] || fail "Tamsley.exe --version says \"$version\""
case ";$(user_path);" in *";$local_win\Programs\Pellwick;"*) fail "the default install changed the user's PATH";; esac
echo "installer: Tamsley.exe runs on its own ($version); the user's PATH is untouched by default"

# The installed program runs: its self-test extracts the worker to the per-user components folder.
QT_QPA_PLATFORM=offscreen wine "$install_dir/Hollick.exe" --standalone-self-test </dev/null >/dev/null 2>&1 ||
  fail "the installed program's self-test failed"
ls "$user_local"/Folivra/Folivra/components/*/Tamsley.exe >/dev/null || fail "no extracted worker"
mkdir -p "$install_dir/logs" && echo kept > "$install_dir/logs/runtime.log"
printf '[%%general]\r\nlanguage=en_US\r\n' > "$user_local/Folivra/Folivra.ini"

# --- silent uninstall: settings and logs stay ---------------------------------------------------
wine "$install_dir/uninstall.exe" /S </dev/null || fail "the silent uninstall exited with $?"
await '[ ! -f "$install_dir/uninstall.exe" ]' || fail "the uninstaller did not finish"
await 'gone "${verbs[0]}"' || fail "the context-menu entries stay"
for key in "${verbs[@]}" "$uninstall_key"; do gone "$key" || fail "$key stays"; done
[ -z "$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/Pellwick.lnk 2>/dev/null)" ] ||
  fail "the Start-menu entry stays"
[ "$(cd "$install_dir" && find . -type f)" = "./logs/runtime.log" ] || fail "files stay: $(cd "$install_dir" && find . -type f)"
[ ! -e "$user_local/Folivra/Folivra/components" ] || fail "the extracted worker stays"
[ -f "$user_local/Folivra/Folivra.ini" ] || fail "the settings were removed"
echo "installer: silent uninstall removed the entries, the files and the worker; kept settings and logs"

# --- /ADDTOPATH: the folder joins the user's PATH once, and leaves it with the uninstaller --------
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\Tools;C:\More Tools' /f >/dev/null 2>&1 </dev/null ||
  fail "cannot set the user's PATH"
wine "$setup" /S /ADDTOPATH </dev/null || fail "the install with /ADDTOPATH exited with $?"
[ "$(user_path)" = "C:\Tools;C:\More Tools;$local_win\Programs\Pellwick" ] || fail "PATH after /ADDTOPATH: $(user_path)"
wine "$setup" /S /ADDTOPATH </dev/null || fail "the second install with /ADDTOPATH exited with $?"
[ "$(user_path)" = "C:\Tools;C:\More Tools;$local_win\Programs\Pellwick" ] || fail "PATH after installing twice: $(user_path)"
wine "$install_dir/uninstall.exe" /S </dev/null || fail "the uninstall after /ADDTOPATH exited with $?"
await '[ ! -f "$install_dir/uninstall.exe" ]' || fail "the uninstaller did not finish"
await '[ "$(user_path)" = "C:\Tools;C:\More Tools" ]' || fail "PATH after uninstalling: $(user_path)"
wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 </dev/null || true
echo "installer: /ADDTOPATH adds the folder to the user's PATH once; the uninstaller removes only that entry"

# --- install again, uninstall with /PURGE ------------------------------------------------------
wine "$setup" /S </dev/null || fail "the second silent install exited with $?"
wine "$install_dir/uninstall.exe" /S /PURGE </dev/null || fail "the purging uninstall exited with $?"
await '[ ! -e "$install_dir" ]' || fail "the folder stays after /PURGE: $(cd "$install_dir" && find .)"
[ ! -e "$user_local/Folivra" ] || fail "settings stay after /PURGE"
echo "installer: /PURGE removed the settings and logs too"

# --- the portable folder's context-menu scripts --------------------------------------------------
portable=$(mktemp -d)
trap 'rm -rf "$portable" "$exported"' EXIT
folder="$portable/我的 工具"
mkdir -p "$folder"
unzip -q "$build"/packages/Pellwick-*-portable.zip -d "$folder"
check_stripped "$folder/Pellwick"
folder_win=$(printf 'Z:%s\\Pellwick' "$folder" | tr '/' '\\')
wine cmd /c "$folder_win\\pellwick-context-menu-add.cmd" </dev/null >/dev/null || fail "the add script failed"
check_verbs "$folder_win\\Hollick.exe"
wine cmd /c "$folder_win\\pellwick-context-menu-remove.cmd" </dev/null >/dev/null || fail "the remove script failed"
for key in "${verbs[@]}"; do gone "$key" || fail "$key stays after the remove script"; done
echo "installer: the portable folder's scripts register and remove the command for $folder_win"
echo "installer: $(( $(date +%s) - start )) s"
