#!/usr/bin/env bash
# Fails, naming them, when C or C++ files are not laid out as .clang-format
# says (scripts/format-code.sh FILE... lays them out).
#   scripts/format-check.sh         every tracked file (what CI checks: a fresh
#                                   clone has no base to compare with)
#   scripts/format-check.sh REV     only the files changed since the common
#                                   ancestor of REV and HEAD, uncommitted
#                                   changes included (e.g. origin/main)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/clang-format.sh

files=()
if [ $# -gt 1 ]; then
  echo "usage: $0 [REV]" >&2
  exit 2
elif [ $# -eq 1 ]; then
  base=$(git merge-base "$1" HEAD) || { echo "format-check.sh: no common ancestor of $1 and HEAD" >&2; exit 2; }
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")
  done < <(git diff -z --name-only --diff-filter=d "$base" -- "${cxx_patterns[@]}")
  what="C/C++ files changed since $(git rev-parse --short "$base")"
else
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")  # not deleted in the working tree
  done < <(tracked_cxx_files)
  what="tracked C/C++ files"
fi

# A file differs when clang-format's layout of it is not the file itself (a
# crash of clang-format prints nothing, which differs too).
mapfile -t differing < <(
  [ ${#files[@]} -eq 0 ] || printf '%s\0' "${files[@]}" |
    xargs -0 -n 16 -P 4 bash -c 'for f; do "$0" --style=file "$f" | cmp -s - "$f" || echo "$f"; done' "$clang_format" |
    sort)
if [ ${#differing[@]} -gt 0 ]; then
  echo "format-check.sh: of ${#files[@]} $what, ${#differing[@]} are not laid out as .clang-format says:" >&2
  printf '  %s\n' "${differing[@]}" >&2
  echo "scripts/format-code.sh FILE... lays them out (clang-format --dry-run FILE shows where)." >&2
  exit 1
fi
echo "format-check.sh: ${#files[@]} $what, all laid out as .clang-format says"
