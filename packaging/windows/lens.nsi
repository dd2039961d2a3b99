; The installer of lens for Windows: lens.exe, default.bmp and README.txt in the user's own
; programs folder (no administrator needed), a Start-menu entry that runs lens in the user's
; Pictures folder, where screen.bmp goes, and an uninstaller listed among the installed apps.
; Built by packaging/windows/CMakeLists.txt, which defines VERSION, OUTFILE and FILES (the folder
; with the three files).
; A 64-bit installer, as lens.exe is 64-bit: it runs where lens does, wine's 64-bit alone included.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

Name "lens ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\lens"
InstallDirRegKey HKCU "Software\lens" "InstallDir"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lens"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "lens"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${FILES}\lens.exe"
    File "${FILES}\default.bmp"
    File "${FILES}\README.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKCU "Software\lens" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "lens"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lens.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; The shortcut starts lens in the folder that SetOutPath names last.
    SetOutPath "$PICTURES"
    CreateShortcut "$SMPROGRAMS\lens.lnk" "$INSTDIR\lens.exe"
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\lens.lnk"
    Delete "$INSTDIR\lens.exe"
    Delete "$INSTDIR\default.bmp"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\lens"
SectionEnd
