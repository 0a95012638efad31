# shellcheck shell=bash
# Sourced. Configures and builds targets with a short account of it: a first
# build is announced as such, ninja's [N/M] lines become a progress count
# (progress.sh), a build with nothing to do prints nothing, and a failure
# prints ninja's own account of it (the failed command and the compiler's
# messages).
. "$(dirname "${BASH_SOURCE[0]}")/progress.sh"

# The first line of a failure's account, from ninja or from CMake run again.
_build_failure_lines='^(FAILED:|ninja: (error|fatal)|CMake Error)'

# Reads ninja's output (its [N/M] status lines) on stdin.
ninja_progress() {
  local line failed=no
  progress_begin building
  while IFS= read -r line; do
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      [ "$failed" = yes ] || progress_step "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ $line =~ $_build_failure_lines ]]; then
      failed=yes
      progress_say "$line"
    elif [ "$failed" = yes ]; then
      # Everything after the first failure: the compiler's messages.
      printf '%s\n' "$line"
    fi
  done
  progress_end
}

# build_with_progress DIR TARGET...: configures DIR (in the current source
# tree) when needed and builds the targets.
build_with_progress() {
  local dir=$1; shift
  local me=${0##*/} log status
  if [ ! -f "$dir/build.ninja" ]; then
    echo "   configuring $dir: the first build there takes a few minutes"
  fi
  log=$(mktemp)
  if ! cmake -S . -B "$dir" -G Ninja >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "$me: configuring $dir failed (see above)" >&2
    return 1
  fi
  rm -f "$log"
  # The build's status, not the filter's; and the status line as
  # ninja_progress reads it, whatever the caller's NINJA_STATUS.
  local -
  set -o pipefail
  status=0
  log=$(mktemp)
  NINJA_STATUS='[%f/%t] ' cmake --build "$dir" --target "$@" 2>&1 | tee "$log" | ninja_progress || status=$?
  if [ "$status" -ne 0 ]; then
    # A failure that ninja_progress does not know by its first line (cmake
    # --build's own errors): everything, rather than nothing.
    grep -qE "$_build_failure_lines" "$log" || cat "$log" >&2
    echo "$me: building in $dir failed (see above)" >&2
  fi
  rm -f "$log"
  return "$status"
}
