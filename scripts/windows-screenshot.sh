#!/usr/bin/env bash
# The native window under Wine, mid-transfer, as docs/windows-window.png:
# korvex-updater.exe in Wine's virtual desktop on a private Xvfb display,
# against the Linux simulators (a serial detector slowed down a little so that
# the transfer can be caught), DOWNLOAD clicked, the picture taken while the
# voice file is being loaded.
#   scripts/windows-screenshot.sh WIN_BUILD LINUX_BUILD [OUTPUT.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WIN_BUILD=$1
export DETECTOR_SIM=$2/tools/detector_sim/korvex-detector-sim
export SERVER_SIM=$2/tools/update_server_sim/korvex-update-server-sim
export PREFIX=${KORVEX_WINEPREFIX:-$WIN_BUILD/wine-prefix}
output=${3:-$root/docs/windows-window.png}
. "$root/tests/wine/rig-common.sh"

start_display
start_server --size voice=60000 --size database=2500 --size radar=1500 --size firmware=3000
start detector "$DETECTOR_SIM" --model KorvexSolT --reply-delay 15 --unit-size 2048
ln -sfn "$first_line" "$PREFIX/korvex-com5"

start_window
click_download
for _ in $(seq 300); do grep -q "download finished" "$work/support.log" 2>/dev/null && break; sleep 0.1; done
sleep 4
picture_window "$output"
end_wine_programs
# The picture counts only if the window did its part: found the detector and loaded into it.
check "the window found the detector" grep -q "detector serial number 12345" "$work/support.log"
check "the window downloaded the files" grep -q "download finished" "$work/support.log"
finish
echo "window picture: $output"
