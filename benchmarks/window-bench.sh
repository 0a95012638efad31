#!/usr/bin/env bash
# The window's figures under Xvfb, measured, never asserted: the time from the
# start of korvex-updater to its window on the screen, with a configuration
# server that answers and with one that accepts and never answers; and the
# window's idle cost with no detector attached. Each figure is the median of
# RUNS runs.
#   benchmarks/window-bench.sh [BUILD_DIR] [RUNS] [IDLE_SECONDS]    (build 3 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
idle=${3:-20}
updater=$build/app/gui/korvex-updater
server_sim=$build/tools/update_server_sim/korvex-update-server-sim
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "window-bench needs $tool" >&2; exit 2; }
done
[ -x "$updater" ] && [ -x "$server_sim" ] || { echo "build $build first (cmake --build $build)" >&2; exit 2; }

. scripts/lib/processes.sh
begin_scratch window-bench
# A display of our own.
start_display

# A configuration server that answers (the update server simulator) ...
start server "$server_sim" --ucode x --key x
answering=${first_line%% *}
# ... and one that accepts and never answers.
start mute python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
'
mute="http://127.0.0.1:$first_line"

now_ms() { date +%s%3N; }

# Milliseconds from the start of the updater to its window mapped on the screen.
first_paint() {
  local config=$1 t0 t1 pid status
  t0=$(now_ms)
  "$updater" --port /dev/null-no-detector --update-server "$answering" --config-server "$config" >/dev/null 2>"$work/updater.err" &
  pid=$!
  while ! xdotool search --onlyvisible --name "Korvex universal updater" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || {
      wait "$pid" && status=0 || status=$?
      echo "the updater ended (status $status) before its window showed:" >&2
      cat "$work/updater.err" >&2
      return 1
    }
    sleep 0.005
  done
  t1=$(now_ms)
  echo "$pid $((t1 - t0))"
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/paint-answering"
: >"$work/paint-mute"
: >"$work/idle"
for _ in $(seq "$runs"); do
  read -r pid ms < <(first_paint "$answering")
  echo "$ms" >>"$work/paint-answering"
  kill "$pid"; wait "$pid" 2>/dev/null || true

  read -r pid ms < <(first_paint "$mute")
  echo "$ms" >>"$work/paint-mute"
  # The idle cost, once the start is over: no detector, the polls running.
  sleep 2
  c0=$(cpu_ticks "$pid")
  sleep "$idle"
  c1=$(cpu_ticks "$pid")
  awk -v c="$((c1 - c0))" -v hz="$(getconf CLK_TCK)" -v s="$idle" 'BEGIN { printf "%.3f\n", 100 * c / hz / s }' >>"$work/idle"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done

echo "window on screen, configuration server answering: $(median <"$work/paint-answering") ms (median of $runs: $(paste -sd' ' "$work/paint-answering"))"
echo "window on screen, configuration server never answering: $(median <"$work/paint-mute") ms (median of $runs: $(paste -sd' ' "$work/paint-mute"))"
echo "idle window, no detector, ${idle} s: $(median <"$work/idle")% of one core (median of $runs: $(paste -sd' ' "$work/idle"))"
