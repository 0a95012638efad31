# shellcheck shell=bash
# Sourced. What scripts/format-code.sh and format-check.sh share: the
# clang-format to run and the C and C++ files that git tracks.

# clang-format 14 is the one .clang-format was tuned with (Debian 12's);
# another version lays out some lines otherwise.
clang_format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$clang_format" ] || { echo "$(basename "$0"): clang-format is not installed (scripts/install-deps.sh)" >&2; exit 2; }
case "$("$clang_format" --version)" in
  *" version 14."*) ;;
  *) echo "$(basename "$0"): $("$clang_format" --version) is not clang-format 14: some lines may differ" >&2 ;;
esac

cxx_patterns=('*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx')

# tracked_cxx_files [GIT-LS-FILES OPTIONS]: the tracked C and C++ files, NUL-separated.
tracked_cxx_files() { git ls-files -z "$@" -- "${cxx_patterns[@]}"; }
