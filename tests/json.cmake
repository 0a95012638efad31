# The unit tier reads the exports' JSON lines back with the library that writes them.
if(TARGET korvex_unit_tests)
  target_link_libraries(korvex_unit_tests PRIVATE KorvexJson::Json)
endif()
