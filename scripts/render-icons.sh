#!/usr/bin/env bash
# Renders the hicolor PNG icons in res/icons/hicolor/ from the SVG drawings in
# res/icons/ (rsvg-convert, Debian package librsvg2-bin). The PNGs are kept in
# the repository so that a build needs no renderer; run this after changing a
# drawing. 16 pixels has a drawing of its own that keeps to the pixel grid.
set -euo pipefail
cd "$(dirname "$0")/../res/icons"

command -v rsvg-convert >/dev/null || { echo "render-icons.sh: needs rsvg-convert (apt-get install librsvg2-bin)" >&2; exit 1; }

for size in 16 22 24 32 48 64 128 256; do
  drawing=korvex-updater.svg
  [ "$size" -eq 16 ] && drawing=korvex-updater-small.svg
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$drawing" -o "hicolor/${size}x${size}/apps/korvex-updater.png"
done
echo "rendered: $(ls hicolor | tr '\n' ' ')"
