# The drive tests run the detector simulator's drive mode in-process beside the
# updater's drive worker (the simulator keeps its own code; the tests only join
# the two), and the end-to-end test runs both simulators and the console front end.
if(TARGET korvex_sim_tests)
  target_sources(korvex_sim_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/detector_sim/DriveMode.cpp)
  add_dependencies(korvex_sim_tests korvex-detector-sim korvex-update-server-sim korvex-updater-cli)
  target_compile_definitions(korvex_sim_tests PRIVATE
    DRIVE_DETECTOR_SIM="$<TARGET_FILE:korvex-detector-sim>"
    DRIVE_UPDATE_SERVER_SIM="$<TARGET_FILE:korvex-update-server-sim>"
    DRIVE_UPDATER_CLI="$<TARGET_FILE:korvex-updater-cli>")
  pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
  if(UMOCKDEV_FOUND)
    target_link_libraries(korvex_sim_tests PRIVATE PkgConfig::UMOCKDEV)
    target_compile_definitions(korvex_sim_tests PRIVATE
      DRIVE_UMOCKDEV_RIG="${CMAKE_CURRENT_SOURCE_DIR}/sim/drive_usb_disk.umockdev"
      DRIVE_UMOCKDEV_OTHER_DISKS="${CMAKE_CURRENT_SOURCE_DIR}/sim/drive_other_disks.umockdev")
  endif()
endif()
