#!/usr/bin/env bash
# Waiting for another package install: a lock file held as apt and dpkg hold
# theirs (a POSIX record lock, taken here by python3's lockf) is waited for,
# said once, until it is let go; a lock that stays held ends the wait with a
# message; a flock(1) lock, which apt does not see, is not waited for.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/package-lock.sh"
. "$here/checks.sh"
lock=$work/lock-frontend
free=$work/lock
: > "$lock"
: > "$free"

# Nobody holds it: no wait, nothing said.
out=$(package_locks_wait 5 "$free" "$lock" 2>&1) || fail "free: the wait failed: $out"
[ -z "$out" ] || fail "free: something was said: $out"

# A flock(1) lock does not stop apt, so it is not waited for.
# One process takes it and then sleeps holding it: killing it lets go, and
# leaves no sleep behind on the test's output.
( exec 4< "$lock"; flock 4; exec sleep 30 ) &
flocker=$!
# /proc/locks names the flock(1) that took it, which has ended: found by inode.
until_true "the flock lock" grep -qE "FLOCK .*:$(stat -c %i "$lock") " /proc/locks
! package_lock_holder "$lock" >/dev/null || fail "flock: taken for a package lock"
kill "$flocker"; wait "$flocker" 2>/dev/null || true

# Held: the holder is named, the wait goes on while it holds, and ends once it lets go.
hold "$lock"
[ "$(package_lock_holder "$lock")" = "$holder" ] || fail "held: the holder is not process $holder"
# Not holding fd 3: the holder must see the end of its input once let go.
package_locks_wait 120 "$free" "$lock" 2> "$work/said" 3>&- &
waiter=$!
until_true "the wait to be said" test -s "$work/said"
kill -0 "$waiter" 2>/dev/null || fail "held: the wait ended while the lock was held"
let_go
status=0
wait "$waiter" || status=$?
[ "$status" -eq 0 ] || fail "held: the wait ended with status $status once the lock was free"
expected="Waiting for another package install to finish (python3, process "
[ "$(grep -c "^${expected}[0-9]*, holds $lock)\.\.\.$" "$work/said")" -eq 1 ] ||
  fail "held: not said exactly once: $(cat "$work/said")"
[ "$(wc -l < "$work/said")" -eq 1 ] || fail "held: more was said: $(cat "$work/said")"

# Held for good: the wait gives up after its time with a message, having
# looked at the lock more than once and said so once.
hold "$lock"
status=0
out=$(package_locks_wait 1 "$lock" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "held for good: the wait ended with status 0"
[[ $out == *"gave up after waiting 1 s for another package install: python3, process $holder still holds $lock" ]] ||
  fail "held for good: no clear message: $out"
[ "$(grep -c "^Waiting for another package install" <<< "$out")" -eq 1 ] ||
  fail "held for good: the wait not said exactly once: $out"
let_go

finish "package lock"
