# shellcheck shell=bash disable=SC2154 # work and build are demo.sh's
# Part of demo.sh (sourced): the service bench. Three virtual detectors on
# serial ports, one of them without a serial number, all updated at once by
# korvex-updater-cli --bench; numbers for detectors without one come from a
# pool, and the report (a JSON line per detector) is shown at the end.
bench_pool=20001-20500
bench_report=$work/bench.jsonl
# The bench ends by itself once every detector has finished; should one never
# finish, the demo stops the bench after this long and says so.
bench_limit=${KORVEX_DEMO_BENCH_LIMIT:-180}

echo "== starting three virtual detectors on serial ports"
bench_ports=()
for detector in "KorvexSolT 11111" "Korvex_Quill 22222" "Korvex_Quill none"; do
  read -r bench_model bench_serial <<< "$detector"
  bench_model=${bench_model//_/ }
  start "detector-${#bench_ports[@]}" "$build/tools/detector_sim/korvex-detector-sim" \
    --model "$bench_model" --serial "$bench_serial"
  bench_ports+=("$first_line")
  if [ "$bench_serial" = none ]; then
    echo "   $first_line: $bench_model without a serial number (the bench gives it one from $bench_pool)"
  else
    echo "   $first_line: $bench_model, serial number $bench_serial"
  fi
done

echo "== running the service bench until the three detectors have finished"
# The demo's own record, so that its numbers are not taken from the user's.
bench_record=$work/bench.sqlite
bench_args=("${args[@]}" --bench --serials "$bench_pool" --record "$bench_record" --report "$bench_report" --count 3 --wait 30)
for port in "${bench_ports[@]}"; do bench_args+=(--port "$port"); done
echo "   korvex-updater-cli --bench --serials $bench_pool --record $bench_record --report $bench_report --count 3 --port ..."
# The units' folders (where each run writes its SN_update.sn) go in the demo's
# own folder, which the clean-up removes.
TMPDIR=$work "$build/app/console/korvex-updater-cli" "${bench_args[@]}" &
bench=$!
pids+=("$bench")
bench_began=$SECONDS
while kill -0 "$bench" 2>/dev/null && [ $(( SECONDS - bench_began )) -lt "$bench_limit" ]; do sleep 0.2; done
if kill -0 "$bench" 2>/dev/null; then
  echo "demo.sh: the bench has not ended after $bench_limit s; stopping it" >&2
  kill -TERM "$bench"
fi
status=0
wait "$bench" || status=$?

echo "== the report, $bench_report: one line per detector"
if [ -s "$bench_report" ]; then
  # The README's spreadsheet line, to the screen instead of a file.
  echo "began,ended,link,device,model,serial,serial_given,result,status,reason"
  jq -r '[.began, .ended, .link, .device, .model, .serial, .serial_given, .result, .status, .reason] | @csv' \
    "$bench_report"
  echo "   the files each detector took:"
  jq -r '"   \(.device) \(.model) \(.serial): " + ([.files[] | "\(.kind) \(.size) bytes sha256 \(.sha256[0:12])..."] | join(", "))' \
    "$bench_report"
else
  echo "demo.sh: the bench wrote no report" >&2
  [ "$status" -ne 0 ] || status=1
fi
