# The update server client's simulator tests run the update server simulator
# and recompute the served bytes with its own helpers.
if(TARGET korvex_sim_tests)
  add_dependencies(korvex_sim_tests korvex-update-server-sim)
  target_compile_definitions(korvex_sim_tests PRIVATE
    KORVEX_UPDATE_SERVER_SIM="$<TARGET_FILE:korvex-update-server-sim>")
  target_link_libraries(korvex_sim_tests PRIVATE korvex_update_file_bytes)
endif()
