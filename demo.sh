#!/usr/bin/env bash
# A whole update you can watch: builds the updater, starts the update server
# simulator and a virtual detector, and runs the console front end (or the
# window) against them until "Updating OK".
#
#   ./demo.sh                     serial detector, console front end
#   ./demo.sh --drive-detector    a detector that is a removable drive
#   ./demo.sh --bench             the service bench: three serial detectors, one of them
#                                 without a serial number, updated at once, and its report
#   ./demo.sh --window            the window instead of the console (needs a display):
#                                 once it says "Detector is connected.", press DOWNLOAD;
#                                 at "Updating OK" close it with EXIT
#   ./demo.sh --model "Korvex Quill" --serial none   a detector without a serial number
#                                 (with --window you type the number yourself)
# KORVEX_BUILD_DIR=DIR builds in DIR instead of build/. Whatever way the demo
# ends (done, failed or Ctrl-C), nothing it started is left running.
set -euo pipefail
cd "$(dirname "$0")"

link=serial
frontend=console
model=""
serial="12345"
detector_options=no
while [ $# -gt 0 ]; do
  case "$1" in
    --serial-detector) link=serial ;;
    --drive-detector) link=drive ;;
    --bench) link=bench ;;
    --window) frontend=window ;;
    --model) model="$2"; detector_options=yes; shift ;;
    --serial) serial="$2"; detector_options=yes; shift ;;
    -h|--help) sed -n '/^set -/q; 2,$p' "$0"; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ "$link" = bench ]; then
  if [ "$detector_options" = yes ]; then
    echo "demo.sh: --bench starts three detectors of its own; --model and --serial are for a single detector" >&2
    exit 2
  fi
  if [ "$frontend" = window ]; then
    echo "demo.sh: the service bench is a console front end; running it without the window" >&2
    frontend=console
  fi
fi
if [ "$frontend" = window ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo.sh: --window needs a display; running the console front end instead" >&2
  frontend=console
fi

build=${KORVEX_BUILD_DIR:-build}
scripts/install-deps.sh
echo "== building the updater and the simulators in $build"
. scripts/lib/build-progress.sh
targets=(korvex-updater-cli korvex-detector-sim korvex-update-server-sim)
[ "$frontend" = window ] && targets+=(korvex-updater)
build_with_progress "$build" "${targets[@]}"

. scripts/lib/processes.sh
begin_scratch demo
trap 'exit 130' INT
trap 'exit 143' TERM

# The server simulator must expect the access code and key this build sends;
# they stay in files only this user can read, never on a command line.
umask 077
setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
setting ServerAccessCode > "$work/ucode"
setting ConfigKey > "$work/key"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null

echo "== starting the update server simulator"
start server "$build/tools/update_server_sim/korvex-update-server-sim" \
  --ucode-file "$work/ucode" --key-file "$work/key" --cert "$work/server.crt" --cert-key "$work/server.key" \
  --log "$work/requests.log"
urls=$first_line
http_url=${urls%% *}
https_url=${urls##* }
echo "   $http_url (updates), $https_url (release date)"

args=(--update-server "$http_url" --config-server "${https_url/127.0.0.1/localhost}" --ca-file "$work/server.crt")
if [ "$link" = bench ]; then
  . scripts/demo-bench.sh
  echo "== finished with status $status"
  exit $status
fi
if [ "$link" = serial ]; then
  echo "== starting a virtual detector on a serial port (${model:-KorvexSolT}, serial number $serial)"
  start detector "$build/tools/detector_sim/korvex-detector-sim" --model "${model:-KorvexSolT}" --serial "$serial"
  port=$first_line
  echo "   $port"
  args+=(--port "$port")
else
  echo "== preparing a virtual detector that is a removable drive"
  . scripts/demo-drive.sh
fi
if [ "$serial" = none ] && [ "$frontend" = console ]; then
  args+=(--serial 54321)
  echo "== the detector has no serial number: the console gives it 54321 (--serial)"
elif [ "$serial" = none ]; then
  echo "== the detector has no serial number: when the window asks for one, type five digits"
  echo "   (for example 54321) into the Serial Number field and press Enter or INPUT, then DOWNLOAD"
fi

echo "== running the updater"
if [ "$frontend" = window ]; then
  echo "   the window waits for you: once it says \"Detector is connected.\", press DOWNLOAD;"
  echo "   at \"Updating OK\" close it with EXIT"
  "$build/app/gui/korvex-updater" "${args[@]}" --log "$work/support.log" &
else
  "$build/app/console/korvex-updater-cli" "${args[@]}" --wait 30 --log "$work/support.log" &
fi
updater=$!
pids+=("$updater")
[ "$link" = drive ] && plug_in
status=0
wait "$updater" || status=$?
if [ -s "$work/support.log" ]; then
  echo "== support log"
  cat "$work/support.log"
fi
echo "== finished with status $status"
exit $status
