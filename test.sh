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
# Tests mostly wait on pseudo-terminals and simulators: up to four at once
# where the cores allow (KORVEX_TEST_JOBS sets it).
jobs=${KORVEX_TEST_JOBS:-$(( $(nproc) >= 4 ? 4 : 2 ))}
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "$@"
