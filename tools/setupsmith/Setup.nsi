; The player's installer of a branded launcher, and the uninstaller it writes.
; setupsmith writes Defines.nsh beside this script (the game's name, the launcher's
; file name and build time, the shortcut names, the default folder) and places
; the launcher, the icon and the licence under fixed names, so that no operator
; text reaches this script except through Defines.nsh, where it is escaped.
;
; Everything is per user: no administrator prompt, the folder, the shortcuts and
; the uninstall entry belong to the player, because the launcher rewrites its own
; folder and replaces itself on every update.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "Defines.nsh"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "WinMessages.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${GAME_KEY}"
!define UNINSTALLER "uninstall.exe"

; Operator texts carry "$" through this variable (Defines.nsh writes "$Dollar"),
; so that a "$" or "${" in them never reads as a variable or a define.
Var Dollar

Name "${GAME_NAME}"
OutFile "installer.out"
InstallDir ""
ShowInstDetails show
ShowUninstDetails show
BrandingText " "

!ifdef ICON_FILE
  !define MUI_ICON "${ICON_FILE}"
  !define MUI_UNICON "${ICON_FILE}"
!endif
!define MUI_ABORTWARNING
; The details stay until the player goes on: a launcher kept as newer says so there.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Installer Language"
!define MUI_LANGDLL_WINDOWTITLE "${GAME_NAME}"
!define MUI_LANGDLL_INFO "Please select a language.$\r$\nالرجاء اختيار اللغة."

!insertmacro MUI_PAGE_WELCOME
!ifdef LICENSE_FILE
  !insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!endif
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DirectoryTop)"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${LAUNCHER_FILE}"
!insertmacro MUI_PAGE_FINISH

UninstPage custom un.FolderPage
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Arabic"
!insertmacro MUI_RESERVEFILE_LANGDLL
!include "Strings.nsh"

; ---------------------------------------------------------------------------
; The game's folder: whatever the player or /D= names, the launcher goes into a
; folder of its own named after the game, so that the uninstaller, which removes
; that folder whole, never removes anything that is not the game's.

!macro GameFolderFunctions UN
; Drops trailing backslashes and appends the game's name unless the folder
; already carries it: "C:\Games" becomes "C:\Games\<name>".
Function ${UN}OwnFolder
  Push $0
  ${Do}
    StrCpy $0 $INSTDIR 1 -1
    ${IfThen} $0 != "\" ${|} ${ExitDo} ${|}
    StrCpy $INSTDIR $INSTDIR -1
  ${Loop}
  ${GetFileName} "$INSTDIR" $0
  ${If} $0 != "${GAME_NAME}"
    StrCpy $INSTDIR "$INSTDIR\${GAME_NAME}"
  ${EndIf}
  Pop $0
FunctionEnd

; Pushes 1 when $INSTDIR is a drive root or a share, or is (or holds) one of the
; folders of Windows and of the player's profile; 0 otherwise.
Function ${UN}ProtectedFolder
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $0 0
  StrCpy $2 $INSTDIR 1 -1
  ${GetParent} "$INSTDIR" $1
  ${If} $2 == ":"
  ${OrIf} $1 == ""
    StrCpy $0 1
  ${EndIf}
  ; "\\server\share" is a root too.
  StrCpy $2 $INSTDIR 2
  ${If} $2 == "\\"
    ${GetParent} "$1" $1
    StrLen $1 $1
    ${IfThen} $1 <= 2 ${|} StrCpy $0 1 ${|}
  ${EndIf}
  StrLen $1 "$INSTDIR\"
  ${ForEach} $2 0 11 + 1
    ${Select} $2
      ${Case} 0
        StrCpy $3 $PROFILE
      ${Case} 1
        StrCpy $3 $WINDIR
      ${Case} 2
        StrCpy $3 $SYSDIR
      ${Case} 3
        StrCpy $3 $PROGRAMFILES
      ${Case} 4
        StrCpy $3 $PROGRAMFILES64
      ${Case} 5
        StrCpy $3 $APPDATA
      ${Case} 6
        StrCpy $3 $LOCALAPPDATA
      ${Case} 7
        StrCpy $3 $DESKTOP
      ${Case} 8
        StrCpy $3 $DOCUMENTS
      ${Case} 9
        StrCpy $3 $TEMP
      ${Case} 10
        StrCpy $3 $SMPROGRAMS
      ${CaseElse}
        ReadEnvStr $3 PUBLIC
    ${EndSelect}
    ${If} $3 != ""
      StrCpy $3 "$3\" $1
      ${If} $3 == "$INSTDIR\"
        StrCpy $0 1
      ${EndIf}
    ${EndIf}
  ${Next}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro GameFolderFunctions ""
!insertmacro GameFolderFunctions "un."

; ---------------------------------------------------------------------------
; The launcher's build time, the link time stamp of its PE header: what "newer"
; means between the launcher in the installer and one already installed. The
; launcher carries no version of its own; branding and signing leave this stamp
; alone, and every build that the update server hands out as a self-update is a
; later link. In: the file on the stack. Out: the stamp, or "" when the file is
; not a PE executable.

Function LinkTime
  Exch $0
  Push $1
  Push $2
  Push $3
  ClearErrors
  FileOpen $1 $0 r
  StrCpy $0 ""
  ${IfNot} ${Errors}
    FileSeek $1 0x3C SET
    Call ReadU32
    Pop $2
    FileSeek $1 $2 SET
    Call ReadU32
    Pop $3
    FileSeek $1 4 CUR
    Call ReadU32
    Pop $2
    ${IfNot} ${Errors}
    ${AndIf} $3 = 0x4550
      StrCpy $0 $2
    ${EndIf}
    FileClose $1
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; A little-endian 32-bit number from the file open in $1; past the end of the
; file the error flag is set.
Function ReadU32
  Push $0
  Push $2
  Push $3
  StrCpy $0 0
  ${ForEach} $2 0 24 + 8
    FileReadByte $1 $3
    IntOp $3 $3 << $2
    IntOp $0 $0 | $3
  ${Next}
  Pop $3
  Pop $2
  Exch $0
FunctionEnd

; ---------------------------------------------------------------------------
; The installer

Function .onInit
  StrCpy $Dollar "$$"
  SetShellVarContext current
  ${If} $INSTDIR == ""
    ExpandEnvStrings $INSTDIR "${DEFAULT_PARENT}"
  ${EndIf}
  Call OwnFolder
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

Function DirectoryLeave
  Call OwnFolder
  Call ProtectedFolder
  Pop $0
  ${If} $0 = 1
    MessageBox MB_OK|MB_ICONSTOP "$(ProtectedInstall)" /SD IDOK
    Abort
  ${EndIf}
  ; A folder the player cannot write without an administrator (Program Files)
  ; would break every update: say so now rather than after the copy fails.
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\write-test.tmp" w
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(FolderNotWritable)" /SD IDOK
    Abort
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\write-test.tmp"
FunctionEnd

Section "!$(SectionGame)" SectionGame
  SectionIn RO
  SetShellVarContext current
  ; A silent install comes here without the directory page.
  Call OwnFolder
  Call ProtectedFolder
  Pop $0
  ${If} $0 = 1
    MessageBox MB_OK|MB_ICONSTOP "$(ProtectedInstall)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}

  SetOutPath "$INSTDIR"
  ; The File command lies in the section itself, so that the components page
  ; counts the launcher in the space the installation needs.
  Call KeepsInstalledLauncher
  Pop $0
  ${If} $0 = 0
    File "/oname=${LAUNCHER_FILE}.new" "launcher.bin"
    Call ReplaceLauncher
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${GAME_NAME}.lnk" "$INSTDIR\${LAUNCHER_FILE}" "" "${SHORTCUT_ICON}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${GAME_NAME}"
  !ifdef PUBLISHER
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  !endif
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${SHORTCUT_ICON},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${DISPLAY_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What the folder holds now; the launcher's downloads come later.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SectionDesktop)" SectionDesktop
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${DESKTOP_LINK}.lnk" "$INSTDIR\${LAUNCHER_FILE}" "" "${SHORTCUT_ICON}" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionGame} "$(SectionGameText)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} "$(SectionDesktopText)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Over an existing installation the game's files stay (the launcher checks them)
; and the launcher is replaced only by a newer build: pushes 1 when the one in
; the folder stays, 0 when this installer's is to be written.
Function KeepsInstalledLauncher
  Push $0
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\${LAUNCHER_FILE}"
    Push "$INSTDIR\${LAUNCHER_FILE}"
    Call LinkTime
    Pop $0
    ${If} $0 != ""
    ${AndIf} ${LAUNCHER_LINK_TIME} U<= $0
      DetailPrint "$(KeptLauncher)"
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
  Exch $0
FunctionEnd

; The new launcher was written beside the old one first, so that a launcher
; still running is left whole.
Function ReplaceLauncher
  ClearErrors
  Delete "$INSTDIR\${LAUNCHER_FILE}"
  ${If} ${Errors}
    Delete "$INSTDIR\${LAUNCHER_FILE}.new"
    MessageBox MB_OK|MB_ICONSTOP "$(LauncherInUse)" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  Rename "$INSTDIR\${LAUNCHER_FILE}.new" "$INSTDIR\${LAUNCHER_FILE}"
FunctionEnd

; ---------------------------------------------------------------------------
; The uninstaller. It removes only its own folder, and only when that folder is
; the game's as the installer made it: named after the game, holding the
; launcher, where the uninstall entry says the game lives, and neither a drive
; root nor a folder of Windows or of the player's profile.

Function un.onInit
  StrCpy $Dollar "$$"
  SetShellVarContext current
  !insertmacro MUI_UNGETLANGUAGE
  Call un.RefusalReason
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$(RefusedUninstall)$\r$\n$\r$\n$0" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; Pushes why $INSTDIR must not be removed, or "".
Function un.RefusalReason
  Push $0
  Push $1
  StrCpy $0 ""
  ${Do}
    StrCpy $1 $INSTDIR 1 -1
    ${IfThen} $1 != "\" ${|} ${ExitDo} ${|}
    StrCpy $INSTDIR $INSTDIR -1
  ${Loop}
  Call un.ProtectedFolder
  Pop $1
  ${GetFileName} "$INSTDIR" $0
  ${If} $1 = 1
    StrCpy $0 "$(RefusedProtected)"
  ${ElseIf} $0 != "${GAME_NAME}"
    StrCpy $0 "$(RefusedNotNamed)"
  ${ElseIfNot} ${FileExists} "$INSTDIR\${LAUNCHER_FILE}"
  ${OrIf} ${FileExists} "$INSTDIR\${LAUNCHER_FILE}\*.*"
    StrCpy $0 "$(RefusedNoLauncher)"
  ${Else}
    StrCpy $0 ""
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
    ${AndIf} $1 != $INSTDIR
      StrCpy $0 "$(RefusedMoved)"
    ${EndIf}
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; The folder and what it holds, before anything is removed.
Var FolderList
Function un.FolderPage
  !insertmacro MUI_HEADER_TEXT "$(FolderPageTitle)" "$(FolderPageSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "$(FolderPageText)"
  Pop $0
  ${NSD_CreateText} 0 26u 100% 12u "$INSTDIR"
  Pop $0
  SendMessage $0 ${EM_SETREADONLY} 1 0
  ${NSD_CreateListBox} 0 42u 100% -42u ""
  Pop $FolderList
  FindFirst $0 $1 "$INSTDIR\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
      ${If} ${FileExists} "$INSTDIR\$1\*.*"
        ${NSD_LB_AddString} $FolderList "$1\"
      ${Else}
        ${NSD_LB_AddString} $FolderList "$1"
      ${EndIf}
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:$(^UninstallBtn)"
  nsDialogs::Show
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${GAME_NAME}.lnk"
  Delete "$DESKTOP\${DESKTOP_LINK}.lnk"
  ; Out of the folder, so that it can go.
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    ; Something in it is in use (the game or the launcher running): the entry
    ; stays while its uninstaller does, so that the player can try again.
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(FolderInUse)" /SD IDOK
    SetErrorLevel 2
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
