# Wiring of the serial transfer tests and its benchmark. The unit tier runs the
# updater's exchange against the simulator's side of it in-process; the
# simulator tier needs both simulators and the console front end built.
if(TARGET korvex_unit_tests)
  target_sources(korvex_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/detector_sim/LoadingExchange.cpp)
endif()
if(TARGET korvex_sim_tests)
  add_dependencies(korvex_sim_tests korvex-detector-sim korvex-update-server-sim korvex-updater-cli)
  target_compile_definitions(korvex_sim_tests PRIVATE
    TRANSFER_DETECTOR_SIM="$<TARGET_FILE:korvex-detector-sim>"
    TRANSFER_UPDATE_SERVER_SIM="$<TARGET_FILE:korvex-update-server-sim>"
    TRANSFER_UPDATER_CLI="$<TARGET_FILE:korvex-updater-cli>")
  # The expected update files are fetched with a client of their own.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TRANSFER_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(korvex_sim_tests PRIVATE PkgConfig::TRANSFER_HTTPLIB)
endif()
add_subdirectory(${CMAKE_SOURCE_DIR}/benchmarks ${CMAKE_BINARY_DIR}/benchmarks)
# The two-updater test slows the serial-number file's read-back in the consoles
# it starts, so that their race for the file is run every time.
if(TARGET korvex_sim_tests AND UNIX)
  add_library(korvex_slow_sn_read MODULE ${CMAKE_SOURCE_DIR}/tests/preload/SlowSerialNumberRead.cpp)
  target_link_libraries(korvex_slow_sn_read PRIVATE ${CMAKE_DL_LIBS})
  # Loaded ahead of everything else: it brings no sanitizer runtime of its own.
  target_compile_options(korvex_slow_sn_read PRIVATE -fno-sanitize=all)
  target_link_options(korvex_slow_sn_read PRIVATE -fno-sanitize=all)
  add_dependencies(korvex_sim_tests korvex_slow_sn_read)
  target_compile_definitions(korvex_sim_tests PRIVATE SLOW_SN_READ_PRELOAD="$<TARGET_FILE:korvex_slow_sn_read>")
endif()
