; Per-user installer of Pellwick (Hollick.exe and the files beside it), built on Linux with
; Debian's makensis by scripts/windows/package.sh:
;
;   makensis -DAPP_FOLDER=<folder a user runs> -DFILE_LIST=<files.nsh> -DVERSION=2.36
;            -DOUTFILE=<installer.exe> pellwick-installer.nsi
;
; It needs no administrator rights: the program goes to the user's own programs folder
; (%LOCALAPPDATA%\Programs\Pellwick), the Start-menu entry to the user's Start menu, and the
; Explorer context-menu command for .psd and .psb files and for folders, together with the
; entry in "Apps & features", to the user's own registry hive (HKCU). The uninstaller removes all
; of that and the worker it extracted; the settings and logs stay unless the user asks to remove
; them (a question in the uninstaller, or /PURGE on its command line).
;
; The command line Tamsley.exe sits beside Hollick.exe. An option of the installer, off unless
; chosen (on its components page, or /ADDTOPATH on its command line), adds the program folder to
; the user's own PATH, so that a console finds "Tamsley"; the uninstaller takes that entry away
; again and leaves every other entry of the user's PATH as it was.
;
; Silent use: Pellwick-<version>-setup.exe /S [/ADDTOPATH] [/D=<folder>]; uninstall.exe /S [/PURGE].

; A 64-bit installer for a 64-bit program (and Wine without its 32-bit part runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!ifndef VERSION
  !define VERSION "2.36"
!endif
!define PRODUCT "Pellwick"
!define VERB_KEY "Folivra.Pellwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Folivra.Pellwick"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Folivra"
VIAddVersionKey /LANG=0 "LegalCopyright" "Folivra"

!define MUI_ICON "${APP_ICON}"
!define MUI_UNICON "${APP_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Hollick.exe"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "English"

LangString PurgeQuestion ${LANG_SIMPCHINESE} "是否同时删除设置和运行日志？"
LangString PurgeQuestion ${LANG_TRADCHINESE} "是否同時刪除設定和執行日誌？"
LangString PurgeQuestion ${LANG_JAPANESE} "設定と実行ログも削除しますか？"
LangString PurgeQuestion ${LANG_KOREAN} "설정과 실행 로그도 삭제하시겠습니까?"
LangString PurgeQuestion ${LANG_ENGLISH} "Also remove the settings and the logs?"

LangString ProgramSection ${LANG_SIMPCHINESE} "Pellwick（必需）"
LangString ProgramSection ${LANG_TRADCHINESE} "Pellwick（必要）"
LangString ProgramSection ${LANG_JAPANESE} "Pellwick（必須）"
LangString ProgramSection ${LANG_KOREAN} "Pellwick(필수)"
LangString ProgramSection ${LANG_ENGLISH} "Pellwick (required)"
LangString PathSection ${LANG_SIMPCHINESE} "将程序文件夹加入 PATH（命令行 Tamsley）"
LangString PathSection ${LANG_TRADCHINESE} "將程式資料夾加入 PATH（命令列 Tamsley）"
LangString PathSection ${LANG_JAPANESE} "プログラムフォルダーを PATH に追加（コマンドライン Tamsley）"
LangString PathSection ${LANG_KOREAN} "프로그램 폴더를 PATH에 추가(명령줄 Tamsley)"
LangString PathSection ${LANG_ENGLISH} "Add the program folder to PATH (command line Tamsley)"

; The Explorer command for one class key: Explorer starts Hollick.exe once per selected item,
; and every start after the first hands its path to the window that is already open.
!macro WriteVerb CLASS
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_KEY}" "MUIVerb" "${PRODUCT}"
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_KEY}" "Icon" "$INSTDIR\Hollick.exe,0"
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_KEY}" "MultiSelectModel" "Player"
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_KEY}\command" "" '"$INSTDIR\Hollick.exe" "/input:%1"'
!macroend

Section "!$(ProgramSection)" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${FILE_LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Hollick.exe" "" "$INSTDIR\Hollick.exe" 0

  !insertmacro WriteVerb "SystemFileAssociations\.psd"
  !insertmacro WriteVerb "SystemFileAssociations\.psb"
  !insertmacro WriteVerb "Directory"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Folivra"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Hollick.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; Explorer reads the new context-menu entries at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; The user's own PATH (HKCU\Environment), never the machine's. The folder is added once; the
; uninstaller removes it only when this installer added it.
Section /o "$(PathSection)" SecPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrCpy $1 ";$0;"
  Push $1
  Push ";$INSTDIR;"
  Call FindIn
  Pop $2
  StrCmp $2 "" 0 path_done
    StrCmp $0 "" 0 +3
      StrCpy $0 "$INSTDIR"
      Goto +2
    StrCpy $0 "$0;$INSTDIR"
    WriteRegExpandStr HKCU "Environment" "Path" "$0"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  path_done:
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  ; A label, not a relative jump: the macro below is several instructions.
  IfErrors path_option_done
    !insertmacro SelectSection ${SecPath}
  path_option_done:
FunctionEnd

; Pops a needle, then a haystack; pushes the haystack from the needle's first occurrence on, or
; "" when it has none (case-insensitive, as Windows compares folder names).
!macro FindInFunction PREFIX
Function ${PREFIX}FindIn
  Exch $R1 ; needle
  Exch
  Exch $R2 ; haystack
  Push $R3
  Push $R4
  Push $R5
  StrLen $R3 $R1
  StrCpy $R4 0
  find_loop:
    StrCpy $R5 $R2 $R3 $R4
    StrCmp $R5 "" find_none
    StrCmp $R5 $R1 find_found
    IntOp $R4 $R4 + 1
    Goto find_loop
  find_found:
    StrCpy $R5 $R2 "" $R4
    Goto find_end
  find_none:
    StrCpy $R5 ""
  find_end:
  StrCpy $R2 $R5
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R1
  Exch $R2
FunctionEnd
!macroend
!insertmacro FindInFunction ""
!insertmacro FindInFunction "un."

; The user's PATH without the entry this installer added (every occurrence of it, whatever else
; the user keeps there).
Function un.RemoveFromPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrCpy $1 ";$0;"
  StrLen $3 ";$INSTDIR;"
  remove_loop:
    Push $1
    Push ";$INSTDIR;"
    Call un.FindIn
    Pop $2
    StrCmp $2 "" remove_done
    StrLen $4 $1
    StrLen $5 $2
    IntOp $4 $4 - $5
    StrCpy $6 $1 $4
    StrCpy $7 $2 "" $3
    StrCpy $1 "$6;$7"
    Goto remove_loop
  remove_done:
  ; Back to the form without the added separators at either end.
  StrCpy $1 $1 "" 1
  StrCpy $1 $1 -1
  StrCmp $1 $0 remove_end
    StrCmp $1 "" 0 +3
      DeleteRegValue HKCU "Environment" "Path"
      Goto +2
    WriteRegExpandStr HKCU "Environment" "Path" "$1"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  remove_end:
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  StrCpy $R2 "keep"
  IfErrors +2
    StrCpy $R2 "purge"
  IfSilent purge_decided
  StrCmp $R2 "purge" purge_decided
    MessageBox MB_YESNO|MB_DEFBUTTON2 "$(PurgeQuestion)" IDNO purge_decided
    StrCpy $R2 "purge"
  purge_decided:

  ReadRegDWORD $R3 HKCU "${UNINSTALL_KEY}" "AddedToPath"
  StrCmp $R3 "1" 0 +2
    Call un.RemoveFromPath

  DeleteRegKey HKCU "Software\Classes\SystemFileAssociations\.psd\shell\${VERB_KEY}"
  DeleteRegKey HKCU "Software\Classes\SystemFileAssociations\.psb\shell\${VERB_KEY}"
  DeleteRegKey HKCU "Software\Classes\Directory\shell\${VERB_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"

  ; The worker Hollick extracted on first use (one folder per program version).
  RMDir /r "$LOCALAPPDATA\Folivra\Folivra\components"
  RMDir /r "$INSTDIR\components"
  RMDir /r "$TEMP\Folivra\components"

  StrCmp $R2 "purge" 0 purge_done
    RMDir /r "$INSTDIR\logs"
    RMDir /r "$LOCALAPPDATA\Folivra\Folivra\logs"
    RMDir /r "$TEMP\Folivra\logs"
    Delete "$LOCALAPPDATA\Folivra\Folivra.ini"
  purge_done:
  RMDir "$LOCALAPPDATA\Folivra\Folivra"
  RMDir "$LOCALAPPDATA\Folivra"
  RMDir "$TEMP\Folivra"
  ; Left in place only when it still holds the logs (or files that are not ours).
  RMDir "$INSTDIR"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
