#!/usr/bin/env bash
# Makes a Wine prefix for the Windows programs and their tests (idempotent):
#   wine-prefix.sh PREFIX
# Wine's own fonts are copied in, or the dialog's text falls back to another
# face and is clipped. The prefix is marked ready only once it is complete.
set -euo pipefail
prefix="$1"
[ -f "$prefix/.korvex-ready" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
mkdir -p "$prefix"
"$wine" wineboot -i </dev/null >"$prefix/wineboot.log" 2>&1
"$wineserver" -w 2>>"$prefix/wineserver.log" || true
mkdir -p "$prefix/drive_c/windows/Fonts"
cp -n /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
touch "$prefix/.korvex-ready"
