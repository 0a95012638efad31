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

exec 8> "$work/display"
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

start_server --size voice=60000 --size database=2500 --size radar=1500 --size firmware=3000
start detector "$DETECTOR_SIM" --model KorvexSolT --unit-size 2048 --silent-at block:12
ln -sfn "$first_line" "$PREFIX/korvex-com5"

"$here/wine-run.sh" "$PREFIX" explorer /desktop=korvex,760x520 "$WIN_BUILD/app/win32/korvex-updater.exe" \
  --port COM5 --update-server "$http_url" --config-server "$https_url" --ca-file "$(winpath "$work/server.crt")" \
  --log "$(winpath "$work/support.log")" >"$work/window.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q "detector serial number" "$work/support.log" 2>/dev/null && break; sleep 0.1; done
sleep 1
xdotool mousemove 616 259 click 1  # DOWNLOAD, at its place in template 102
# The load gives up after its retries (about 45 s under Wine).
for _ in $(seq 900); do xdotool search --name '^Updater$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
import -window root "$work/box.png"
convert "$work/box.png" -crop 707x441+0+0 +repage "$output/windows-failure-box.png"
xdotool key Return  # OK
sleep 1.5
import -window root "$work/after.png"
convert "$work/after.png" -crop 707x441+0+0 +repage "$output/windows-failure-status-line.png"
WINEPREFIX="$PREFIX" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
check "the window found the detector" grep -q "detector serial number 12345" "$work/support.log"
# The pictures count only if the load did fail where the detector went quiet.
check "the load failed at block 12" grep -q "block 12: no reply" "$work/support.log"
finish
echo "pictures: $output/windows-failure-box.png $output/windows-failure-status-line.png"
