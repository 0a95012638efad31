# The layers at link time. The include check (LayerCheck.cmake) reads include
# lines only: a function of a higher folder declared by hand links in the
# programs, which hold every folder. So each folder's library is also linked on
# its own, whole, into a program that never runs, with only the libraries of the
# folders it may use (and their system libraries): a call upward is then an
# undefined symbol, and LayerLinkRun.cmake names the folder and the symbol.

set(KORVEX_LAYER_LINK_DIR ${CMAKE_CURRENT_LIST_DIR})

# korvex_layer_link_check(FOLDER): the link check of the folder's library, made
# by every build.
function(korvex_layer_link_check folder)
  set(library ${KORVEX_LIBRARY_${folder}})
  string(REPLACE "/" "_" name "korvex_layer_link_${folder}")
  list(JOIN KORVEX_USES_${folder} "," uses)
  add_executable(${name} ${KORVEX_LAYER_LINK_DIR}/LayerLinkMain.cpp)
  # Whole: an object that no other one needs is checked too.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  # Debug sections are of no use in a program that never runs, and copying
  # them is most of the time of the link.
  target_link_options(${name} PRIVATE -Wl,--strip-debug)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer-links
    CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-DKORVEX_LAYER=${folder};-DKORVEX_USES=${uses};-P;${KORVEX_LAYER_LINK_DIR}/LayerLinkRun.cmake;--")
endfunction()
