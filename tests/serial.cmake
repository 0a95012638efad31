# The serial link tests need the detector simulator built, and know where it is.
if(TARGET korvex_sim_tests)
  add_dependencies(korvex_sim_tests korvex-detector-sim korvex-updater-cli)
  target_compile_definitions(korvex_sim_tests PRIVATE
    KORVEX_DETECTOR_SIM="$<TARGET_FILE:korvex-detector-sim>"
    KORVEX_UPDATER_CLI="$<TARGET_FILE:korvex-updater-cli>")
endif()
