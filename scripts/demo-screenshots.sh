#!/usr/bin/env bash
# The window's pictures in docs/: runs the window tests that update a detector
# (one without a serial number, from the keyboard; one with its number) under
# Xvfb with a window manager (openbox), and keeps their pictures of each stage,
# trimmed to the window.
#   scripts/demo-screenshots.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target korvex_window_tests korvex-detector-sim korvex-update-server-sim >/dev/null
rm -f "$build"/test-artifacts/{connected,serial-number,transfer,updated}.png
"$build/tests/korvex_window_tests" >/dev/null \
  --gtest_filter='UpdateInWindow.*:Ways/ExitDuringTransfer.AsksFirst/ExitThenNo'
for name in serial-number connected transfer updated; do
  # The screen around the window is black: trimming it leaves the window with its title bar.
  convert "$build/test-artifacts/$name.png" -trim +repage "docs/$name.png"
  echo "docs/$name.png"
done
