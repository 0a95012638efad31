#!/usr/bin/env bash
# The progress that the demo and the install scripts show while they build and
# install: ninja's and apt-get's output (fixtures) condensed into progress
# lines, the live line on a terminal (a real pseudo-terminal through script),
# and the build step on a tiny CMake project: a first build is announced, a
# second prints nothing, a failure shows the failed command.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$here/../../scripts/lib
. "$lib/build-progress.sh"
. "$lib/apt-get.sh"
. "$here/checks.sh"
seconds_free() { sed -E 's/, [0-9]+ s$/, N s/'; }

# Piped: every fixture against the lines it must give.
for fixture in "$here"/fixtures/*.txt; do
  name=$(basename "$fixture" .txt)
  case "$name" in
    ninja-*) filter=ninja_progress ;;
    apt-*) filter=apt_install_progress ;;
  esac
  got=$("$filter" < "$fixture" | seconds_free)
  if [ "$got" != "$(cat "$here/fixtures/$name.expected")" ]; then
    fail "$name: the lines differ from $name.expected:"
    diff <(echo "$got") "$here/fixtures/$name.expected" || true
  fi
done

# On a terminal: one line, rewritten in place, ended once; no compiler warning.
tty_out=$(script -qec "bash -c '. \"$lib/build-progress.sh\"; ninja_progress < \"$here/fixtures/ninja-first-build.txt\"'" /dev/null | tr -d '\n')
esc=$'\033'
[[ $tty_out == *$'\r'"${esc}[K   building: 100% (20 of 20), "*" s"$'\r' ]] ||
  fail "terminal: the live line does not end on 100% followed by one line end: $(printf '%q' "$tty_out")"
[ "$(printf '%s' "$tty_out" | grep -o "$esc\[K" | wc -l)" -eq 20 ] ||
  fail "terminal: not one rewrite per step: $(printf '%q' "$tty_out")"
[[ $tty_out != *warning* ]] || fail "terminal: a compiler warning was shown"

# The build step itself, on a project of three custom steps (no compiler).
mkdir "$work/src"
cat > "$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(tiny NONE)
foreach(n 1 2 3)
  add_custom_command(OUTPUT step${n} COMMAND ${CMAKE_COMMAND} -E touch step${n})
  list(APPEND steps step${n})
endforeach()
add_custom_target(tiny ALL DEPENDS ${steps})
add_custom_target(broken COMMAND ${CMAKE_COMMAND} -E false)
CMAKE
cd "$work/src"
first=$(build_with_progress "$work/build" tiny 2>&1 | seconds_free) || fail "first build: failed: $first"
[[ $first == "   configuring $work/build: the first build there takes a few minutes"* ]] ||
  fail "first build: not announced: $first"
[[ $first == *"   building: 100% ("*" of "*"), N s" ]] || fail "first build: no progress to 100%: $first"
second=$(build_with_progress "$work/build" tiny 2>&1) || fail "second build: failed: $second"
[ -z "$second" ] || fail "second build: not quiet: $second"
# Its status is the build's, whatever the caller's pipefail.
status=0
broken=$(set +o pipefail; build_with_progress "$work/build" broken 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "broken build: ended with status 0"
[[ $broken == *"FAILED: "* && $broken == *"building in $work/build failed (see above)" ]] ||
  fail "broken build: the failure is not shown: $broken"
# A failure of cmake --build itself, in words of its own: shown whole.
odd=$(cmake() {
  if [ "$1" = --build ]; then echo "Error: the build tool stopped"; return 1; fi
  command cmake "$@"
}; build_with_progress "$work/build" tiny 2>&1) && fail "odd failure: ended with status 0"
[[ $odd == *"Error: the build tool stopped"*"building in $work/build failed (see above)" ]] ||
  fail "odd failure: its words are not shown: $odd"

finish progress
