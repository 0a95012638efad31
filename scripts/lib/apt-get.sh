# shellcheck shell=bash
# Sourced. apt-get for the scripts that install what they need: as root (through
# sudo otherwise), never asking, waiting up to ten minutes for another package
# install instead of failing on its lock, and telling how an install goes.
. "$(dirname "${BASH_SOURCE[0]}")/package-lock.sh"
. "$(dirname "${BASH_SOURCE[0]}")/progress.sh"

apt_lock_wait=600

# apt_lock_files COMMAND: the lock files that apt-get COMMAND takes, where
# apt's configuration puts them (APT_CONFIG and Dir:: settings included).
# "update" takes the lists lock; anything else dpkg's locks and the archives'.
apt_lock_files() {
  local lists archives status
  eval "$(apt-config shell lists Dir::State::lists/d archives Dir::Cache::archives/d status Dir::State::status/f)"
  if [ "$1" = update ]; then
    echo "${lists:-/var/lib/apt/lists/}lock"
  else
    local admin
    admin=$(dirname "${status:-/var/lib/dpkg/status}")
    printf '%s\n' "$admin/lock-frontend" "$admin/lock" "${archives:-/var/cache/apt/archives/}lock"
  fi
}

# apt_get ARG...: apt-get ARG... with the waits. apt-get waits on dpkg's locks
# itself (DPkg::Lock::Timeout) but fails at once on the lists lock of "update"
# and on the archives lock: all of them are waited for here first, and each
# wait is said once.
apt_get() {
  local sudo_cmd=() locks=()
  # sudo clears the environment: the front end is set past it.
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  mapfile -t locks < <(apt_lock_files "$1")
  local try status
  for try in 1 2 3; do
    package_locks_wait "$apt_lock_wait" "${locks[@]}" || return 1
    status=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" || status=$?
    # Failed because another install took a lock between the wait and the start: wait again.
    [ "$status" -ne 0 ] && [ "$try" -lt 3 ] && apt_locks_held "${locks[@]}" && continue
    return "$status"
  done
}

apt_locks_held() {
  local file
  for file in "$@"; do package_lock_holder "$file" >/dev/null && return 0; done
  return 1
}

# apt_install_progress: reads "apt-get -q install" output (its summary, the
# downloads, dpkg's unpacking and setting up) and shows it as a progress count;
# any error or warning on stdout passes through (apt's and dpkg's errors, and
# the wait for another install, go to stderr, which is left alone).
apt_install_progress() {
  local line total=0 done=0
  progress_begin "installing packages"
  while IFS= read -r line; do
    if [[ $line =~ ^([0-9]+)\ upgraded,\ ([0-9]+)\ newly\ installed ]]; then
      # Each package is downloaded, unpacked and set up: three steps.
      total=$(( 3 * (BASH_REMATCH[1] + BASH_REMATCH[2]) ))
    elif [[ $line == Get:* || $line == "Unpacking "* || $line == "Setting up "* ]]; then
      done=$(( done + 1 ))
      progress_step "$done" "$total"
    elif [[ $line == E:* || $line == W:* || $line == Err:* ]]; then
      progress_say "$line"
    fi
  done
  progress_end
}

# apt_install PACKAGE...: installs the packages, with their progress.
apt_install() {
  local -
  set -o pipefail
  apt_get install -y -q --no-install-recommends "$@" | apt_install_progress
}

# apt_install_missing PACKAGE...: installs those of the packages that are not
# installed yet (saying which), after updating the package lists; nothing when
# every one is there.
apt_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  echo "== installing ${missing[*]}"
  apt_get update -qq
  apt_install "${missing[@]}"
}
