# The service bench's record libraries for the Windows build: SQLite and libpq,
# static, as scripts/windows-deps.sh builds them into KORVEX_WIN_DEPS_DIR.
#   KorvexDb::SQLite3   sqlite3.h, libsqlite3.a
#   KorvexDb::PQ        libpq-fe.h, libpq.a with the PostgreSQL helpers and the
#                       Windows libraries that it calls
# The Linux build takes both from the system instead.
include_guard(GLOBAL)
if(NOT WIN32)
  message(FATAL_ERROR "WindowsDatabaseLibraries.cmake is for the Windows build only")
endif()

set(KORVEX_WIN_DEPS_DIR "${CMAKE_BINARY_DIR}/deps" CACHE PATH
  "Where scripts/windows-deps.sh installed SQLite and libpq for Windows")

set(_korvex_db_dir "${KORVEX_WIN_DEPS_DIR}")
set(_korvex_db_files
  windows-deps.stamp
  include/sqlite3.h include/libpq-fe.h include/postgres_ext.h include/pg_config_ext.h
  lib/libsqlite3.a lib/libpq.a lib/libpgcommon_shlib.a lib/libpgport_shlib.a)
set(_korvex_db_missing "")
foreach(_file IN LISTS _korvex_db_files)
  if(NOT EXISTS "${_korvex_db_dir}/${_file}")
    list(APPEND _korvex_db_missing "${_file}")
  endif()
endforeach()
if(_korvex_db_missing)
  list(JOIN _korvex_db_missing ", " _korvex_db_missing)
  message(FATAL_ERROR
    "The Windows build needs SQLite and libpq built for it in KORVEX_WIN_DEPS_DIR "
    "(${_korvex_db_dir}), which lacks: ${_korvex_db_missing}.\n"
    "Build them with\n  scripts/windows-deps.sh ${_korvex_db_dir}\n"
    "and configure with -DKORVEX_WIN_DEPS_DIR=${_korvex_db_dir} (its default is <build>/deps).")
endif()
# Libraries rebuilt from newer sources configure the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_korvex_db_dir}/windows-deps.stamp")

add_library(KorvexDb::SQLite3 STATIC IMPORTED GLOBAL)
set_target_properties(KorvexDb::SQLite3 PROPERTIES
  IMPORTED_LOCATION "${_korvex_db_dir}/lib/libsqlite3.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_korvex_db_dir}/include")

# libpgcommon and libpgport after libpq, which calls them; then Winsock, SSPI
# (secur32), the profile folder that holds pgpass.conf (shell32) and the
# account and token calls (advapi32).
add_library(KorvexDb::PQ STATIC IMPORTED GLOBAL)
set_target_properties(KorvexDb::PQ PROPERTIES
  IMPORTED_LOCATION "${_korvex_db_dir}/lib/libpq.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_korvex_db_dir}/include"
  INTERFACE_LINK_LIBRARIES
    "${_korvex_db_dir}/lib/libpgcommon_shlib.a;${_korvex_db_dir}/lib/libpgport_shlib.a;ws2_32;secur32;shell32;advapi32")

unset(_korvex_db_dir)
unset(_korvex_db_files)
unset(_korvex_db_missing)
