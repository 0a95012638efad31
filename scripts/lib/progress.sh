# shellcheck shell=bash
# Sourced. A count of steps shown to whoever watches a long job: on a terminal
# one line rewritten in place; into a pipe or a file a line at each tenth, so
# that a log stays short. A job with no steps shows nothing.
#   progress_begin WHAT      "building", "installing packages"
#   progress_step DONE TOTAL
#   progress_say TEXT        a line of its own (a failure, a warning)
#   progress_end             ends the live line
progress_begin() {
  _progress_what=$1
  _progress_total=0
  _progress_tenth=-1
  _progress_began=$SECONDS
  _progress_open=no
  _progress_live=no
  [ -t 1 ] && _progress_live=yes
  return 0
}

progress_step() {
  local done=$1 total=$2
  # Nothing done yet says nothing (ninja's "[0/N] Re-checking globbed
  # directories" of a build that then has no work to do).
  [ "$total" -gt 0 ] && [ "$done" -gt 0 ] || return 0
  [ "$done" -le "$total" ] || done=$total
  # A new total (ninja starting again after CMake ran) counts afresh.
  if [ "$total" -ne "$_progress_total" ]; then
    _progress_total=$total
    _progress_tenth=-1
  fi
  local percent=$(( done * 100 / total ))
  local line="   $_progress_what: $percent% ($done of $total), $(( SECONDS - _progress_began )) s"
  if [ "$_progress_live" = yes ]; then
    printf '\r\033[K%s' "$line"
    _progress_open=yes
  elif [ $(( percent / 10 )) -gt "$_progress_tenth" ]; then
    _progress_tenth=$(( percent / 10 ))
    echo "$line"
  fi
}

progress_say() {
  progress_end
  printf '%s\n' "$1"
}

progress_end() {
  if [ "${_progress_open:-no}" = yes ]; then
    printf '\n'
    _progress_open=no
  fi
  return 0
}
