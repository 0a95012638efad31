#!/usr/bin/env bash
# The Windows build in CI: installs what it needs (Debian packages only),
# builds SQLite and libpq for Windows from Debian's sources (kept in
# KORVEX_WIN_BUILD/deps while their versions hold: scripts/windows-deps.sh),
# cross-builds the updater for Windows x86-64 with MinGW-w64, runs the unit
# tier, the Win32 layers' tests and the Wine rigs (a whole serial update, a
# serial-number load, a drive update, redirects and a named proxy, and the
# service bench with two detectors, against the Linux simulators) through ctest
# under Wine, takes the pictures of the native window (mid-transfer; its
# status line and a failure box with its reason), makes the installer and
# the zip (each with its SHA-256, printed and written beside it as
# FILE.sha256), and takes the installer through a round trip under Wine
# (tests/wine/installer-roundtrip.sh).
# Every Wine process it started is ended when it ends. Idempotent: a second
# run installs nothing and builds only what changed.
#   scripts/windows-ci.sh [--build-only]
# --build-only stops after the Windows build (CI builds it beside the fuzzing,
# then runs the rest).
# Environment: KORVEX_LINUX_BUILD, the Linux build whose simulators are used
# (default build/, configured here when missing); KORVEX_WIN_BUILD (default
# build-win/); KORVEX_WIN_JOBS, the build's parallel jobs (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build_only=no
for arg in "$@"; do
  case "$arg" in
    --build-only) build_only=yes ;;
    *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
  esac
done
began=$(date +%s)
step() { echo "== [$(( $(date +%s) - began ))s] $*"; }

packages=(
  cmake ninja-build pkg-config openssl python3 dosfstools nlohmann-json3-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest
  wine64 nsis xvfb xauth xdotool imagemagick
  wine32:i386  # the installer is a 32-bit program (NSIS makes no other)
  dpkg-dev tcl make gcc libc6-dev  # scripts/windows-deps.sh: apt-get source, SQLite's amalgamation
)
. scripts/lib/apt-get.sh
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "adding the i386 architecture (for wine32:i386)"
  # dpkg changes its database here: after any install that holds it.
  mapfile -t dpkg_locks < <(apt_lock_files install)
  package_locks_wait "$apt_lock_wait" "${dpkg_locks[@]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
apt_install_missing "${packages[@]}"

linux=${KORVEX_LINUX_BUILD:-$root/build}
win=${KORVEX_WIN_BUILD:-$root/build-win}
export KORVEX_WINEPREFIX=$win/wine-prefix
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
stop_wine() {
  # Ends every process of the prefix (all of them started here) and waits for the server.
  if [ -d "$KORVEX_WINEPREFIX" ]; then
    WINEPREFIX="$KORVEX_WINEPREFIX" "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$KORVEX_WINEPREFIX" timeout 30 "$wineserver" -w 2>/dev/null || true
  fi
}
trap stop_wine EXIT

step "the Linux simulators ($linux)"
if [ ! -f "$linux/CMakeCache.txt" ]; then
  scripts/install-deps.sh
  cmake -S . -B "$linux" -G Ninja -DKORVEX_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$linux" -j2 --target korvex-detector-sim korvex-update-server-sim korvex-test-proxy

step "SQLite and libpq for Windows ($win/deps)"
scripts/windows-deps.sh "$win/deps"

step "the Windows build ($win)"
cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKORVEX_LINUX_BUILD_DIR="$linux" -DKORVEX_WIN_DEPS_DIR="$win/deps" >/dev/null
cmake --build "$win" -j"${KORVEX_WIN_JOBS:-2}"
if [ "$build_only" = yes ]; then
  step "built"
  exit 0
fi

step "the Wine prefix"
(flock 9; tests/wine/wine-prefix.sh "$KORVEX_WINEPREFIX" 9>&-) 9>"$KORVEX_WINEPREFIX.lock"

step "unit tests and the Win32 layers' tests under Wine"
ctest --test-dir "$win" -L "unit|win32" -j2 --timeout 180 --output-on-failure
step "whole updates under Wine"
ctest --test-dir "$win" -L wine --timeout 240 --output-on-failure

step "the native window under Wine"
scripts/windows-screenshot.sh "$win" "$linux" "$win/windows-window.png"
scripts/windows-box-screenshot.sh "$win" "$win"

step "installer and zip"
(cd "$win" && cpack -G NSIS >/dev/null && cpack -G ZIP >/dev/null)
for f in korvex-updater-2.8.0-win64.exe korvex-updater-2.8.0-win64.zip; do
  [ -s "$win/$f" ] || { echo "windows-ci.sh: $f was not made" >&2; exit 1; }
  [ -s "$win/$f.sha256" ] || { echo "windows-ci.sh: $f.sha256 was not made" >&2; exit 1; }
  (cd "$win" && sha256sum --check --quiet "$f.sha256") ||
    { echo "windows-ci.sh: $f.sha256 does not match $f" >&2; exit 1; }
  echo "   $win/$f ($(stat -c %s "$win/$f") bytes)"
  echo "   SHA-256 $(cut -d' ' -f1 "$win/$f.sha256")"
done

step "the installer's round trip under Wine"
WIN_BUILD="$win" DETECTOR_SIM="$linux/tools/detector_sim/korvex-detector-sim" \
  SERVER_SIM="$linux/tools/update_server_sim/korvex-update-server-sim" \
  timeout 300 tests/wine/installer-roundtrip.sh "$win/korvex-updater-2.8.0-win64.exe"
step "done"
