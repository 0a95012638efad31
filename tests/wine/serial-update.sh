#!/usr/bin/env bash
# A whole serial update under Wine: the Linux detector simulator on a
# pseudo-terminal, mapped into the prefix as COM5, the Linux update server
# simulator, and korvex-updater-cli.exe --port COM5.
#   serial-update.sh update          a KorvexQuill updated block by block; the
#                                    release date over HTTPS with --ca-file
#   serial-update.sh serial-number   a detector with no serial number is given
#                                    one (--serial), then updated with it
#   serial-update.sh untrusted-config  the update, with a configuration server
#                                    whose certificate --ca-file's CA did not
#                                    sign: it must hear no request with the key
#   serial-update.sh mute-config     the update, with a configuration server that
#                                    takes connections and never answers: the run
#                                    still ends once the detector is updated
# Environment: see rig-common.sh.
. "$(dirname "$0")/rig-common.sh"
case_name=${1:?update, serial-number, untrusted-config or mute-config}

start_server --size voice=6000 --size database=2500 --size radar=1500 --size firmware=3000
mkdir -p "$work/store"
if [ "$case_name" != serial-number ]; then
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
elif [ "$case_name" = untrusted-config ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another CA" \
    -keyout "$work/other-ca.key" -out "$work/other-ca.crt" 2>/dev/null
  run_cli --port COM5 --update-server "$http_url" --config-server "$https_url" \
    --ca-file "$(winpath "$work/other-ca.crt")"
  stop "$detector_pid"
  stop "$server_pid"
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "\"Updating OK\" shown" grep -q "Updater: Updating OK" "$work/cli.out"
  check "no release date shown" bash -c "! grep -q 'Database release date' '$work/cli.out'"
  check "the support log says why the configuration request failed" \
    grep -q "api_config.php?key=\*\*\*: no reply, .*certificate" "$work/support.log"
  check "the configuration server heard no request for its endpoint" bash -c "! grep -q '^config ' '$work/requests.log'"
  check "nor any request other than the update's and a bare look at /" \
    bash -c "! grep -v '^update ' '$work/requests.log' | grep -qvx 'other method=HEAD status=404 target=/'"
elif [ "$case_name" = mute-config ]; then
  # Takes every connection and never says a word (bounded, for tidiness).
  start mute python3 -c '
import socket, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
s.settimeout(1)
held, end = [], time.time() + 200
while time.time() < end:
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass'
  mute_url="https://localhost:$first_line"
  # 60 s: far above a run that ends on its own, far below "never ends".
  run_cli_within 60 --port COM5 --update-server "$http_url" --config-server "$mute_url" \
    --ca-file "$(winpath "$work/server.crt")"
  stop "$detector_pid"
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "\"Updating OK\" shown" grep -q "Updater: Updating OK" "$work/cli.out"
  check "no release date shown" bash -c "! grep -q 'Database release date' '$work/cli.out'"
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
