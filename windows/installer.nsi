; Pagevane's installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Pagevane, with a Start menu entry, an uninstaller
; and, when chosen, "Convert to PDF with Pagevane" on .tif and .tiff files in
; Explorer's context menu.
;   makensis -DVERSION=x.y.z -DSTAGE=<folder with the files> -DOUTFILE=<exe> installer.nsi
; A silent install (/S) takes the programs only; /S /CONTEXTMENU adds the
; Explorer entry too. A 64-bit installer for the 64-bit programs.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define APPNAME "Pagevane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pagevane"
!define MENU_KEY "Software\Classes\SystemFileAssociations"
!define MENU_VERB "PagevaneConvert"
; SHChangeNotify's SHCNE_ASSOCCHANGED: Explorer rereads the context menus.
!define SHCNE_ASSOCCHANGED 0x08000000

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pagevane"
InstallDirRegKey HKCU "Software\Pagevane" "InstallDir"
BrandingText "${APPNAME} ${VERSION}"

!define MUI_ICON "${STAGE}\pagevane.ico"
!define MUI_UNICON "${STAGE}\pagevane.ico"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\pagevane.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APPNAME}"
VIAddVersionKey "FileDescription" "${APPNAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "See the licences folder"

Section "Pagevane" SecMain
    SectionIn RO
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${STAGE}\pagevane.exe"
    File "${STAGE}\pagevane-convert.exe"
    SetOutPath "$INSTDIR\licences"
    File "${STAGE}\licences\*.*"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Pagevane.lnk" "$INSTDIR\pagevane.exe"
    WriteRegStr HKCU "Software\Pagevane" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APPNAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${APPNAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pagevane.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Off unless chosen: it adds an entry to every TIFF's context menu. The
; command line converts the file beside itself, as pagevane-convert does;
; run through cmd so that, when it fails, its console stays open on the
; cause until a key is pressed (it would close before it could be read).
; cmd by its full path: the verb runs in the file's folder, searched first.
Section /o "Explorer: Convert to PDF with Pagevane" SecMenu
    !macro AddMenu EXT
        WriteRegStr HKCU "${MENU_KEY}\${EXT}\shell\${MENU_VERB}" "" "Convert to PDF with Pagevane"
        WriteRegStr HKCU "${MENU_KEY}\${EXT}\shell\${MENU_VERB}" "Icon" "$INSTDIR\pagevane.exe"
        WriteRegExpandStr HKCU "${MENU_KEY}\${EXT}\shell\${MENU_VERB}\command" "" '"%SystemRoot%\System32\cmd.exe" /c ""$INSTDIR\pagevane-convert.exe" "%1" & if errorlevel 1 pause"'
    !macroend
    !insertmacro AddMenu ".tif"
    !insertmacro AddMenu ".tiff"
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

; /CONTEXTMENU chooses the Explorer entry where no page can (a silent install).
Function .onInit
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/CONTEXTMENU" $R1
    IfErrors done
    !insertmacro SelectSection ${SecMenu}
    done:
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\Pagevane.lnk"
    Delete "$INSTDIR\pagevane.exe"
    Delete "$INSTDIR\pagevane-convert.exe"
    RMDir /r "$INSTDIR\licences"
    Delete "$INSTDIR\uninstall.exe"
    ; Pagevane.ini beside the programs holds the user's list and options: it
    ; stays, and so does the folder then.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${MENU_KEY}\.tif\shell\${MENU_VERB}"
    DeleteRegKey HKCU "${MENU_KEY}\.tiff\shell\${MENU_VERB}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "Software\Pagevane"
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
