# The window tier: the real wxWidgets window. Each test process starts a
# private Xvfb server of its own (tests/window/PrivateDisplay.cpp), so listing
# the tests at build time needs no display and the tests never draw on a
# developer's desktop.
if(TARGET korvex_window_tests)
  target_link_libraries(korvex_window_tests PRIVATE korvex_wxwindow)
endif()

# One test runs the installed program itself on the private display.
if(TARGET korvex_window_tests AND TARGET korvex-updater)
  add_dependencies(korvex_window_tests korvex-updater)
  target_compile_definitions(korvex_window_tests PRIVATE KORVEX_UPDATER_EXE="$<TARGET_FILE:korvex-updater>")
endif()

# The whole updates in the window run against both simulators.
if(TARGET korvex_window_tests)
  add_dependencies(korvex_window_tests korvex-detector-sim korvex-update-server-sim)
  target_compile_definitions(korvex_window_tests PRIVATE
    KORVEX_DETECTOR_SIM="$<TARGET_FILE:korvex-detector-sim>"
    KORVEX_UPDATE_SERVER_SIM="$<TARGET_FILE:korvex-update-server-sim>")
endif()

# A detector's drive attached when the window starts: the drive rig of the
# simulator tier, with the simulator's drive mode it is built beside.
if(TARGET korvex_window_tests)
  target_sources(korvex_window_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/sim/DriveRig.cpp
                                             ${CMAKE_SOURCE_DIR}/tools/detector_sim/DriveMode.cpp)
endif()

# A notification service of our own on a private session bus: what the window
# asks the desktop to show at an update's end is seen by the test.
find_package(PkgConfig QUIET)
if(TARGET korvex_window_tests AND PkgConfig_FOUND)
  pkg_check_modules(KORVEX_GIO QUIET IMPORTED_TARGET gio-2.0)
  if(KORVEX_GIO_FOUND)
    add_executable(korvex-fake-notifications ${CMAKE_SOURCE_DIR}/tests/window/notifications/FakeNotificationServer.cpp)
    target_link_libraries(korvex-fake-notifications PRIVATE PkgConfig::KORVEX_GIO)
    add_dependencies(korvex_window_tests korvex-fake-notifications)
    target_link_libraries(korvex_window_tests PRIVATE PkgConfig::KORVEX_GIO)
    target_compile_definitions(korvex_window_tests PRIVATE
      KORVEX_FAKE_NOTIFICATIONS="$<TARGET_FILE:korvex-fake-notifications>")
  endif()
endif()
