# shellcheck shell=bash
# Sourced by the scripts' tests: the count of failed checks, a scratch folder
# that goes at the end with whatever the test left running, a wait that gives
# up instead of hanging, and a lock held as apt and dpkg hold theirs.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# until_true WHAT COMMAND...: waits up to 10 s for COMMAND to succeed; a check
# that never comes true fails the test instead of hanging it.
until_true() {
  local what=$1; shift
  for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
  echo "FAIL: gave up waiting for $what"
  exit 1
}

work=$(mktemp -d)
cleanup() {
  # Whatever the test started and left behind when a check stopped it.
  local pid
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# hold LOCK: holds LOCK as apt and dpkg hold theirs (a POSIX record lock,
# python3's lockf) until fd 3 is closed (let_go); $holder is its pid, and
# stays so after let_go for the messages that name it.
hold() {
  : >> "$1"
  rm -f "$work/release" "$work/held"
  mkfifo "$work/release"
  python3 -c 'import fcntl, sys
f = open(sys.argv[1], "r+")
fcntl.lockf(f, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()' "$1" < "$work/release" > "$work/held" &
  holder=$!
  exec 3> "$work/release"
  until_true "the lock to be taken" test -s "$work/held"
}
let_go() {
  exec 3>&-
  wait "$holder"
  rm -f "$work/release" "$work/held"
}

# finish WHAT: the test's end, failed when any check failed.
finish() {
  [ "$failures" -eq 0 ] && echo "all $1 checks passed"
  exit $(( failures > 0 ))
}
