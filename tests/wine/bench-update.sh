#!/usr/bin/env bash
# The service bench under Wine: two Linux detector simulators on pseudo-terminals,
# mapped into the prefix as COM5 and COM6, the Linux update server simulator,
# and korvex-updater-cli.exe --bench --port COM5 --port COM6 --count 2, whose
# units are child runs of the same program (one per detector, each in a folder
# of its own, its lines read through pipes).
#   bench-update.sh two        one detector with a serial number and one without,
#                              which is given the pool's first; both updated
#   bench-update.sh stopped    Ctrl-C to the bench (no --count) while COM6 is
#                              updated and COM5, a slow detector, is still loading:
#                              the bench asks COM5's unit to stop, which ends as a
#                              terminated run and says so in the report
#   bench-update.sh drive      --drive K:\=\\.\K: and --count 1: the drive's raw
#                              volume appears once the bench watches (an image
#                              behind \\.\K:), and the drive is updated
#   bench-update.sh shared     the record on a PostgreSQL server on loopback (its
#                              password in a password file only): COM6, without a
#                              number, is given the pool's first; a connection
#                              that asks for TLS, which this build has not, is
#                              refused in words
# Environment: see rig-common.sh.
. "$(dirname "$0")/rig-common.sh"
case_name=${1:?two, stopped, drive or shared}

start_server --size voice=6000 --size database=2500 --size radar=1500 --size firmware=3000
report="$work/bench.jsonl"
# One report row, its fields joined by '|'.
row() {  # row DEVICE
  jq -r --arg d "$1" 'select(.device == $d) | [.link, .model, .serial, (.serial_given|tostring), .result,
    (.status|tostring), (.files|map(.kind)|join(","))] | join("|")' "$report"
}

if [ "$case_name" = shared ]; then
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
  if [ ! -x "$pg_bin/initdb" ]; then
    echo "skipped: no PostgreSQL server programs (Debian's postgresql) to run the shared record on"
    exit 0
  fi
  # The server runs as an unprivileged user (nobody, when the tests run as root).
  pg_dir=$(mktemp -d /tmp/korvex-wine-pg.XXXXXX)
  as_server=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$pg_dir"
    as_server=(runuser -u nobody --)
  fi
  stop_pg() { "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$pg_dir"; }
  trap 'stop_pg; end_scratch' EXIT
  password=$(openssl rand -hex 16)
  echo "$password" >"$pg_dir/pw"
  chmod 644 "$pg_dir/pw"
  pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${as_server[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U bench --pwfile="$pg_dir/pw" --auth-local=trust \
    --auth-host=scram-sha-256 >"$work/initdb.out" 2>&1 || { cat "$work/initdb.out" >&2; exit 1; }
  rm -f "$pg_dir/pw"
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -w -t 60 -l "$pg_dir/log" \
    -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $pg_dir" start >/dev/null || { cat "$pg_dir/log" >&2; exit 1; }
  "${as_server[@]}" "$pg_bin/createdb" -h "$pg_dir" -p "$pg_port" -U bench bench
  (umask 077; echo "127.0.0.1:$pg_port:bench:bench:$password" >"$work/pgpass")
  export PGPASSFILE
  PGPASSFILE=$(winpath "$work/pgpass")
  start detector6 "$DETECTOR_SIM" --model KorvexSolT --serial none --store "$work/store6"
  ln -sfn "$first_line" "$PREFIX/korvex-com6"
  shared="host=127.0.0.1 port=$pg_port dbname=bench user=bench"
  run_cli --bench --port COM6 --count 1 --serials 20001-20003 --record "$shared" --report "$(winpath "$report")" \
    --update-server "$http_url" --config-server "https://localhost:9"
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "COM6's row: given 20001" \
    test "$(row COM6)" = "serial|KorvexSolT|20001|true|ok|0|serial number,voice,database,radar firmware,firmware"
  check "the password is in no output" bash -c "! grep -q '$password' '$work/cli.out' '$work/support.log'"
  check "the database holds 20001 as confirmed" \
    test "$("${as_server[@]}" "$pg_bin/psql" -h "$pg_dir" -p "$pg_port" -U bench -At -c \
      "SELECT state FROM serials WHERE serial = 20001" bench)" = confirmed
  run_cli --bench --port COM6 --count 1 --record "$shared sslmode=require" \
    --update-server "$http_url" --config-server "https://localhost:9"
  check "a connection that needs TLS is refused as a bad command line (got $cli_status)" test "$cli_status" -eq 2
  check "... in words" grep -q "sslmode" "$work/cli.out"
  finish
  exit
fi

if [ "$case_name" = drive ]; then
  mkdir -p "$work/root" "$work/record"
  mkfs.vfat -C -R 4 -n K-ST0012345 "$work/drive.img" 2048 >/dev/null
  printf 'BRMSC\0' | dd of="$work/drive.img" bs=1 seek=512 conv=notrunc status=none
  start detector "$DETECTOR_SIM" --drive "$work/root=$work/drive.img" --load-marker "$(setting LoadCommandMarker)" \
    --record "$work/record"
  ln -sfn "$work/root" "$PREFIX/korvex-drive-root"
  ln -sfn "$work/not-plugged-in.img" "$PREFIX/korvex-drive-volume"  # no volume behind \\.\K: yet
  run_cli_within 90 --bench --drive 'K:\=\\.\K:' --count 1 --report "$(winpath "$report")" \
    --record "$(winpath "$work/record.sqlite")" \
    --update-server "$http_url" --config-server "https://localhost:9" &
  cli_pid=$!
  pids+=("$cli_pid")
  for _ in $(seq 300); do
    grep -q "Bench: watching" "$work/cli.out" 2>/dev/null && break
    sleep 0.1
  done
  sleep 1.5  # a few of the bench's looks with no drive there
  ln -sfn "$work/drive.img" "$PREFIX/korvex-drive-volume"
  wait "$cli_pid" || true
  cli_status=$(cat "$work/cli.status" 2>/dev/null || echo none)
  check "exit status 0 (got $cli_status)" test "$cli_status" = 0
  check "the summary: one updated" grep -q "Bench: 1 detector finished: 1 updated, 0 failed" "$work/cli.out"
  check "the drive's row" test "$(row 'K:\=\\.\K:')" = "drive|KorvexSolT|12345|false|ok|0|voice,database,radar firmware,firmware"
  check "every file written as test.msc and loaded by the detector" \
    python3 "$here/check_loads.py" drive "$work/record" "$http_url" "$work/ucode" T12345 vce 1 rd rom
  ln -sfn "$PREFIX/korvex-empty" "$PREFIX/korvex-drive-root"
  ln -sfn /dev/null "$PREFIX/korvex-drive-volume"
  grep "^Bench:" "$work/cli.out" || true
  finish
  exit
fi

mkdir -p "$work/store5" "$work/store6"
sim_args=(--model KorvexSolT --unit-size 2048 --image-unit-size 1024 --image-unit-count 8)
if [ "$case_name" = two ]; then
  start detector5 "$DETECTOR_SIM" "${sim_args[@]}" --serial 11111 --store "$work/store5"
else
  # Slow: its update takes far longer than COM6's.
  start detector5 "$DETECTOR_SIM" "${sim_args[@]}" --serial 11111 --store "$work/store5" --reply-delay 600
fi
ln -sfn "$first_line" "$PREFIX/korvex-com5"
start detector6 "$DETECTOR_SIM" "${sim_args[@]}" --serial none --store "$work/store6"
ln -sfn "$first_line" "$PREFIX/korvex-com6"
echo "detectors as COM5 and COM6; server $http_url"

# Each case's own record (SQLite, in the case's folder).
bench_args=(--bench --port COM5 --port COM6 --serials 20001-20003 --report "$(winpath "$report")"
  --record "$(winpath "$work/record.sqlite")"
  --update-server "$http_url" --config-server "https://localhost:9")
# The benches' folders for their units, in the prefix's temporary folder.
bench_folders() { ls -d "$PREFIX"/drive_c/users/*/Temp/korvex-bench-* 2>/dev/null | sort || true; }

if [ "$case_name" = two ]; then
  folders_before=$(bench_folders)
  run_cli "${bench_args[@]}" --count 2
  check "exit status 0 (got $cli_status)" test "$cli_status" -eq 0
  check "the summary: both updated, one given a number" \
    grep -q "Bench: 2 detectors finished: 2 updated, 0 failed, 1 given a serial number (2 left in 20001-20003)" \
    "$work/cli.out"
  check "a report line per detector" test "$(jq -s length "$report")" -eq 2
  check "COM5's row" test "$(row COM5)" = "serial|KorvexSolT|11111|false|ok|0|voice,database,radar firmware,firmware"
  check "COM6's row: given 20001" \
    test "$(row COM6)" = "serial|KorvexSolT|20001|true|ok|0|serial number,voice,database,radar firmware,firmware"
  check "COM5 loaded every file as served" \
    python3 "$here/check_loads.py" serial "$work/store5" "$http_url" "$work/ucode" T11111 2048 8192 \
    vce:s 1:s rd:s rom:d
  check "COM6 got its number, then every file as served for it" \
    python3 "$here/check_loads.py" serial "$work/store6" "$http_url" "$work/ucode" T20001 2048 8192 \
    sn:skip vce:s 1:s rd:s rom:d
  check "COM6's serial-number load carried 0020001" bash -c "head -c 7 '$work'/store6/01-* | grep -qx 0020001"
  check "the units' folders are gone" test "$(bench_folders)" = "$folders_before"
  run_cli --history 20001 --record "$(winpath "$work/record.sqlite")"
  check "the record holds 20001 as confirmed" grep -q "^20001: confirmed" "$work/cli.out"
  check "the record holds COM6's run" grep -q "COM6  KorvexSolT  serial 20001 (given)  Updating OK" "$work/cli.out"
else
  (cd "$work" && exec timeout 150 "$here/wine-run.sh" "$PREFIX" "$CLI" --log "$(winpath "$work/support.log")" \
    "${bench_args[@]}" >"$work/cli.out" 2>&1) &
  bench_pid=$!
  pids+=("$bench_pid")
  for _ in $(seq 1200); do
    [ -s "$report" ] && [ -n "$(row COM6)" ] && break
    sleep 0.1
  done
  check "COM6 finished first" test -n "$(row COM6)"
  check "COM5 was still loading" bash -c "! jq -e 'select(.device == \"COM5\")' '$report' >/dev/null"
  # timeout runs the bench's wine process: Wine hands SIGINT to it as Ctrl-C.
  kill -INT "$(pgrep -P "$bench_pid" | head -n1)"
  cli_status=0
  wait "$bench_pid" || cli_status=$?
  check "exit status 1: a detector was not updated (got $cli_status)" test "$cli_status" -eq 1
  check "the summary says it was interrupted" \
    grep -q "Bench: 2 detectors finished: 1 updated, 1 failed, 1 given a serial number (2 left in 20001-20003); interrupted" \
    "$work/cli.out"
  check "COM6's row" \
    test "$(row COM6)" = "serial|KorvexSolT|20001|true|ok|0|serial number,voice,database,radar firmware,firmware"
  check "COM5's unit ended by itself as a terminated run (status 143)" \
    bash -c "jq -r 'select(.device == \"COM5\") | [.result, (.status|tostring)] | join(\"|\")' '$report' | grep -qx 'failed|143'"
  check "and says so" bash -c "jq -r 'select(.device == \"COM5\") | .reason' '$report' | grep -q '^terminated'"
fi
grep "^Bench:" "$work/cli.out" || true
finish
