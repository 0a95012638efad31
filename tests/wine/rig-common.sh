# Shared part of the Wine rigs (sourced): a scratch folder, the update server
# simulator with this build's access code and key and a certificate made for
# the run, the programs started and ended, and korvex-updater-cli.exe run
# under Wine in the prefix.
#   WIN_BUILD       the Windows build folder (its CMakeCache.txt has the settings)
#   DETECTOR_SIM    the Linux build's korvex-detector-sim
#   SERVER_SIM      the Linux build's korvex-update-server-sim
#   PREFIX          the Wine prefix (made by wine-prefix.sh)
#   KORVEX_CLI      the console program to run, when not the build's own (an
#                   installed copy, as Wine names it)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PREFIX="${KORVEX_WINEPREFIX:-$PREFIX}"
WIN_BUILD=$(realpath "$WIN_BUILD")
DETECTOR_SIM=$(realpath "$DETECTOR_SIM")
SERVER_SIM=$(realpath "$SERVER_SIM")
PREFIX=$(realpath -m "$PREFIX")
mkdir -p "$(dirname "$PREFIX")"
(flock 9; "$here/wine-prefix.sh" "$PREFIX" 9>&-) 9>"$PREFIX.lock"
CLI="${KORVEX_CLI:-$WIN_BUILD/app/console/korvex-updater-cli.exe}"
work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-wine.XXXXXX")
pids=()
failures=0

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Ends a program started with start (SIGTERM: the simulators write what they hold).
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

setting() { sed -n "s/^$1:STRING=//p" "$WIN_BUILD/CMakeCache.txt"; }

# Starts a program in the background; its pid in $started, its first line of
# output (the simulators print where they serve) in $first_line.
start() {
  local name=$1; shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  started=$!
  pids+=("$started")
  for _ in $(seq 200); do
    if [ -s "$work/$name.out" ]; then
      first_line=$(head -n1 "$work/$name.out")
      return 0
    fi
    sleep 0.05
  done
  echo "$name did not start:" >&2
  cat "$work/$name.err" >&2
  return 1
}

# The update server simulator, over HTTP and HTTPS (certificate for localhost).
start_server() {
  (umask 077; setting ServerAccessCode >"$work/ucode"; setting ConfigKey >"$work/key")
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$work/server.key" -out "$work/server.crt" 2>/dev/null
  start server "$SERVER_SIM" --ucode-file "$work/ucode" --key-file "$work/key" \
    --cert "$work/server.crt" --cert-key "$work/server.key" --log "$work/requests.log" "$@"
  server_pid=$started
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
