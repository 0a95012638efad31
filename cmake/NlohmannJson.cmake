# nlohmann-json (header-only) for the folders that read or write JSON, as the
# target KorvexJson::Json. Linux takes Debian's package as it is installed;
# the MinGW build takes the same headers from a folder that holds them alone
# (the rest of /usr/include is Linux's).
include_guard(GLOBAL)
add_library(korvex_json INTERFACE)
add_library(KorvexJson::Json ALIAS korvex_json)
if(WIN32)
  set(_korvex_json_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
  file(MAKE_DIRECTORY ${_korvex_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${_korvex_json_include}/nlohmann SYMBOLIC)
  target_include_directories(korvex_json SYSTEM INTERFACE ${_korvex_json_include})
else()
  find_package(nlohmann_json 3.11 REQUIRED CONFIG)
  target_link_libraries(korvex_json INTERFACE nlohmann_json::nlohmann_json)
endif()
