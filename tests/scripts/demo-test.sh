#!/usr/bin/env bash
# ./demo.sh --bench as a person or CI runs it, on an existing build
# (KORVEX_BUILD_DIR, build/ by default): three detectors updated, one given a
# number from the pool, the report's lines and the summary shown, status 0;
# interrupted (SIGINT), terminated (SIGTERM) or stopped at its time limit, it
# says so and ends with a failure status. However it ends, nothing it started
# is left running (no process of its session) and its temporary folder is
# gone. Options that the bench does not take are refused.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../../demo.sh
export KORVEX_BUILD_DIR=${KORVEX_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}
. "$here/checks.sh"

# run_demo NAME [SIGNAL-AFTER-TEXT] -- ARG...: runs the demo in a session of
# its own (its pid is the session's id), with its temporary folders in
# $work/NAME-tmp; with SIGNAL and TEXT, sends SIGNAL to the demo once TEXT is
# in its output. Sets $out and $status.
run_demo() {
  local name=$1 signal=$2 text=$3; shift 3
  mkdir -p "$work/$name-tmp"
  # A job started with & has SIGINT ignored, which a shell cannot undo: the
  # demo gets it back as it has it from a terminal.
  TMPDIR=$work/$name-tmp setsid env --default-signal=INT "$demo" "$@" > "$work/$name.out" 2>&1 < /dev/null &
  local sid=$!
  if [ -n "$signal" ]; then
    for _ in $(seq 1200); do grep -qF -- "$text" "$work/$name.out" && break; sleep 0.05; done
    grep -qF -- "$text" "$work/$name.out" || fail "$name: never printed \"$text\""
    kill "-$signal" "$sid"
  fi
  status=0
  wait "$sid" || status=$?
  out=$(cat "$work/$name.out")
  # The demo's clean-up waits for what it started: nothing of its session remains.
  if pgrep -s "$sid" >/dev/null; then
    fail "$name: left running: $(pgrep -a -s "$sid")"
    pgrep -s "$sid" | xargs -r kill || true
  fi
  [ -z "$(ls -A "$work/$name-tmp")" ] || fail "$name: left behind: $(ls -A "$work/$name-tmp")"
}

# To the end.
run_demo whole "" "" --bench
[ "$status" -eq 0 ] || fail "whole: ended with status $status: $out"
summary="Bench: 3 detectors finished: 3 updated, 0 failed, 1 given a serial number (499 left in 20001-20500)"
grep -qxF "$summary" <<< "$out" || fail "whole: no summary \"$summary\": $out"
# The report's lines as the spreadsheet line gives them: each detector once, ok.
rows=$(grep -E '^"[^"]*","[^"]*","serial","' <<< "$out" | cut -d, -f5-9 | sort)
expected='"KorvexQuill","20001",true,"ok",0
"KorvexQuill","22222",false,"ok",0
"KorvexSolT","11111",false,"ok",0'
[ "$rows" = "$expected" ] || fail "whole: the report's lines are not the three detectors updated: $rows"
grep -qE '^   /dev/[^ ]+ KorvexQuill 20001: serial number 1031 bytes sha256 [0-9a-f]{12}\.\.\., voice' <<< "$out" ||
  fail "whole: the files of the numbered detector are not listed: $out"
grep -qx "== finished with status 0" <<< "$out" || fail "whole: no final status line: $out"

# Interrupted (Ctrl-C) or terminated while the detectors load: the bench is
# stopped and says so, the demo ends with the signal's status.
while read -r signal expected; do
  run_demo "$signal" "$signal" "loading: " --bench
  [ "$status" -eq "$expected" ] || fail "$signal: ended with status $status, not $expected: $out"
  grep -qE '^Bench: .*; (interrupted|terminated)$' <<< "$out" || fail "$signal: the bench's summary does not say so: $out"
done <<SIGNALS
INT 130
TERM 143
SIGNALS

# At its time limit the demo stops the bench and says so.
KORVEX_DEMO_BENCH_LIMIT=1 run_demo limit "" "" --bench
[ "$status" -ne 0 ] || fail "limit: ended with status 0: $out"
grep -qF "demo.sh: the bench has not ended after 1 s; stopping it" <<< "$out" || fail "limit: not said: $out"
grep -qE '^Bench: .*; terminated$' <<< "$out" || fail "limit: the bench's summary does not say it was stopped: $out"

# A single detector's options are refused with the bench, before anything starts.
for option in "--model KorvexSolT" "--serial none"; do
  run_demo refused "" "" --bench $option
  [ "$status" -eq 2 ] || fail "--bench $option: ended with status $status"
  grep -qF "demo.sh: --bench starts three detectors of its own" <<< "$out" || fail "--bench $option: not said: $out"
done

# The window waits for its user: the demo's help says to press DOWNLOAD.
run_demo help "" "" --help
[ "$status" -eq 0 ] || fail "--help: ended with status $status"
grep -qF "press DOWNLOAD" <<< "$out" || fail "--help: the window's demo does not say to press DOWNLOAD: $out"

finish demo
