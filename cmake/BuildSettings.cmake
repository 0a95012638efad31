# Settings of the build: the maker's servers, their access code and key, and the
# marker of the drive's load command. They are compiled into a generated source
# in the build tree; the sources themselves never hold the values.
set(UpdateServerHost "update.korvex-radar.com" CACHE STRING "Host of the update endpoint (plain HTTP)")
set(ServerAccessCode "KVX7R2Q9M4T" CACHE STRING "Access code the update server expects (11 letters and digits)")
set(ConfigServerHost "config.korvex-radar.com" CACHE STRING "Host of the configuration endpoint (HTTPS)")
set(ConfigKey "3fa9c2e" CACHE STRING "Key the configuration server expects (7 lowercase hex digits)")
set(LoadCommandMarker "4B56D35A" CACHE STRING "Four bytes, as 8 hex digits, that open the drive's load command sector")

if(NOT ServerAccessCode MATCHES "^[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]$")
  message(FATAL_ERROR "ServerAccessCode must be 11 letters and digits")
endif()
if(NOT ConfigKey MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "ConfigKey must be 7 lowercase hexadecimal digits")
endif()
if(NOT LoadCommandMarker MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
  message(FATAL_ERROR "LoadCommandMarker must be 8 hexadecimal digits")
endif()
foreach(host IN ITEMS UpdateServerHost ConfigServerHost)
  if(NOT ${host} MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "${host} must be a plain host name")
  endif()
endforeach()

set(KORVEX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.cpp.in ${KORVEX_GENERATED_DIR}/BuildSettings.cpp @ONLY)
