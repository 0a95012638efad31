#!/usr/bin/env bash
# apt-get as the scripts run it, the real apt-get on a package root of its own
# (APT_CONFIG names it, no sources, nothing installed), while another process
# holds apt's locks there as apt and dpkg hold them (python3's lockf, a POSIX
# record lock): "update" waits for the lists lock and "install" for dpkg's
# lock, each says once that it waits, and runs once the lock is let go; apt-get
# itself is told to wait for dpkg's lock; a lock held past the time allowed
# ends with a message and without running apt-get; a failed install says why.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/apt-get.sh"
. "$here/checks.sh"

root=$work/root
mkdir -p "$root"/etc/apt/{apt.conf.d,preferences.d,sources.list.d} "$root"/var/lib/apt/lists/partial \
  "$root"/var/cache/apt/archives/partial "$root"/var/lib/dpkg
: > "$root/etc/apt/sources.list"
: > "$root/var/lib/dpkg/status"
printf 'Dir "%s/";\n' "$root" > "$work/apt.conf"
export APT_CONFIG=$work/apt.conf
# The real apt-get, each call's arguments noted; and sudo, for a run as
# another user than root, that needs no rights on this root.
mkdir "$work/bin"
printf '#!/bin/sh\necho "$*" >> "%s"\nexec %s "$@"\n' "$work/calls" "$(command -v apt-get)" > "$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
PATH=$work/bin:$PATH

lists_lock=$root/var/lib/apt/lists/lock
frontend_lock=$root/var/lib/dpkg/lock-frontend
[ "$(apt_lock_files update)" = "$lists_lock" ] || fail "update: not the lists lock of this root: $(apt_lock_files update)"
[ "$(apt_lock_files install | head -n1)" = "$frontend_lock" ] ||
  fail "install: not dpkg's lock of this root: $(apt_lock_files install)"

# Without the wait, apt-get fails on the held lock: the rig's lock is apt's.
hold "$lists_lock"
if apt-get update -qq >/dev/null 2>&1; then fail "rig: apt-get update ran though its lists lock was held"; fi
let_go

# Each command waits for its lock, says so once, and runs once it is free.
while read -r lock args; do
  : > "$work/calls"
  hold "$lock"
  apt_get $args > "$work/out" 2> "$work/said" 3>&- &
  waiter=$!
  until_true "the wait for $lock to be said" test -s "$work/said"
  sleep 1
  kill -0 "$waiter" 2>/dev/null || fail "$args: ended while $lock was held: $(cat "$work/said")"
  [ ! -s "$work/calls" ] || fail "$args: apt-get ran while $lock was held"
  let_go
  status=0
  wait "$waiter" || status=$?
  [ "$status" -eq 0 ] || fail "$args: ended with status $status once $lock was free: $(cat "$work/said")"
  [ "$(grep -c "^Waiting for another package install to finish (python3, process $holder, holds $lock)\.\.\.$" "$work/said")" -eq 1 ] ||
    fail "$args: the wait not said exactly once: $(cat "$work/said")"
  grep -q -- "-o DPkg::Lock::Timeout=600 $args\$" "$work/calls" ||
    fail "$args: apt-get was not run, or not told to wait for dpkg's lock: $(cat "$work/calls")"
done <<LOCKS
$lists_lock update -qq
$frontend_lock install -y -q
LOCKS

# Held past the time allowed: a message, and apt-get not run.
: > "$work/calls"
hold "$frontend_lock"
status=0
out=$(apt_lock_wait=1; apt_get install -y -q 2>&1) || status=$?
let_go
[ "$status" -ne 0 ] || fail "held for good: ended with status 0"
[[ $out == *"gave up after waiting 1 s for another package install: python3, process $holder still holds $frontend_lock" ]] ||
  fail "held for good: no clear message: $out"
[ ! -s "$work/calls" ] || fail "held for good: apt-get ran: $(cat "$work/calls")"

# An install that fails says why, through the progress filter.
status=0
out=$(apt_install korvex-no-such-package 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "missing package: the install ended with status 0"
[[ $out == *"Unable to locate package korvex-no-such-package"* ]] || fail "missing package: not said: $out"

finish apt-get
