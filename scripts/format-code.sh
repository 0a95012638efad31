#!/usr/bin/env bash
# Lays out every C and C++ file that git tracks as .clang-format says
# (clang-format -i), or only the files given.
#   scripts/format-code.sh [FILE...]
set -euo pipefail
files=()
for file in "$@"; do files+=("$(realpath "$file")"); done
cd "$(dirname "$0")/.."
. scripts/lib/clang-format.sh
if [ ${#files[@]} -gt 0 ]; then
  "$clang_format" -i --style=file "${files[@]}"
else
  tracked_cxx_files | xargs -0 -r -n 32 -P 4 "$clang_format" -i --style=file
fi
