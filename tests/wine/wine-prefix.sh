#!/usr/bin/env bash
# Makes a Wine prefix for the Windows programs and their tests (idempotent):
#   wine-prefix.sh PREFIX
# Wine's own fonts are copied in, or the dialog's text falls back to another
# face and is clipped. The rig's devices are set up once, at stable places in
# the prefix that each test points at its own pseudo-terminal, folder and image
# (Wine reads its port and drive settings only when its server starts):
#   COM5   PREFIX/korvex-com5 -> the detector simulator's pseudo-terminal
#   COM6   PREFIX/korvex-com6 -> a second simulator's (the service bench's rig)
#   K:\    PREFIX/korvex-drive-root -> the drive's folder (its files)
#   \\.\K: PREFIX/korvex-drive-volume -> the drive's FAT image (its raw sectors)
# K: is a "floppy" to Wine, which GetDriveType then calls removable.
# The prefix is marked ready only once it is complete; a ready prefix made
# before COM6 was part of the rig gets COM6 (and a restart of its wine server).
set -euo pipefail
prefix="$1"
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac  # Wine wants it absolute
[ -f "$prefix/.korvex-ready" ] && [ -L "$prefix/korvex-com6" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
if [ ! -f "$prefix/.korvex-ready" ]; then
  mkdir -p "$prefix"
  "$wine" wineboot -i </dev/null >"$prefix/wineboot.log" 2>&1
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp -n /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true

  ln -sfn /dev/null "$prefix/korvex-com5"
  mkdir -p "$prefix/korvex-empty"
  ln -sfn "$prefix/korvex-empty" "$prefix/korvex-drive-root"
  ln -sfn /dev/null "$prefix/korvex-drive-volume"
  ln -sfn "$prefix/korvex-drive-root" "$prefix/dosdevices/k:"
  ln -sfn "$prefix/korvex-drive-volume" "$prefix/dosdevices/k::"
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$prefix/korvex-com5" /f </dev/null >>"$prefix/wineboot.log" 2>&1
  "$wine" reg add 'HKLM\Software\Wine\Drives' /v k: /d floppy /f </dev/null >>"$prefix/wineboot.log" 2>&1
fi
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$prefix/korvex-com6" /f </dev/null >>"$prefix/wineboot.log" 2>&1
ln -sfn /dev/null "$prefix/korvex-com6"
"$wineserver" -k 2>>"$prefix/wineserver.log" || true
"$wineserver" -w 2>>"$prefix/wineserver.log" || true
touch "$prefix/.korvex-ready"
