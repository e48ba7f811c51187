@echo off
rem Adds the Explorer context-menu command "Pellwick" for PSD and PSB files and for folders, for
rem the current user only (no administrator rights), starting the Hollick.exe that lies next to
rem this script, wherever this folder is. Explorer starts the program once per selected item;
rem every start after the first hands its path to the window that is already open.
rem pellwick-context-menu-remove.cmd undoes it. The installer writes the same entries itself.
setlocal
set "hollick=%~dp0Hollick.exe"
if not exist "%hollick%" (
  echo Hollick.exe is not in the folder of this script.
  exit /b 1
)
call :verb "SystemFileAssociations\.psd"
if errorlevel 1 exit /b 1
call :verb "SystemFileAssociations\.psb"
if errorlevel 1 exit /b 1
call :verb "Directory"
if errorlevel 1 exit /b 1
echo The context-menu command "Pellwick" now starts %hollick%
exit /b 0

:verb
set "key=HKCU\Software\Classes\%~1\shell\Folivra.Pellwick"
reg add "%key%" /v MUIVerb /t REG_SZ /d "Pellwick" /f >nul
if errorlevel 1 exit /b 1
reg add "%key%" /v Icon /t REG_SZ /d "%hollick%,0" /f >nul
if errorlevel 1 exit /b 1
reg add "%key%" /v MultiSelectModel /t REG_SZ /d "Player" /f >nul
if errorlevel 1 exit /b 1
reg add "%key%\command" /ve /t REG_SZ /d "\"%hollick%\" \"/input:%%1\"" /f >nul
if errorlevel 1 exit /b 1
exit /b 0
