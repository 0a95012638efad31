#!/usr/bin/env bash
# Runs a Windows program under Wine: ctest's CMAKE_CROSSCOMPILING_EMULATOR.
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# KORVEX_WINEPREFIX, when set, overrides PREFIX. The prefix is made on first
# use (wine-prefix.sh). The wine server and Wine's background services are
# started here, once, with their output sent to a file: the services would
# otherwise inherit the program's stdout and hold the caller's pipe open for
# as long as they live, and the server writes thousands of lines to the stderr
# it inherits when it ends. The server ends by itself a minute after the last
# program (KORVEX_WINESERVER_LINGER seconds, when set: a caller that waits for
# the server's end, to know that every program of the prefix has ended, sets
# it short).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="${KORVEX_WINEPREFIX:-$1}"
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac  # Wine wants it absolute
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  # The lock's descriptor is not handed on: a server that kept it would hold
  # the lock for its whole life.
  [ -f "$prefix/.korvex-ready" ] || "$here/wine-prefix.sh" "$prefix" 9>&-
  # Status 0: no server was running and this one has just started.
  if "$wineserver" -p"${KORVEX_WINESERVER_LINGER:-60}" 2>>"$prefix/wineserver.log" </dev/null >/dev/null 9>&-; then
    "$wine" cmd /c exit </dev/null >>"$prefix/wineserver.log" 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
