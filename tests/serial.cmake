# The serial link tests need the detector simulator built, and know where it is.
if(TARGET korvex_sim_tests)
  add_dependencies(korvex_sim_tests korvex-detector-sim korvex-updater-cli)
  target_compile_definitions(korvex_sim_tests PRIVATE
    KORVEX_DETECTOR_SIM="$<TARGET_FILE:korvex-detector-sim>"
    KORVEX_UPDATER_CLI="$<TARGET_FILE:korvex-updater-cli>")
endif()

# Discovery under umockdev: its own executable, run whole under the preload of
# umockdev-wrapper (the preload must be there when the process starts).
pkg_check_modules(KORVEX_UMOCKDEV IMPORTED_TARGET umockdev-1.0)
find_program(KORVEX_UMOCKDEV_WRAPPER umockdev-wrapper)
if(KORVEX_UMOCKDEV_FOUND AND KORVEX_UMOCKDEV_WRAPPER AND TARGET korvex-detector-sim)
  add_executable(korvex_serial_umockdev_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/serial_umockdev/SerialDiscoveryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sim/SerialTestSupport.cpp)
  target_link_libraries(korvex_serial_umockdev_tests PRIVATE
    korvex_test_support PkgConfig::KORVEX_UMOCKDEV GTest::gtest_main)
  target_compile_definitions(korvex_serial_umockdev_tests PRIVATE
    KORVEX_DETECTOR_SIM="$<TARGET_FILE:korvex-detector-sim>"
    KORVEX_SHARED_RIGS="${CMAKE_CURRENT_SOURCE_DIR}/serial_umockdev")
  add_dependencies(korvex_serial_umockdev_tests korvex-detector-sim)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/scratch-umockdev)
  add_test(NAME serial_discovery_umockdev
    COMMAND ${KORVEX_UMOCKDEV_WRAPPER} $<TARGET_FILE:korvex_serial_umockdev_tests>)
  set_tests_properties(serial_discovery_umockdev PROPERTIES
    LABELS simulator
    TIMEOUT 120
    ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/scratch-umockdev")
endif()
