#!/usr/bin/env bash
# Pictures of the native window under Wine (Wine's virtual desktop on a
# private Xvfb display): the status line under the status log, and a failure
# box with its reason on top of the window, and the balloon of an update's end
# while another window is in front.
#   scripts/windows-box-screenshot.sh WIN_BUILD OUTPUT_DIR
# Writes OUTPUT_DIR/windows-status-line.png, windows-reason-box.png and
# windows-end-balloon.png (the whole desktop: the balloon is at the taskbar).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/lib/processes.sh"
win=$(realpath "$1")
out=$(realpath -m "$2")
prefix=${KORVEX_WINEPREFIX:-$win/wine-prefix}
program="$win/tests/wine/korvex_win32_window_shot.exe"
[ -x "$program" ] || { echo "windows-box-screenshot.sh: $program is not built" >&2; exit 1; }
mkdir -p "$out"
begin_scratch shot
shot=
# The picture's program first, when one is still running.
trap '[ -z "$shot" ] || stop "$shot"; end_scratch' EXIT
start_display

reason="The detector stopped answering at block 12 of the voice file: connect it again and press DOWNLOAD."
# picture NAME WINDOW_TITLE WAIT CROP ARGS...: the program's window with that
# title shown, WAIT seconds for it to be drawn, then the picture.
picture() {
  local name=$1 title=$2 wait=$3 crop=$4
  shift 4
  "$root/tests/wine/wine-run.sh" "$prefix" explorer "/desktop=korvex-shot-$name,760x560" "$program" "$@" \
    >"$work/$name.out" 2>&1 &
  shot=$!
  for _ in $(seq 150); do xdotool search --name "^$title\$" >/dev/null 2>&1 && break; sleep 0.1; done
  xdotool search --name "^$title\$" >/dev/null 2>&1 ||
    { echo "windows-box-screenshot.sh: no window \"$title\" for $name" >&2; cat "$work/$name.out" >&2; exit 1; }
  sleep "$wait"
  import -window root "$work/$name.png"
  convert "$work/$name.png" -crop "$crop" +repage "$out/windows-$name.png"
  WINEPREFIX="$prefix" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
  wait "$shot" 2>/dev/null || true
  shot=
  echo "picture: $out/windows-$name.png"
}
window=707x441+0+0  # the dialog, as scripts/windows-screenshot.sh takes it
picture status-line "Korvex universal updater 2.8" 1 $window "Last update failed: $reason"
picture reason-box "Updater" 1 $window "Last update failed: $reason" --box $'Updating Fail\r\n' "$reason"
# Wine's tray shows a balloon about 2 s after it is asked for.
picture end-balloon "another program" 3.5 760x560+0+0 "Last update: OK" --attention Updater "Updating OK"
