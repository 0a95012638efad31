# SHA-256 layer: libcrypto (OpenSSL).
pkg_check_modules(KORVEX_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(korvex_platform PUBLIC PkgConfig::KORVEX_LIBCRYPTO)
