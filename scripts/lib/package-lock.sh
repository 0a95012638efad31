# shellcheck shell=bash
# Sourced. The locks of the system's package tools (apt and dpkg take POSIX
# record locks on their lock files), and waiting for another package install
# to let go of them instead of failing.

# package_lock_holder FILE: prints the process that holds a lock on FILE as
# apt and dpkg lock it; fails when nobody does. Read from /proc/locks, which
# any user may read (taking the lock to see would need root).
package_lock_holder() {
  local dev ino id
  read -r dev ino < <(stat -L -c '%d %i' "$1" 2>/dev/null) || return 1
  # /proc/locks names the file by the kernel's major:minor (hex) and inode;
  # stat gives the device as user space encodes it (major in bits 8-19, minor
  # in bits 0-7 and 20-31).
  id=$(printf '%02x:%02x:%s' $(( (dev >> 8) & 0xfff )) $(( (dev & 0xff) | ((dev >> 12) & 0xfff00) )) "$ino")
  # Holders only: a process that waits for the lock shows as "-> POSIX ...".
  awk -v id="$id" '($2 == "POSIX" || $2 == "OFDLCK") && $6 == id { print $5; found = 1; exit }
                   END { exit !found }' /proc/locks
}

# package_locks_wait SECONDS FILE...: returns once none of FILEs is locked,
# saying once on stderr that it waits; fails with a message after SECONDS.
package_locks_wait() {
  local limit=$1; shift
  local began=$SECONDS said=no file pid name who
  while :; do
    pid=""
    for file in "$@"; do
      pid=$(package_lock_holder "$file") && break
      pid=""
    done
    [ -n "$pid" ] || return 0
    # An open file description lock has no process (-1 in /proc/locks).
    if [ "$pid" -gt 0 ] && name=$(cat "/proc/$pid/comm" 2>/dev/null); then
      who="$name, process $pid"
    else
      who="another process"
    fi
    if [ "$said" = no ]; then
      echo "Waiting for another package install to finish ($who, holds $file)..." >&2
      said=yes
    fi
    if [ $(( SECONDS - began )) -ge "$limit" ]; then
      echo "${0##*/}: gave up after waiting $limit s for another package install: $who still holds $file" >&2
      return 1
    fi
    sleep 1
  done
}
