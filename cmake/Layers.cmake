# The updater's folders, each one static library, and the folders each may use:
# its includes and its link dependencies. Arrows go down only:
#
#   platform <- format <- core <- serial, drive, server <- app (the dialog)
#                                   <- app/start, app/console, app/gui, app/win32
#   format <- app/run (a run as data: its snapshot, rate and time left)
#             <- app/bench, app/console, app/gui, app/win32
#   format <- record (the service bench's record: SQLite, PostgreSQL)
#   app/start, record <- app/bench (the service bench: no dialog of its own) <- app/console
#
# A folder links only the libraries of the folders it may use, and the layer
# check (cmake/LayerCheck.cmake, run by every build) refuses an include line
# that reaches any other folder; the link check (cmake/LayerLinkCheck.cmake)
# refuses a call into one. Simulators (tools/) use none of them.
set(KORVEX_LAYERS platform core format record serial drive server app app/start app/run app/bench app/console app/gui app/win32)

set(KORVEX_LIBRARY_platform korvex_platform)
set(KORVEX_LIBRARY_core korvex_core)
set(KORVEX_LIBRARY_format korvex_format)
set(KORVEX_LIBRARY_record korvex_record)
set(KORVEX_LIBRARY_serial korvex_serial)
set(KORVEX_LIBRARY_drive korvex_drive)
set(KORVEX_LIBRARY_server korvex_server)
set(KORVEX_LIBRARY_app korvex_dialog)
set(KORVEX_LIBRARY_app/start korvex_start)
set(KORVEX_LIBRARY_app/run korvex_run)
set(KORVEX_LIBRARY_app/bench korvex_bench)
set(KORVEX_LIBRARY_app/console korvex_console)
set(KORVEX_LIBRARY_app/gui korvex_wxwindow)
set(KORVEX_LIBRARY_app/win32 korvex_win32window)

set(KORVEX_USES_platform "")
set(KORVEX_USES_format platform)
set(KORVEX_USES_core format platform)
set(KORVEX_USES_record format core platform)
set(KORVEX_USES_serial format core platform)
set(KORVEX_USES_drive format core platform)
set(KORVEX_USES_server format core platform)
set(KORVEX_USES_app serial drive server format core platform)
set(KORVEX_USES_app/start format core platform)
set(KORVEX_USES_app/run format core platform)
set(KORVEX_USES_app/bench app/start app/run record format core platform)
set(KORVEX_USES_app/console app app/start app/run app/bench record format core platform)
set(KORVEX_USES_app/gui app app/start app/run format core platform)
set(KORVEX_USES_app/win32 app app/start app/run format core platform)

include(${CMAKE_CURRENT_LIST_DIR}/LayerLinkCheck.cmake)

# korvex_folder_library(FOLDER source...): the folder's library, linked with the
# libraries of the folders it may use, and its link check.
function(korvex_folder_library folder)
  set(name ${KORVEX_LIBRARY_${folder}})
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(used IN LISTS KORVEX_USES_${folder})
    target_link_libraries(${name} PUBLIC ${KORVEX_LIBRARY_${used}})
  endforeach()
  korvex_layer_link_check(${folder})
endfunction()
