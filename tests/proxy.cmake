# The loopback proxy as a program, for the Wine rigs (tests/wine/http-update.sh).
if(TARGET korvex_test_support)
  add_executable(korvex-test-proxy ${CMAKE_CURRENT_SOURCE_DIR}/tools/LoopbackProxyMain.cpp)
  target_link_libraries(korvex-test-proxy PRIVATE korvex_test_support)
endif()
