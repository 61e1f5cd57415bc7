; The Windows installer of subclock, made by packaging/windows/make-packages with
;   makensis -INPUTCHARSET UTF8 -DVERSION=<version> -DSTAGE=<folder with the files> -DICON=<.ico> \
;            -DFILES=<list of Delete/RMDir lines> -DLICENCE=<licence page text> -DOUTFILE=<setup.exe> subclock.nsi
; Pages: welcome, licence (MIT and the third-party notices), the parts to install (the desktop
; shortcut, on by default; start with Windows, off by default), the folder, the Start-menu
; folder, the copy, and a finish page that can start the program. Installs into Program Files,
; adds the Start-menu folder with the program and its uninstaller and the entry in Add/Remove
; programs, and writes an uninstaller that removes exactly what it installed.
; Silent: setup.exe /S installs with the defaults; /AUTOSTART adds the start with Windows,
; /NODESKTOP leaves out the desktop shortcut. uninstall.exe /S removes it all again.
Unicode true
; A 64-bit installer for the 64-bit program (and Wine without its 32-bit half runs it too).
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "LogicLib.nsh"

!define PRODUCT "子钟倒计时控制器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\subclock"
!define PRODUCT_KEY "Software\subclock"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\subclock"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; No "Nullsoft Install System" line above the buttons.
BrandingText " "

Var StartMenuFolder

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_STARTMENUPAGE_DEFAULTFOLDER "${PRODUCT}"
!define MUI_STARTMENUPAGE_REGISTRY_ROOT HKLM
!define MUI_STARTMENUPAGE_REGISTRY_KEY "${PRODUCT_KEY}"
!define MUI_STARTMENUPAGE_REGISTRY_VALUENAME "StartMenuFolder"
!insertmacro MUI_PAGE_STARTMENU Application $StartMenuFolder
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\subclock.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动${PRODUCT}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "MIT License"

Section "-${PRODUCT}" SecProgram
    SectionIn RO
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    !insertmacro MUI_STARTMENU_WRITE_BEGIN Application
        CreateDirectory "$SMPROGRAMS\$StartMenuFolder"
        CreateShortcut "$SMPROGRAMS\$StartMenuFolder\${PRODUCT}.lnk" "$INSTDIR\subclock.exe" "" "$INSTDIR\subclock.exe" 0
        CreateShortcut "$SMPROGRAMS\$StartMenuFolder\卸载${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
    !insertmacro MUI_STARTMENU_WRITE_END

    SetRegView 64
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\subclock.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "subclock"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "桌面快捷方式" SecDesktop
    SetShellVarContext all
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\subclock.exe" "" "$INSTDIR\subclock.exe" 0
SectionEnd

; Off by default: at every log-on the program opens with the channel opened last.
Section /o "开机自动启动并打开通道" SecAutostart
    SetShellVarContext all
    CreateShortcut "$SMSTARTUP\${PRODUCT}.lnk" "$INSTDIR\subclock.exe" "--open-channel" "$INSTDIR\subclock.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上放一个启动程序的快捷方式。"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecAutostart} "每次登录 Windows 时启动程序，并打开上次打开的通道（--open-channel）。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AUTOSTART" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecAutostart}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/NODESKTOP" $R1
    ${IfNot} ${Errors}
        !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    !insertmacro MUI_STARTMENU_GETFOLDER Application $StartMenuFolder
    Delete "$SMPROGRAMS\$StartMenuFolder\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\$StartMenuFolder\卸载${PRODUCT}.lnk"
    RMDir "$SMPROGRAMS\$StartMenuFolder"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    Delete "$SMSTARTUP\${PRODUCT}.lnk"
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${PRODUCT_KEY}"
    SetRegView 64
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
