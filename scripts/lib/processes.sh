# shellcheck shell=bash
# Sourced. Programs that a demo or a rig starts in the background and ends
# when it ends: every pid goes into the array pids, which stop_started ends.
# Their output goes into the scratch folder $work.

# begin_scratch NAME: a scratch folder $work (korvex-NAME.XXXXXX in $TMPDIR)
# that goes, with every program started, when the shell exits.
begin_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-$1.XXXXXX")
  pids=()
  trap end_scratch EXIT
}
end_scratch() {
  stop_started
  rm -rf "$work"
}

# start NAME COMMAND...: runs COMMAND in the background, its output in
# $work/NAME.out and NAME.err, its pid in $started; waits up to 10 s for its
# first line (the simulators print where they serve), kept in $first_line.
# Called in the caller's shell, never in $(...): the clean-up must see every
# pid, and a subshell's additions to pids are lost with it.
start() {
  local name=$1; shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  started=$!
  pids+=("$started")
  for _ in $(seq 200); do
    if [ -s "$work/$name.out" ]; then
      # shellcheck disable=SC2034 # for the caller
      first_line=$(head -n1 "$work/$name.out")
      return 0
    fi
    sleep 0.05
  done
  echo "$(basename "$0"): $name did not start:" >&2
  cat "$work/$name.err" >&2
  return 1
}

# stop PID: ends one program (SIGTERM: the simulators write what they hold).
stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# Ends every program started, all signalled before any is waited for.
stop_started() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# start_display: a private Xvfb display (1024x768, no TCP), its number chosen
# by the server and written into $work/display; DISPLAY is set to it for what
# runs next. Fails when the server has not said its number within 10 s.
start_display() {
  Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp 8>"$work/display" >/dev/null 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$(basename "$0"): Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
}
