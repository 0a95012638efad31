#!/usr/bin/env bash
# Builds the updater and runs every test tier (unit, simulator, window).
#   ./test.sh                    the normal build, in build/
#   ./test.sh -L unit            one tier (any ctest arguments pass through)
#   KORVEX_SANITIZE=address ./test.sh   ASan+UBSan build in build-asan/
#   KORVEX_SANITIZE=thread  ./test.sh   TSan build in build-tsan/ (tests that start threads)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

sanitize="${KORVEX_SANITIZE:-}"
case "$sanitize" in
  "") dir=build; extra=() ;;
  address) dir=build-asan; extra=(-DKORVEX_BUILD_GUI=OFF) ;;
  thread) dir=build-tsan; extra=(-DKORVEX_BUILD_GUI=OFF) ;;
  *) echo "KORVEX_SANITIZE must be empty, address or thread" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DKORVEX_SANITIZE="$sanitize" "${extra[@]}" >/dev/null
cmake --build "$dir"
# Tests mostly wait on pseudo-terminals and simulators and take little of a
# core: four at once even on two cores. Not more: a line a simulator has just
# closed would be taken again by another test's terminal before its own test
# sees it gone. The sanitizers' builds use the cores for real: two at once
# below four cores. KORVEX_TEST_JOBS sets it.
cores=$(nproc)
if [ -z "$sanitize" ]; then default_jobs=$(( cores >= 2 ? 4 : 2 )); else default_jobs=$(( cores >= 4 ? 4 : 2 )); fi
jobs=${KORVEX_TEST_JOBS:-$default_jobs}
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "$@"
