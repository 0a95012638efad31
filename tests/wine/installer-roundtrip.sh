#!/usr/bin/env bash
# The Windows installer's round trip under Wine, in a fresh prefix of its own:
# a silent install (/S), the Start-menu shortcut, both programs' --version
# from the installed place, a whole serial update by the installed console
# (serial-update.sh update), a silent uninstall, and nothing left behind (the
# folder and its files, the shortcut, the registry entries). Each failed check
# prints a line that says which; the script then fails.
#   installer-roundtrip.sh INSTALLER.exe
# The installer is a 32-bit program (NSIS makes no other): the prefix is a
# win64 one, which runs it with Debian's 32-bit Wine (wine32:i386).
# Environment: WIN_BUILD, DETECTOR_SIM, SERVER_SIM as for the rigs
# (rig-common.sh); KORVEX_INSTALLER_PREFIX, the prefix (default
# WIN_BUILD/installer-prefix; removed first, and again once every check passed).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
installer=$(realpath "${1:?usage: $0 INSTALLER.exe}")
WIN_BUILD=$(realpath "$WIN_BUILD")
: "${DETECTOR_SIM:?"the Linux build's korvex-detector-sim"}" "${SERVER_SIM:?"the Linux build's korvex-update-server-sim"}"
prefix=$(realpath -m "${KORVEX_INSTALLER_PREFIX:-$WIN_BUILD/installer-prefix}")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WIN_BUILD/CMakeCache.txt")
export WINEPREFIX="$prefix" KORVEX_WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
# winemenubuilder would turn the Start-menu shortcut into menu entries in the
# home folder of whoever runs this.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
# The server ends 2 s after the prefix's last program: waiting for its end is
# how the uninstaller's temporary copy is waited for.
export KORVEX_WINESERVER_LINGER=2
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
program_dir='C:\Program Files\Korvex Updater'
installed="$prefix/drive_c/Program Files/Korvex Updater"
work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-installer.XXXXXX")
passed=0
failures=0
began=$(date +%s)
step() { echo "== [$(( $(date +%s) - began ))s] $*"; }

stop_prefix() {
  if [ -d "$prefix" ]; then
    "$wineserver" -k 2>/dev/null || true
    timeout 30 "$wineserver" -w 2>/dev/null || true
  fi
}
cleanup() {
  stop_prefix
  rm -rf "$work" "$prefix.lock"
  if [ "$failures" -eq 0 ]; then rm -rf "$prefix"; else echo "the prefix is kept for a look: $prefix" >&2; fi
}
trap cleanup EXIT

check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
finish() {
  step "installer round trip ended"
  echo "installer: $passed passed, $failures failed"
  [ "$failures" -eq 0 ] && exit 0
  exit 1
}
must() {  # a check that the rest depends on
  local before=$failures
  check "$@"
  [ "$failures" -eq "$before" ] || finish
}

# Runs a program in the prefix, bounded; its output (CR removed) in $work/NAME.out.
wine_in() {  # wine_in SECONDS NAME PROGRAM [ARGS...]
  local bound=$1 name=$2 status=0; shift 2
  timeout "$bound" "$here/wine-run.sh" "$prefix" "$@" </dev/null >"$work/$name.raw" 2>&1 || status=$?
  tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
  return "$status"
}
# The subkeys of a registry key in both views (a 32-bit installer's HKLM\Software
# is WOW6432Node to 64-bit programs), one path a line; fails when reg does.
subkeys() {  # subkeys KEY
  local view
  for view in 32 64; do
    wine_in 60 reg reg query "$1" /reg:$view || { cat "$work/reg.out" >&2; return 1; }
    grep -a '^HKEY_' "$work/reg.out" | grep -avixF -- "$(echo "$1" | sed 's/^HKLM/HKEY_LOCAL_MACHINE/; s/^HKCU/HKEY_CURRENT_USER/')" || true
  done
}
has_line() { grep -qaFx -- "$2" "$work/$1.out"; }
lacks_match() { ! grep -qai -- "$2" "$work/$1"; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

step "a fresh prefix ($prefix)"
stop_prefix
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
timeout 120 "$here/wine-prefix.sh" "$prefix"

step "install silently: $(basename "$installer") /S"
status=0
wine_in 120 install "$installer" /S || status=$?
must "the installer ended with status 0 (got $status)" test "$status" -eq 0
for file in korvex-updater.exe korvex-updater-cli.exe Uninstall.exe; do
  check "installed: $program_dir\\$file" test -s "$installed/$file"
done
shortcut=$(find "$prefix/drive_c" -path '*/Start Menu/Programs/*' -name 'Korvex universal updater.lnk' -print -quit)
check "the Start menu has \"Korvex universal updater\"" test -n "$shortcut"
check "the shortcut starts the installed window (korvex-updater.exe in $program_dir)" \
  bash -c 'grep -qaF "korvex-updater.exe" "$1" && grep -qaF "$2" "$1"' _ "${shortcut:-/dev/null}" "$program_dir"
if subkeys "$uninstall_key" >"$work/entries.txt"; then
  check "the uninstall entry \"Korvex Updater\" is in the registry" grep -qaix '.*\\Uninstall\\Korvex Updater' "$work/entries.txt"
else
  check "reg query $uninstall_key" false
fi
status=0
wine_in 60 entry reg query "$uninstall_key\\Korvex Updater" /reg:32 || status=$?
check "the entry names the program and its uninstaller" \
  bash -c 'grep -qaE "DisplayName +REG_SZ +Korvex universal updater$" "$1" &&
           grep -qaF "\"$2\\Uninstall.exe\"" "$1"' _ "$work/entry.out" "$program_dir"

step "the installed programs"
for program in korvex-updater korvex-updater-cli; do
  status=0
  wine_in 60 version "$program_dir\\$program.exe" --version || status=$?
  check "$program.exe --version from $program_dir says \"$program $version\" (status $status: $(head -c 200 "$work/version.out"))" \
    has_line version "$program $version"
done

step "the installed console updates the simulated detector (serial-update.sh update)"
status=0
KORVEX_CLI="$program_dir\\korvex-updater-cli.exe" WIN_BUILD="$WIN_BUILD" \
  timeout 240 bash "$here/serial-update.sh" update </dev/null >"$work/serial-update.out" 2>&1 || status=$?
check "the installed korvex-updater-cli.exe updated the detector (serial-update.sh status $status)" test "$status" -eq 0
[ "$status" -eq 0 ] || tail -n 40 "$work/serial-update.out" >&2

step "uninstall silently: Uninstall.exe /S"
status=0
wine_in 60 uninstall "$program_dir\\Uninstall.exe" /S || status=$?
must "the uninstaller ended with status 0 (got $status)" test "$status" -eq 0
# NSIS's uninstaller starts a copy of itself from the temporary folder and
# returns at once; the copy does the work. Every program of the prefix,
# the copy too, has ended once the prefix's server has.
status=0
timeout 90 "$wineserver" -w </dev/null >/dev/null 2>&1 || status=$?
must "the uninstaller's temporary copy ended within 90 s" test "$status" -eq 0

step "nothing left"
check "the folder $program_dir is gone" test ! -e "$installed"
find "$prefix/drive_c" -iname '*korvex*' >"$work/left.txt"
check "nothing named Korvex is left on C: ($(head -n 3 "$work/left.txt" | tr '\n' ' '))" test ! -s "$work/left.txt"
check "the shortcut and its Start-menu folder are gone" \
  bash -c '[ -n "$1" ] && [ ! -e "$1" ] && [ ! -e "$(dirname "$1")" ]' _ "$shortcut"
if subkeys "$uninstall_key" >"$work/entries.txt"; then
  check "no uninstall entry \"Korvex Updater\" is left in the registry" lacks_match entries.txt 'Korvex'
else
  check "reg query $uninstall_key" false
fi
for key in 'HKLM\Software' 'HKCU\Software'; do
  if subkeys "$key" >"$work/keys.txt"; then
    check "no Korvex key is left under $key" lacks_match keys.txt 'Korvex'
  else
    check "reg query $key" false
  fi
done
finish
