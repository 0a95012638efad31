# Runs the link of one folder's link check (LayerLinkCheck.cmake) and, when it
# fails, says which folder refers to what outside the folders it may use.
#   cmake -DKORVEX_LAYER=serial -DKORVEX_USES=format,core,platform -P LayerLinkRun.cmake -- LINK COMMAND...
set(command "")
set(after_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator ON)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "LayerLinkRun.cmake: no link command after --")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  if(output)
    message(NOTICE "${output}")
  endif()
  return()
endif()

# GNU ld says "undefined reference to `f()'" after the function that refers to
# it; lld says "undefined symbol: f()", then where it is referenced.
string(REGEX MATCHALL "[^\n]*(undefined reference to|undefined symbol:|: in function|>>> referenced by)[^\n]*"
       undefined "${output}")
if(NOT undefined)
  message(FATAL_ERROR "the link check of ${KORVEX_LAYER}/ failed:\n${output}")
endif()
list(REMOVE_DUPLICATES undefined)
list(JOIN undefined "\n  " text)
if(KORVEX_USES STREQUAL "")
  set(allowed "no other folder")
else()
  string(REPLACE "," ", " allowed "${KORVEX_USES}")
endif()
message(FATAL_ERROR "${KORVEX_LAYER}/ may use only ${allowed}, but refers to what none of them has:\n  ${text}")
