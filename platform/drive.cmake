# Drive layer: libudev lists the block devices, libblkid reads volume labels.
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)
pkg_check_modules(LIBBLKID REQUIRED IMPORTED_TARGET blkid)
target_link_libraries(korvex_platform PUBLIC PkgConfig::LIBUDEV PkgConfig::LIBBLKID)
