#!/usr/bin/env bash
# Runs a GoogleTest program that opens the native window under Wine: on a
# private Xvfb display, in a virtual desktop of its own (Wine's default desktop
# may have been started by a program without a display), with its result read
# from the report GoogleTest writes (Wine's explorer does not hand the
# program's status back).
#   window-test.sh PREFIX PROGRAM.exe [GTEST ARGS...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../scripts/lib/processes.sh"
prefix=$(realpath -m "${KORVEX_WINEPREFIX:-$1}")
program=$(realpath "$2")
shift 2
begin_scratch window
start_display

report="$work/report.xml"
status=0
timeout 150 "$here/wine-run.sh" "$prefix" explorer "/desktop=korvex-test-$$,800x600" "$program" \
  "--gtest_output=xml:Z:$report" "$@" \
  >"$work/out" 2>&1 || status=$?
cat "$work/out"
if [ "$status" -ne 0 ]; then
  echo "window-test.sh: Wine ended with status $status" >&2
  exit 1
fi
if [ ! -s "$report" ]; then
  echo "window-test.sh: $program wrote no report (it did not run to its end)" >&2
  exit 1
fi
tests=$(sed -n 's/.*<testsuites tests="\([0-9]*\)".*/\1/p' "$report")
failed=$(sed -n 's/.*<testsuites tests="[0-9]*" failures="\([0-9]*\)".*/\1/p' "$report")
errors=$(sed -n 's/.*<testsuites .* errors="\([0-9]*\)".*/\1/p' "$report")
if [ -z "$tests" ] || [ "$tests" -eq 0 ] || [ "${failed:-1}" -ne 0 ] || [ "${errors:-1}" -ne 0 ]; then
  echo "window-test.sh: tests ${tests:-?}, failures ${failed:-?}, errors ${errors:-?}" >&2
  exit 1
fi
echo "window-test.sh: $tests passed"
