#!/usr/bin/env bash
# A whole serial update under Wine: the Linux detector simulator on a
# pseudo-terminal, mapped into the prefix as COM5, the Linux update server
# simulator, and korvex-updater-cli.exe --port COM5.
#   serial-update.sh update          a KorvexQuill updated block by block; the
#                                    release date over HTTPS with --ca-file
#   serial-update.sh serial-number   a detector with no serial number is given
#                                    one (--serial), then updated with it
# Environment: see rig-common.sh.
. "$(dirname "$0")/rig-common.sh"
case_name=${1:?update or serial-number}

start_server --size voice=6000 --size database=2500 --size radar=1500 --size firmware=3000
mkdir -p "$work/store"
if [ "$case_name" = update ]; then
  start detector "$DETECTOR_SIM" --model "Korvex Quill" --store "$work/store" --unit-size 2048 \
    --image-unit-size 1024 --image-unit-count 8
else
  start detector "$DETECTOR_SIM" --model KorvexSolT --serial none --store "$work/store" --unit-size 2048 \
    --image-unit-size 1024 --image-unit-count 8
fi
detector_pid=$started
ln -sfn "$first_line" "$PREFIX/korvex-com5"
echo "detector on $first_line as COM5; server $http_url $https_url"

if [ "$case_name" = update ]; then
  run_cli --port COM5 --update-server "$http_url" --config-server "$https_url" --ca-file "$(winpath "$work/server.crt")"
  stop "$detector_pid"
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "\"Updating OK\" shown" grep -q "Updater: Updating OK" "$work/cli.out"
  check "release date over HTTPS with the given CA" grep -q "Database release date : 2026-11-30" "$work/cli.out"
  check "every block of voice, database and firmware loaded as served" \
    python3 "$here/check_loads.py" serial "$work/store" "$http_url" "$work/ucode" Q12345 2048 8192 voi:s 1:s efm:d
  check "the replies were read by the loading worker, the reader asleep" \
    grep -q "replies are read by the loading worker" "$work/support.log"
else
  run_cli --port COM5 --serial 54321 --update-server "$http_url" --config-server "$https_url"
  stop "$detector_pid"
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "asked for the serial number" grep -q "Please input serial number" "$work/cli.out"
  check "serial number loaded" grep -q "Updater: Serial number 54321 is loaded" "$work/cli.out"
  check "\"Updating OK\" shown" grep -q "Updater: Updating OK" "$work/cli.out"
  check "the serial-number file is gone once loaded" test ! -e "$work/SN_update.sn"
  check "every request asked with the new number" \
    bash -c "grep -c 'sn=T54321 ' '$work/requests.log' | grep -qx 4 && ! grep '/api/get.php' '$work/requests.log' | grep -qv 'sn=T54321 '"
  check "the serial-number load carried 0054321" bash -c "head -c 7 '$work'/store/01-* | grep -qx 0054321"
  check "then every file loaded as served" \
    python3 "$here/check_loads.py" serial "$work/store" "$http_url" "$work/ucode" T54321 2048 8192 \
    sn:skip vce:s 1:s rd:s rom:d
fi
finish
