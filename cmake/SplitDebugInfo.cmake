# Copies the debugging information of a program into the layout debuggers look
# it up by, its build id: OUTPUT_DIR/lib/debug/.build-id/<2 hex digits>/<rest>.debug.
# The packaged program is stripped by CPack; this file goes to its -dbgsym package.
#   cmake -DPROGRAM=... -DOUTPUT_DIR=... -DOBJCOPY=... -DREADELF=... -P SplitDebugInfo.cmake
foreach(var IN ITEMS PROGRAM OUTPUT_DIR OBJCOPY READELF)
  if(NOT ${var})
    message(FATAL_ERROR "SplitDebugInfo.cmake: ${var} is not given")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -n ${PROGRAM} OUTPUT_VARIABLE notes RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "SplitDebugInfo.cmake: ${READELF} cannot read ${PROGRAM}")
endif()
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "SplitDebugInfo.cmake: ${PROGRAM} has no build id (link it with --build-id)")
endif()
set(debug_file ${OUTPUT_DIR}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)

# A build id of an earlier build must not linger in the package.
file(REMOVE_RECURSE ${OUTPUT_DIR})
get_filename_component(debug_dir ${debug_file} DIRECTORY)
file(MAKE_DIRECTORY ${debug_dir})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug --compress-debug-sections ${PROGRAM} ${debug_file}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "SplitDebugInfo.cmake: ${OBJCOPY} cannot copy the debugging information of ${PROGRAM}")
endif()
