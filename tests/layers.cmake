# The layer checks in the unit tier as well: the include lines keep to the
# layers of cmake/Layers.cmake, and a call upward that no include line shows
# is refused by the link check (a small project of its own, in the build tree).
add_test(NAME LayerCheck.IncludeLinesFollowTheLayers
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/LayerCheck.cmake)
add_test(NAME LayerCheck.LinkRefusesACallUpward
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/layer-link-upcall
                 -DGENERATOR=${CMAKE_GENERATOR} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 -P ${CMAKE_SOURCE_DIR}/tests/layers/UpCallRefused.cmake)
set_tests_properties(LayerCheck.IncludeLinesFollowTheLayers LayerCheck.LinkRefusesACallUpward PROPERTIES LABELS unit)
