; The Windows installer of Halvora Launcher: a per-machine install into
; Program Files with a Start-menu shortcut, an optional desktop shortcut and
; the launcher's own uninstall entry. Built by make-installer.sh, which defines
; VERSION, LAUNCHER_EXE, ICON, OUTFILE and SIGN (the command that signs the
; file named after it, or says that it stays unsigned).
;
; Command line: /S installs silently, /D=FOLDER (last, unquoted) picks the
; folder. The uninstaller takes /S too; /REMOVEGAMEFILES and /REMOVESETTINGS
; preselect the removal of the downloaded game files and of the user's
; settings, which it otherwise keeps.

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Halvora Launcher"
!define EXE "HalvoraLauncher.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\HalvoraLauncher"
!define SETTINGS_KEY "Software\Halvora\Launcher"
; The machine-wide Evergreen WebView2 runtime registers its version here.
!define WEBVIEW2_KEY "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An upgrade goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!finalize '${SIGN} "%1"' = 0
!uninstfinalize '${SIGN} "%1" ${UNINSTALLER}' = 0

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "Halvora"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "HalvoraLauncherSetup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright Halvora"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Ends every process whose executable is $0 (a full path), found by its image
; path and never by its name alone, so a program of the same name elsewhere
; keeps running; waits up to 5 seconds for each to end. $0 becomes its long
; form. The single-instance port is not asked: any connection there only
; brings the window forward.
!macro END_PROCESSES_AT prefix
Function ${prefix}EndProcessesAt
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    ; Paths compare in their long forms, case aside.
    System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
    ${If} $2 <> 0
        StrCpy $0 $1
    ${EndIf}
    ; Up to 4096 process ids.
    System::Alloc 16384
    Pop $1
    System::Call 'kernel32::K32EnumProcesses(p r1, i 16384, *i .r2) i .r3'
    ${If} $3 = 0
        StrCpy $2 0
    ${EndIf}
    IntOp $2 $2 / 4
    StrCpy $3 0
    ${While} $3 < $2
        IntOp $4 $3 * 4
        IntPtrOp $4 $1 + $4
        System::Call '*$4(i .r4)'
        ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE
        System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i r4) p .r5'
        ${If} $5 P<> 0
            System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r6, *i ${NSIS_MAX_STRLEN}) i .r7'
            ${If} $7 <> 0
                System::Call 'kernel32::GetLongPathNameW(w r6, w .r7, i ${NSIS_MAX_STRLEN}) i .r8'
                ${If} $8 <> 0
                    StrCpy $6 $7
                ${EndIf}
                ${If} $6 == $0
                    DetailPrint "Closing the running ${PRODUCT} (process $4)"
                    System::Call 'kernel32::TerminateProcess(p r5, i 0)'
                    System::Call 'kernel32::WaitForSingleObject(p r5, i 5000)'
                ${EndIf}
            ${EndIf}
            System::Call 'kernel32::CloseHandle(p r5)'
        ${EndIf}
        IntOp $3 $3 + 1
    ${EndWhile}
    System::Free $1
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
FunctionEnd
!macroend
!insertmacro END_PROCESSES_AT ""
!insertmacro END_PROCESSES_AT "un."

Section "${PRODUCT}" SecLauncher
    SectionIn RO
    SetShellVarContext all
    StrCpy $0 "$INSTDIR\${EXE}"
    Call EndProcessesAt

    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${LAUNCHER_EXE}"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
    ; The desktop shortcut section adds it again when it is chosen.
    Delete "$DESKTOP\${PRODUCT}.lnk"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Halvora"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    ; In KiB: the launcher's files, not the game files beside them.
    SectionGetSize ${SecLauncher} $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Desktop shortcut" SecDesktop
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
SectionEnd

; Last, before the finish page: without a machine-wide WebView2 runtime the
; launcher shows its pages in the default browser; the user may fetch the
; runtime now.
Section "-WebView2 runtime"
    ReadRegStr $0 HKLM "${WEBVIEW2_KEY}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        MessageBox MB_YESNO|MB_ICONINFORMATION "The Microsoft Edge WebView2 Runtime is not installed. Until it is, ${PRODUCT} shows its pages in your default browser.$\n$\nOpen Microsoft's download page now?" /SD IDNO IDNO skip
        ; Explorer hands the address to the desktop's own shell, so the browser
        ; does not run with this installer's administrator rights.
        Exec '"$WINDIR\explorer.exe" "${WEBVIEW2_DOWNLOAD}"'
      skip:
    ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecLauncher} "The launcher and its Start-menu shortcut."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "A shortcut to the launcher on the desktop of every user."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The finish page's box: the launcher starts in its own folder, where it keeps
; its update files.
Function StartLauncher
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${EXE}"'
FunctionEnd

Section "un.${PRODUCT}" UnSecLauncher
    SectionIn RO
    SetShellVarContext all
    StrCpy $0 "$INSTDIR\${EXE}"
    Call un.EndProcessesAt

    Delete "$INSTDIR\${EXE}"
    ; Left by a self-update that did not finish.
    Delete "$INSTDIR\HalvoraLauncher_new.exe"
    Delete "$INSTDIR\update.bat"
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$DESKTOP\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Downloaded game files" UnSecGame
    RMDir /r "$INSTDIR\client"
SectionEnd

Section /o "un.Your settings" UnSecSettings
    SetShellVarContext current
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Halvora"
    ; The launcher's window profile.
    RMDir /r "$LOCALAPPDATA\${PRODUCT}"
    ; Settings of an earlier version, not yet moved into the registry.
    Delete "$INSTDIR\launcher_config.json"
SectionEnd

; The folder goes only when nothing is left in it: kept game files keep it.
Section "-un.Folder"
    RMDir "$INSTDIR"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecLauncher} "The launcher, its shortcuts and its uninstall entry."
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecGame} "The game files the launcher downloaded ($INSTDIR\client). Kept unless chosen."
    !insertmacro MUI_DESCRIPTION_TEXT ${UnSecSettings} "Your language, theme, remembered sign-in and window profile. Kept unless chosen."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

Function un.onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/REMOVEGAMEFILES" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${UnSecGame}
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/REMOVESETTINGS" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${UnSecSettings}
    ${EndIf}
FunctionEnd
