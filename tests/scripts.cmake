# The shell scripts' own tests (tests/scripts/*-test.sh): the progress that the
# demo and the install scripts show, the waits for the system's package locks,
# and the demo's service bench on this build's programs. Once per machine: not
# again in the sanitizer builds, not for Windows.
if(UNIX AND NOT CMAKE_CROSSCOMPILING AND NOT KORVEX_SANITIZE)
  file(GLOB script_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/*-test.sh)
  foreach(script IN LISTS script_tests)
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME scripts.${name} COMMAND bash ${script})
    set_tests_properties(scripts.${name} PROPERTIES LABELS scripts TIMEOUT 240
      ENVIRONMENT KORVEX_BUILD_DIR=${CMAKE_BINARY_DIR})
  endforeach()
endif()
