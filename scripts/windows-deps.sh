#!/usr/bin/env bash
# Builds the service bench's record libraries for the Windows build, static for
# x86_64-w64-mingw32, from Debian's own source packages: SQLite (its
# single-file amalgamation) and libpq (PostgreSQL's client library).
#   scripts/windows-deps.sh PREFIX
# Installs PREFIX/include (sqlite3.h, libpq-fe.h and what it includes) and
# PREFIX/lib (libsqlite3.a, libpq.a, libpgcommon_shlib.a, libpgport_shlib.a),
# which cmake/WindowsDatabaseLibraries.cmake links. PREFIX/windows-deps.stamp
# names the source versions built (and this script's hash): while it matches,
# a run does nothing. Works in PREFIX/src, removed once the build is in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] && [ -n "$1" ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
mkdir -p "$1"
prefix="$(cd "$1" && pwd)"

began=$SECONDS
step() { echo "== windows-deps [$(( SECONDS - began ))s] $*"; }
fail() {
  echo "windows-deps.sh: $1" >&2
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    echo "windows-deps.sh: the end of $2:" >&2
    tail -n 40 "$2" >&2
  fi
  exit 1
}
trap 'echo "windows-deps.sh: failed (line $LINENO: $BASH_COMMAND)" >&2' ERR
# run LOG COMMAND...: the command's output goes to LOG, shown when it fails.
run() {
  local log=$1; shift
  "$@" >"$log" 2>&1 || fail "failed: $*" "$log"
}

host=x86_64-w64-mingw32
cc=$host-gcc-posix
sqlite_source=sqlite3
pq_source=postgresql-15
stamp=$prefix/windows-deps.stamp
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# shellcheck source=lib/apt-get.sh
. "$root/scripts/lib/apt-get.sh"

# Two builds sharing the prefix would overwrite each other's files.
exec 9>"$prefix/.windows-deps.lock"
if ! flock -n 9; then
  echo "windows-deps.sh: waiting for another run on $prefix"
  flock 9
fi

# source_version NAME: the newest version of source package NAME that apt knows.
source_version() {
  local v best=""
  while read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p')
  [ -n "$best" ] && echo "$best"
}

# apt-get source needs deb-src entries: the same archives as the machine's
# binary ones, in a sources file of our own.
if ! source_version "$sqlite_source" >/dev/null || ! source_version "$pq_source" >/dev/null; then
  binary_sources=/etc/apt/sources.list.d/debian.sources
  src_sources=/etc/apt/sources.list.d/korvex-deb-src.sources
  [ -f "$binary_sources" ] || fail "no $binary_sources to make the deb-src entries from"
  step "adding Debian's source archives ($src_sources) and reading them"
  entries=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
    { n = split($0, line, "\n"); deb = 0; out = ""
      for (i = 1; i <= n; i++) {
        if (line[i] ~ /^Types:/) { if (line[i] ~ /[ \t]deb([ \t]|$)/) deb = 1; line[i] = "Types: deb-src" }
        out = out line[i] "\n"
      }
      if (deb) printf "%s\n", out }' "$binary_sources")
  [ -n "$entries" ] || fail "$binary_sources has no 'Types: deb' entry to make deb-src entries from"
  printf '%s' "$entries" | "${sudo_cmd[@]}" tee "$src_sources" >/dev/null
  apt_get update -qq
fi
sqlite_version=$(source_version "$sqlite_source") ||
  fail "apt finds no source package $sqlite_source (deb-src entries and 'apt-get update')"
pq_version=$(source_version "$pq_source") ||
  fail "apt finds no source package $pq_source (deb-src entries and 'apt-get update')"
recipe=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-16)
stamp_text="$sqlite_source $sqlite_version
$pq_source $pq_version
windows-deps.sh $recipe"
installed=(
  include/sqlite3.h include/libpq-fe.h include/libpq-events.h include/postgres_ext.h include/pg_config_ext.h
  lib/libsqlite3.a lib/libpq.a lib/libpgcommon_shlib.a lib/libpgport_shlib.a
)
all_installed() {
  local f
  for f in "${installed[@]}"; do [ -f "$prefix/$f" ] || return 1; done
}
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ] && all_installed; then
  echo "== windows-deps: SQLite $sqlite_version and libpq $pq_version are built in $prefix already; nothing to do"
  exit 0
fi

packages=(
  dpkg-dev make gcc libc6-dev tcl  # apt-get source; SQLite's amalgamation is made by native tools and tclsh
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
)
apt_install_missing "${packages[@]}"

# A build of other versions (or one cut short) goes first: no stamp until all is in.
rm -f "$stamp"
work=$prefix/src
rm -rf "$work"
mkdir -p "$work/sqlite" "$work/pq" "$prefix/include" "$prefix/lib"
jobs=$(nproc)
sqlite_pid=""
stop_background() {
  if [ -n "$sqlite_pid" ] && kill -0 "$sqlite_pid" 2>/dev/null; then
    kill "$sqlite_pid" 2>/dev/null || true
    wait "$sqlite_pid" 2>/dev/null || true
  fi
}
trap stop_background EXIT

# get_source NAME VERSION DIR: unpacks the source package (Debian's patches
# applied) in DIR and prints the tree it made.
get_source() {
  local apt_opts=(-q)
  # Run as root, apt downloads as _apt, which cannot write DIR: it says so for each file.
  [ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
  (cd "$3" && apt-get source "${apt_opts[@]}" "$1=$2") >"$3/apt-get-source.log" 2>&1 ||
    fail "apt-get source $1=$2 failed" "$3/apt-get-source.log"
  local trees=("$3"/*/)
  [ ${#trees[@]} -eq 1 ] && [ -d "${trees[0]}" ] || fail "apt-get source $1 left no single source tree in $3"
  echo "${trees[0]%/}"
}

step "SQLite: the source of $sqlite_source $sqlite_version"
sqlite_src=$(get_source "$sqlite_source" "$sqlite_version" "$work/sqlite")
step "SQLite: making the amalgamation (sqlite3.c)"
mkdir -p "$work/sqlite-build"
# The tools that make it run here: a native configure. No Tcl extension: only tclsh is used.
run "$work/sqlite-build/configure.log" env -C "$work/sqlite-build" "$sqlite_src/configure" --disable-tcl
run "$work/sqlite-build/make.log" make -C "$work/sqlite-build" sqlite3.c
# The options of Debian's libsqlite3 (which the Linux build links), so that the
# record behaves alike on both systems; extensions are never loaded.
sqlite_flags=(
  -O2 -DNDEBUG -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION
  -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
  -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
  -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
  -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_JSON1 -DSQLITE_ENABLE_MATH_FUNCTIONS
  -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000
)
# The longest single compile: it runs beside the libpq build.
step "SQLite: compiling sqlite3.c for $host (beside the libpq build)"
"$cc" -c "${sqlite_flags[@]}" -o "$work/sqlite-build/sqlite3.o" "$work/sqlite-build/sqlite3.c" \
  >"$work/sqlite-build/compile.log" 2>&1 &
sqlite_pid=$!

step "libpq: the source of $pq_source $pq_version"
pq_src=$(get_source "$pq_source" "$pq_version" "$work/pq")
step "libpq: configure for $host"
pq_build=$work/pq-build
mkdir -p "$pq_build"
run "$pq_build/configure.log" env -C "$pq_build" "$pq_src/configure" \
  --build="$(gcc -dumpmachine)" --host="$host" CC="$cc" \
  --without-readline --without-zlib --without-icu --without-openssl
step "libpq: building it with libpgport and libpgcommon"
run "$pq_build/make.log" make -C "$pq_build/src/interfaces/libpq" -j"$jobs"
# On Windows the tree's libpq.a is the DLL's import library: the static one is
# made here from libpq's objects, less its version resource (the program has its own).
cat >"$pq_build/objects.mk" <<'EOF'
windows-deps-objects:
	@echo $(filter-out $(WIN32RES),$(OBJS))
EOF
read -r -a pq_objects < <(make -s -C "$pq_build/src/interfaces/libpq" -f Makefile -f "$pq_build/objects.mk" windows-deps-objects)
[ ${#pq_objects[@]} -gt 0 ] || fail "libpq's Makefile named no objects"
step "libpq: the static libpq.a"
rm -f "$pq_build/libpq-static.a"
(cd "$pq_build/src/interfaces/libpq" && "$host-ar" crs "$pq_build/libpq-static.a" "${pq_objects[@]}")
# libpq's own pthread stand-in (a mutex over a critical section) is named as
# winpthreads' functions are, which the program links too (std::thread): with
# both in one program the link fails, or one's mutexes go to the other's code.
# Within libpq.a its functions take names of their own.
renames=()
while read -r symbol; do
  renames+=(--redefine-sym "$symbol=pq_$symbol")
done < <("$host-nm" -g --defined-only "$pq_build/libpq-static.a" | awk '$3 ~ /^pthread_/ { print $3 }')
[ ${#renames[@]} -eq 0 ] || "$host-objcopy" "${renames[@]}" "$pq_build/libpq-static.a"
if "$host-nm" -A "$pq_build/libpq-static.a" "$pq_build/src/common/libpgcommon_shlib.a" \
    "$pq_build/src/port/libpgport_shlib.a" | grep -E ' [TUDB] pthread_'; then
  fail "libpq or its helpers still define or call pthread_ functions (above): they would meet winpthreads'"
fi

step "SQLite: waiting for sqlite3.c"
wait "$sqlite_pid" || { sqlite_pid=""; fail "compiling sqlite3.c failed" "$work/sqlite-build/compile.log"; }
sqlite_pid=""
rm -f "$work/sqlite-build/libsqlite3.a"
"$host-ar" crs "$work/sqlite-build/libsqlite3.a" "$work/sqlite-build/sqlite3.o"

step "installing into $prefix"
install -m 644 "$work/sqlite-build/sqlite3.h" "$pq_src/src/interfaces/libpq/libpq-fe.h" \
  "$pq_src/src/interfaces/libpq/libpq-events.h" "$pq_src/src/include/postgres_ext.h" \
  "$pq_build/src/include/pg_config_ext.h" "$prefix/include/"
install -m 644 "$work/sqlite-build/libsqlite3.a" "$prefix/lib/libsqlite3.a"
install -m 644 "$pq_build/libpq-static.a" "$prefix/lib/libpq.a"
install -m 644 "$pq_build/src/common/libpgcommon_shlib.a" "$pq_build/src/port/libpgport_shlib.a" "$prefix/lib/"

# A program with both libraries and winpthreads, linked as
# cmake/WindowsDatabaseLibraries.cmake links them.
step "checking that a static Windows program links them"
cat >"$work/link-check.c" <<'EOF'
#include <pthread.h>
#include <stdio.h>
#include <sqlite3.h>
#include <libpq-fe.h>
int main(void) {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&m);
  printf("%s %d\n", sqlite3_libversion(), PQlibVersion());
  return pthread_mutex_unlock(&m);
}
EOF
run "$work/link-check.log" "$cc" -static -pthread -I"$prefix/include" -o "$work/link-check.exe" "$work/link-check.c" \
  "$prefix/lib/libsqlite3.a" "$prefix/lib/libpq.a" "$prefix/lib/libpgcommon_shlib.a" "$prefix/lib/libpgport_shlib.a" \
  -lws2_32 -lsecur32 -lshell32 -ladvapi32

all_installed || fail "not all of ${installed[*]} are in $prefix"
printf '%s\n' "$stamp_text" >"$stamp"
rm -rf "$work"
step "SQLite $sqlite_version and libpq $pq_version are in $prefix"
