# shellcheck shell=bash
# Shared part of the Wine rigs (sourced): a scratch folder, the update server
# simulator with this build's access code and key and a certificate made for
# the run, the programs started and ended (scripts/lib/processes.sh),
# korvex-updater-cli.exe run under Wine in the prefix, and the native window
# on a private display.
#   WIN_BUILD       the Windows build folder (its CMakeCache.txt has the settings)
#   DETECTOR_SIM    the Linux build's korvex-detector-sim
#   SERVER_SIM      the Linux build's korvex-update-server-sim
#   PREFIX          the Wine prefix (made by wine-prefix.sh)
#   KORVEX_CLI      the console program to run, when not the build's own (an
#                   installed copy, as Wine names it)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/lib/processes.sh"
PREFIX="${KORVEX_WINEPREFIX:-$PREFIX}"
WIN_BUILD=$(realpath "$WIN_BUILD")
DETECTOR_SIM=$(realpath "$DETECTOR_SIM")
SERVER_SIM=$(realpath "$SERVER_SIM")
PREFIX=$(realpath -m "$PREFIX")
mkdir -p "$(dirname "$PREFIX")"
(flock 9; "$here/wine-prefix.sh" "$PREFIX" 9>&-) 9>"$PREFIX.lock"
CLI="${KORVEX_CLI:-$WIN_BUILD/app/console/korvex-updater-cli.exe}"
begin_scratch wine
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

setting() { sed -n "s/^$1:STRING=//p" "$WIN_BUILD/CMakeCache.txt"; }

# The update server simulator, over HTTP and HTTPS (certificate for localhost).
start_server() {
  (umask 077; setting ServerAccessCode >"$work/ucode"; setting ConfigKey >"$work/key")
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
  start server "$SERVER_SIM" --ucode-file "$work/ucode" --key-file "$work/key" \
    --cert "$work/server.crt" --cert-key "$work/server.key" --log "$work/requests.log" "$@"
  # The rigs that source this use them.
  # shellcheck disable=SC2034
  server_pid=$started
  # shellcheck disable=SC2034
  http_url=${first_line%% *}
  # WinHTTP checks the name, and an IP address fails it even with an IP subjectAltName.
  https_url=${first_line##* }
  https_url=${https_url/127.0.0.1/localhost}
}

# A Unix path as the Windows programs see it (Wine's Z: is the root).
winpath() { echo "Z:$1"; }

# Runs korvex-updater-cli.exe under Wine in the scratch folder (the
# serial-number file is written in the current folder); output in $work/cli.out,
# status in $cli_status and in $work/cli.status (for a run in the background).
# Bounded (150 s, or the given bound): a hang fails the test instead of stalling it.
run_cli() { run_cli_within 150 "$@"; }
run_cli_within() {  # run_cli_within SECONDS ARGS...
  local bound=$1; shift
  cli_status=0
  (cd "$work" && timeout "$bound" "$here/wine-run.sh" "$PREFIX" "$CLI" --wait 40 --log "$(winpath "$work/support.log")" "$@" \
    >"$work/cli.out" 2>&1) || cli_status=$?
  echo "$cli_status" >"$work/cli.status"
}

# The native window, korvex-updater.exe, in Wine's virtual desktop on a
# private display (start_display first), against the server simulator and the
# detector mapped as COM5; its support log in $work/support.log.
start_window() {
  "$here/wine-run.sh" "$PREFIX" explorer /desktop=korvex,760x520 "$WIN_BUILD/app/win32/korvex-updater.exe" \
    --port COM5 --update-server "$http_url" --config-server "$https_url" --ca-file "$(winpath "$work/server.crt")" \
    --log "$(winpath "$work/support.log")" >"$work/window.out" 2>&1 &
  pids+=("$!")
}

# Clicks the window's DOWNLOAD once the window has found the detector.
click_download() {
  for _ in $(seq 300); do grep -q "detector serial number" "$work/support.log" 2>/dev/null && break; sleep 0.1; done
  sleep 1
  xdotool mousemove 616 259 click 1  # DOWNLOAD, at its place in template 102
}

# picture_window FILE.png: the window as the screen shows it (the desktop's top left).
picture_window() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop 707x441+0+0 +repage "$1"
}

# Ends every Wine program of the prefix.
end_wine_programs() {
  WINEPREFIX="$PREFIX" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
}

show_logs() {
  echo "--- korvex-updater-cli.exe output"
  cat "$work/cli.out" 2>/dev/null || true
  echo "--- support log"
  cat "$work/support.log" 2>/dev/null || true
  for f in "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 20 "$f"; }
  done
  return 0
}

finish() {
  if [ "$failures" -ne 0 ]; then
    show_logs
    echo "0 passed, $failures failed"
    exit 1
  fi
  echo "all checks passed"
}
