#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs each
# for a bounded time: scripts/fuzz.sh [SECONDS per target, default 20] [TARGET...].
# Each run starts from a scratch copy of fuzz/corpus/<target>, so the tree is
# not changed. Prints the executions per target; fails when any target finds a
# crash, a sanitizer report or a failed check (the input is kept in
# build-fuzz/artifacts/).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi

build="build-fuzz"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKORVEX_FUZZ=ON -DKORVEX_BUILD_GUI=OFF \
  -DKORVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target korvex_fuzz -j2

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

# A small quarantine: the targets allocate on every input, and the default one
# keeps the allocator on fresh pages (page faults) and grows the memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:malloc_context_size=8}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"

failed=()
for t in "${targets[@]}"; do
  corpus="$scratch/$t"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$t" ]; then cp fuzz/corpus/"$t"/* "$corpus"/; fi
  log="$scratch/$t.log"
  status=0
  "$build/fuzz/fuzz_$t" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$t-" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "fuzz $t: FAILED (exit $status) after ${runs:-?} executions"
    grep -E "check failed|ERROR:|SUMMARY|^    #[0-9]+ .* in |Test unit written" "$log" | head -40 || true
    failed+=("$t")
  else
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s, no failure"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets ran without failure"
