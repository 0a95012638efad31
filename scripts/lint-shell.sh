#!/usr/bin/env bash
# Runs shellcheck on every shell script that git tracks (a name ending in .sh,
# or a first line that runs sh, bash, dash or ksh) and fails on any warning or
# error. What a script sources is followed and checked with it (where to look
# is in .shellcheckrc).
#   scripts/lint-shell.sh             every script
#   scripts/lint-shell.sh FILE...     those files only
set -euo pipefail
scripts=()
for file in "$@"; do scripts+=("$(realpath "$file")"); done
cd "$(dirname "$0")/.."
command -v shellcheck >/dev/null || { echo "lint-shell.sh: shellcheck is not installed (scripts/install-deps.sh)" >&2; exit 2; }

if [ ${#scripts[@]} -eq 0 ]; then
  while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue  # deleted in the working tree
    case "$file" in
      *.sh) scripts+=("$file") ;;
      *) head -n1 "$file" | grep -qE '^#!.*[/ ](ba|da|k)?sh( |$)' && scripts+=("$file") ;;
    esac
  done < <(git ls-files -z)
fi
[ ${#scripts[@]} -gt 0 ] || { echo "lint-shell.sh: no shell scripts found" >&2; exit 2; }

if shellcheck --external-sources --severity=warning "${scripts[@]}"; then
  echo "shellcheck: ${#scripts[@]} scripts, no warnings"
else
  echo "lint-shell.sh: shellcheck found warnings (above)" >&2
  exit 1
fi
