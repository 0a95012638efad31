# HTTP layer: libcurl.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(korvex_platform PUBLIC PkgConfig::LIBCURL)
