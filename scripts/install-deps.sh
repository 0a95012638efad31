#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need, and
# says which ones it installs and how far it got. Does nothing when all are
# present. Another package install that is running is waited for.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libcurl4-openssl-dev libudev-dev libblkid-dev libssl-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libpq-dev nlohmann-json3-dev
  postgresql sqlite3
  umockdev libumockdev-dev
  xvfb xauth imagemagick openbox x11-utils dbus-daemon
  dosfstools mtools openssl curl jq tmux
  help2man
  clang libclang-rt-14-dev
  shellcheck clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

. "$(dirname "$0")/lib/apt-get.sh"
echo "== installing the packages that building, testing and the demo need (a few minutes the first time): ${missing[*]}"
apt_get update -qq
apt_install "${missing[@]}"
