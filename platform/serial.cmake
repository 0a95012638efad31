# The serial platform layer lists devices through libudev.
pkg_check_modules(KORVEX_LIBUDEV REQUIRED IMPORTED_TARGET libudev)
target_link_libraries(korvex_platform PUBLIC PkgConfig::KORVEX_LIBUDEV)
