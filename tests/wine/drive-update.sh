#!/usr/bin/env bash
# A whole drive update under Wine: the prefix's K: is a removable drive whose
# root is a folder and whose raw volume \\.\K: is a FAT image; the Linux
# detector simulator's drive mode watches the image and loads test.msc from
# the folder when the load command appears in sector 0.
#   drive-update.sh given        korvex-updater-cli.exe --drive K:\=\\.\K:
#   drive-update.sh discovered   no --drive: the drive letters are searched
# The detector is plugged in (its marker written to sector 1) once the updater
# runs: one attached before the start is only used once reconnected.
# Environment: see rig-common.sh.
. "$(dirname "$0")/rig-common.sh"
case_name=${1:?given or discovered}

start_server --size voice=6000 --size database=2500 --size radar=1500 --size firmware=3000
mkdir -p "$work/root" "$work/record"
mkfs.vfat -C -R 4 -n K-ST0012345 "$work/drive.img" 2048 >/dev/null
start detector "$DETECTOR_SIM" --drive "$work/root=$work/drive.img" --load-marker "$(setting LoadCommandMarker)" \
  --record "$work/record"
detector_pid=$started
ln -sfn "$work/root" "$PREFIX/korvex-drive-root"
ln -sfn "$work/drive.img" "$PREFIX/korvex-drive-volume"

args=(--update-server "$http_url" --config-server "$https_url" --ca-file "$(winpath "$work/server.crt")" --verbose)
[ "$case_name" = given ] && args+=(--drive 'K:\=\\.\K:')
run_cli "${args[@]}" &
cli_pid=$!
pids+=("$cli_pid")
# Plugged in once the start-up scan is over (the release-date request follows it).
for _ in $(seq 300); do
  grep -q api_config "$work/requests.log" 2>/dev/null && break
  sleep 0.1
done
sleep 1
printf 'BRMSC\0' | dd of="$work/drive.img" bs=1 seek=512 conv=notrunc status=none
wait "$cli_pid" || true
cli_status=$(cat "$work/cli.status" 2>/dev/null || echo none)
stop "$detector_pid"

check "exit status 0 (got $cli_status)" test "$cli_status" = 0
check "\"Updating OK\" shown" grep -q "Updater: Updating OK" "$work/cli.out"
check "drive found as K:" grep -q 'K:' "$work/support.log"
check "model and serial number from the volume label" grep -q "identified KorvexSolT on drive K:.*serial number 12345" "$work/support.log"
check "every file written as test.msc and loaded by the detector" \
  python3 "$here/check_loads.py" drive "$work/record" "$http_url" "$work/ucode" T12345 vce 1 rd rom
finish
