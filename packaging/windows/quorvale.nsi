; The Windows installer of Quorvale: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Quorvale; with /ALLUSERS, run as administrator, into Program
; Files for every user. /S installs silently. The user's data folders (settings, cache,
; outbox, cookies, web view profile) are never touched, neither on upgrade nor on removal.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=0.4.0 -DPROGRAM_DIR=<Windows build> -DICON=<quorvale.ico>
;          -DOUTPUT=<setup.exe> quorvale.nsi

!macro Required name
  !ifndef ${name}
    !error "${name} must be defined (-D${name}=…)"
  !endif
!macroend
!insertmacro Required VERSION
!insertmacro Required PROGRAM_DIR
!insertmacro Required ICON
!insertmacro Required OUTPUT

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Quorvale"
!define PUBLISHER "Altrevia"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvale"
; The WebView2 runtime's client in EdgeUpdate: where the program itself looks for it.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} (installation)"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvale.exe"
!define MUI_LANGDLL_ALLLANGUAGES
!define MUI_LANGDLL_WINDOWTITLE "Quorvale"
!define MUI_LANGDLL_INFO "Langue de l’installation / Installer language"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the default one.
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "English"

LangString MissingRuntime ${LANG_FRENCH} "Le composant Microsoft Edge WebView2, dont Quorvale a besoin pour s’afficher, est introuvable sur cet ordinateur : installez-le depuis ${RUNTIME_PAGE} (Quorvale est installé quand même)."
LangString MissingRuntime ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime, which Quorvale needs to show its window, was not found on this computer: install it from ${RUNTIME_PAGE} (Quorvale is installed anyway)."
LangString AdministratorNeeded ${LANG_FRENCH} "L’installation pour tous les utilisateurs (/ALLUSERS) doit être lancée en tant qu’administrateur."
LangString AdministratorNeeded ${LANG_ENGLISH} "Installing for all users (/ALLUSERS) must be run as administrator."

Var AllUsers  ; 1: Program Files and the machine's Uninstall key

; The machine's or the user's folders, and Uninstall key (SHCTX follows the same choice).
!macro UseScope
  ${If} $AllUsers == 1
    SetShellVarContext all
    SetRegView 64
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend


Function .onInit
  StrCpy $LANGUAGE ${LANG_FRENCH}
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $R1
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP|MB_OK "$(AdministratorNeeded)" /SD IDOK
      SetErrorLevel 740  ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${EndIf}
  !insertmacro UseScope
  ; An upgrade goes where the installed version is.
  ReadRegStr $R2 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R2 != ""
    StrCpy $INSTDIR $R2
  ${EndIf}
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

; The check the program makes when it starts: a runtime version under one of the three keys.
Function RuntimeInstalled
  SetRegView 64
  ReadRegStr $R0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    ReadRegStr $R0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    ReadRegStr $R0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $R0 == "0.0.0.0"
    StrCpy $R0 ""
  ${EndIf}
  Push $R0
FunctionEnd

Section "Quorvale"
  SetOutPath "$INSTDIR"
  ; The files of any earlier version are replaced; nothing else in the folder is touched.
  File "/oname=quorvale.exe" "${PROGRAM_DIR}/quorvale.exe"
  File "/oname=WebView2Loader.dll" "${PROGRAM_DIR}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quorvale.exe" "" "$INSTDIR\quorvale.exe" 0

  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  IntFmt $R0 "0x%08X" $R0
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvale.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Language" "$LANGUAGE"  ; the uninstaller's
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$R0"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  Call RuntimeInstalled
  Pop $R0
  ${If} $R0 == ""
    DetailPrint "$(MissingRuntime)"
    MessageBox MB_ICONINFORMATION|MB_OK "$(MissingRuntime)" /SD IDOK
  ${EndIf}
SectionEnd

Function un.onInit
  ; Installed for every user when the machine's entry names this folder.
  StrCpy $AllUsers 0
  SetRegView 64
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
  ${EndIf}
  !insertmacro UseScope
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "Language"
  ${If} $R0 != ""
    StrCpy $LANGUAGE $R0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\quorvale.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; only when nothing else was put there
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
