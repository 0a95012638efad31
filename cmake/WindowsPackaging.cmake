# The Windows installer and zip (cpack -G NSIS, cpack -G ZIP, with Debian's
# nsis for the first): korvex-updater-2.8.0-win64.exe installs both programs in
# one folder with a Start-menu shortcut to the window and an uninstaller
# (Add or remove programs lists it); korvex-updater-2.8.0-win64.zip holds the
# two programs. The programs are linked statically and need nothing else.
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_FILE_NAME "korvex-updater-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Korvex Updater")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Korvex Updater")
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Beside each package, FILE.sha256 ("HASH  FILE"): what a user checks the
# download against (certutil -hashfile FILE SHA256).
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_NSIS_PACKAGE_NAME "Korvex universal updater ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Korvex universal updater")
set(CPACK_NSIS_PUBLISHER "Korvex")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_PACKAGE_EXECUTABLES "korvex-updater;Korvex universal updater")
set(CPACK_NSIS_INSTALLED_ICON_NAME "korvex-updater.exe")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
if(KORVEX_BUILD_GUI)  # the icon is made with the window
  set(CPACK_NSIS_MUI_ICON "${CMAKE_BINARY_DIR}/app/win32/korvex-updater.ico")
  set(CPACK_NSIS_MUI_UNIICON "${CMAKE_BINARY_DIR}/app/win32/korvex-updater.ico")
endif()
# The installer keeps its folder in HKLM\Software\Korvex\Korvex Updater; CPack's
# uninstaller removes that key but not the vendor's key above it. This line
# runs after that removal (CPack's "extra icons" hook is its only place there),
# and leaves the vendor's key to any other Korvex program that has a key in it.
# NSIS's single quotes: CPack writes the value into its configuration unescaped.
set(CPACK_NSIS_DELETE_ICONS_EXTRA "  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'")
