# The link check refuses a call upward that the include check cannot see: a
# small project of its own, with the layers of cmake/Layers.cmake and one
# function in app/ and in each folder it may use, each calling the function of
# a folder it may use in turn; serial/ also declares a function of app/ by hand
# and calls it. The link check of app/ must pass, that of serial/ fail, naming
# serial/, the folders it may use and the function.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -P UpCallRefused.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER)
  if(NOT ${var})
    message(FATAL_ERROR "UpCallRefused.cmake: ${var} is not given")
  endif()
endforeach()
include(${SOURCE_DIR}/cmake/Layers.cmake)  # the table (its functions are for the project below)
if(NOT serial IN_LIST KORVEX_USES_app OR app IN_LIST KORVEX_USES_serial)
  message(FATAL_ERROR "UpCallRefused.cmake: app/ no longer uses serial/, or serial/ may use app/")
endif()

set(project ${WORK_DIR}/project)
file(REMOVE_RECURSE ${WORK_DIR})
set(folders app ${KORVEX_USES_app})
set(lines
  "cmake_minimum_required(VERSION 3.25)"
  "project(UpCallRefused LANGUAGES CXX)"
  "include(${SOURCE_DIR}/cmake/Layers.cmake)")
foreach(folder IN LISTS folders)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  list(APPEND lines "korvex_folder_library(${folder} ${id}/Level.cpp)")
  set(code "int ${id}Level() { return 1; }\n")
  foreach(used IN LISTS KORVEX_USES_${folder})
    string(MAKE_C_IDENTIFIER "${used}" used_id)
    set(code "int ${used_id}Level();\nint ${id}Level() { return ${used_id}Level() + 1; }\n")
    break()
  endforeach()
  if(folder STREQUAL "serial")
    string(APPEND code "namespace dialog { int AnswerOfTheDialog(); }  // app/'s, declared by hand\n"
                       "int serialAsksTheDialog() { return dialog::AnswerOfTheDialog(); }\n")
  elseif(folder STREQUAL "app")
    string(APPEND code "int serialAsksTheDialog();\n"
                       "namespace dialog { int AnswerOfTheDialog() { return 42; } }\n"
                       "int appAsksSerial() { return serialAsksTheDialog(); }\n")
  endif()
  file(WRITE ${project}/${id}/Level.cpp "${code}")
endforeach()
list(JOIN lines "\n" text)
file(WRITE ${project}/CMakeLists.txt "${text}\n")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${WORK_DIR}/build -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the project does not configure:\n${output}")
endif()

function(build target out_status out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target ${target}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_status} ${status} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

build(korvex_layer_link_app status output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "app/ calls serial/, which it may use, and its link check failed:\n${output}")
endif()

build(korvex_layer_link_serial status output)
if(status EQUAL 0)
  message(FATAL_ERROR "serial/ calls a function of app/ and its link check passed:\n${output}")
endif()
list(JOIN KORVEX_USES_serial ", " allowed)
foreach(expected "serial/ may use only ${allowed}" "dialog::AnswerOfTheDialog()")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the failed link check of serial/ does not say \"${expected}\":\n${output}")
  endif()
endforeach()
message(STATUS "serial/'s call into app/ is refused:\n${output}")
file(REMOVE_RECURSE ${WORK_DIR})
