#!/usr/bin/env bash
# The native window under Wine after a failed load, as the user meets it:
# korvex-updater.exe in Wine's virtual desktop on a private Xvfb display,
# against the Linux simulators (the detector stops answering at block 12 of
# the first file), DOWNLOAD clicked; a picture of the failure box with its
# reason, then, the box closed, one of the window with its status line.
#   scripts/windows-failure-screenshot.sh WIN_BUILD LINUX_BUILD OUTPUT_DIR
# Writes OUTPUT_DIR/windows-failure-box.png and windows-failure-status-line.png.
# Not part of CI: the load's retries take most of a minute.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WIN_BUILD=$1
export DETECTOR_SIM=$2/tools/detector_sim/korvex-detector-sim
export SERVER_SIM=$2/tools/update_server_sim/korvex-update-server-sim
export PREFIX=${KORVEX_WINEPREFIX:-$WIN_BUILD/wine-prefix}
output=$(realpath -m "$3")
mkdir -p "$output"
. "$root/tests/wine/rig-common.sh"

start_display
start_server --size voice=60000 --size database=2500 --size radar=1500 --size firmware=3000
start detector "$DETECTOR_SIM" --model KorvexSolT --unit-size 2048 --silent-at block:12
ln -sfn "$first_line" "$PREFIX/korvex-com5"

start_window
click_download
# The load gives up after its retries (about 45 s under Wine).
for _ in $(seq 900); do xdotool search --name '^Updater$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
picture_window "$output/windows-failure-box.png"
xdotool key Return  # OK
sleep 1.5
picture_window "$output/windows-failure-status-line.png"
end_wine_programs
check "the window found the detector" grep -q "detector serial number 12345" "$work/support.log"
# The pictures count only if the load did fail where the detector went quiet.
check "the load failed at block 12" grep -q "block 12: no reply" "$work/support.log"
finish
echo "pictures: $output/windows-failure-box.png $output/windows-failure-status-line.png"
