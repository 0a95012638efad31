# The layer check in the unit tier as well: the include lines keep to the layers
# of cmake/Layers.cmake.
add_test(NAME LayerCheck.IncludeLinesFollowTheLayers
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/LayerCheck.cmake)
set_tests_properties(LayerCheck.IncludeLinesFollowTheLayers PROPERTIES LABELS unit)
