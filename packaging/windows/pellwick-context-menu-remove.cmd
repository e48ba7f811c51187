@echo off
rem Removes the Explorer context-menu command "Pellwick" that pellwick-context-menu-add.cmd
rem added for the current user.
reg delete "HKCU\Software\Classes\SystemFileAssociations\.psd\shell\Folivra.Pellwick" /f >nul 2>&1
reg delete "HKCU\Software\Classes\SystemFileAssociations\.psb\shell\Folivra.Pellwick" /f >nul 2>&1
reg delete "HKCU\Software\Classes\Directory\shell\Folivra.Pellwick" /f >nul 2>&1
exit /b 0
