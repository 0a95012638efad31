# How the programs are hardened, installed and packaged.
#
# Linux: `cpack -G DEB` (scripts/package.sh runs it and lintian) makes two
# packages and their debugging symbols:
#   korvex-updater-cli  the console front end, the udev rule, its manual page;
#                       no graphical toolkit, for service benches and headless machines
#   korvex-updater      the window, its desktop entry, icons and manual page;
#                       depends on korvex-updater-cli
#   korvex-updater{,-cli}-dbgsym   the debugging symbols of the stripped programs
# Windows: the installer and zip of cmake/WindowsPackaging.cmake.
#
# Included before the targets are defined, so that the hardening flags reach
# every one of them; the install rules below name targets only through
# generator expressions, which are resolved once all targets exist.

set(KORVEX_PACKAGE_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../res)
get_filename_component(KORVEX_PACKAGE_SOURCE_DIR ${KORVEX_PACKAGE_SOURCE_DIR} ABSOLUTE)
set(KORVEX_PACKAGE_BINARY_DIR ${CMAKE_BINARY_DIR}/package)

# --- Hardening ----------------------------------------------------------------
# The flags Debian builds its packages with: stack protector, fortified libc
# calls (they need optimisation, hence not in Debug) and read-only relocations
# bound at start. The sanitizer and fuzzing builds carry their own
# instrumentation and are left as they are; MinGW and Apple are not ELF.
if(UNIX AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT KORVEX_SANITIZE AND NOT KORVEX_FUZZ)
  add_compile_options(-fstack-protector-strong
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro,-z,now)
endif()

# --- Common package settings -----------------------------------------------------
set(CPACK_PACKAGE_NAME korvex-updater)
set(CPACK_PACKAGE_VENDOR "Korvex")
set(CPACK_PACKAGE_CONTACT "Korvex Support <support@korvex-radar.com>")

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Updater for Korvex and Olvanta radar detectors")
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackaging.cmake)
  include(CPack)
  return()
endif()

# --- Files of the Debian packages ------------------------------------------------
file(MAKE_DIRECTORY ${KORVEX_PACKAGE_BINARY_DIR})
find_program(KORVEX_GZIP gzip REQUIRED)

# The changelog's first entry names the version being packaged.
file(STRINGS ${KORVEX_PACKAGE_SOURCE_DIR}/package/changelog korvex_changelog_top LIMIT_COUNT 1)
if(NOT korvex_changelog_top MATCHES "^korvex-updater \\(${PROJECT_VERSION}\\) ")
  message(WARNING "res/package/changelog has no entry for version ${PROJECT_VERSION} at its top: "
                  "add one before packaging (scripts/package.sh refuses to package without it)")
endif()

# changelog.gz: Debian's form, compressed at the highest level without a time stamp.
add_custom_command(OUTPUT ${KORVEX_PACKAGE_BINARY_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${KORVEX_PACKAGE_SOURCE_DIR}/package/changelog ${KORVEX_PACKAGE_BINARY_DIR}/changelog
  COMMAND ${KORVEX_GZIP} -9nf ${KORVEX_PACKAGE_BINARY_DIR}/changelog
  DEPENDS ${KORVEX_PACKAGE_SOURCE_DIR}/package/changelog
  VERBATIM)
set(korvex_package_outputs ${KORVEX_PACKAGE_BINARY_DIR}/changelog.gz)

# The udev rule, with the detector's USB ids of this build. The ids are not
# known for every model: a build without them ships a rule that matches no
# device and says how to add them (README, "Packages").
set(KORVEX_USB_IDS "" CACHE STRING
    "USB ids (vvvv:pppp, lowercase hex, ';'-separated) of the detectors whose devices the udev rule opens to the user at the seat")
set(KORVEX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule is installed (relative to the prefix, or absolute such as /etc/udev/rules.d)")
set(KORVEX_UDEV_MATCHES "")
foreach(id IN LISTS KORVEX_USB_IDS)
  string(TOLOWER "${id}" id)
  if(NOT id MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f]):([0-9a-f][0-9a-f][0-9a-f][0-9a-f])$")
    message(FATAL_ERROR "KORVEX_USB_IDS: '${id}' is not vvvv:pppp (four hex digits each)")
  endif()
  set(vid ${CMAKE_MATCH_1})
  set(pid ${CMAKE_MATCH_2})
  string(APPEND KORVEX_UDEV_MATCHES
    "SUBSYSTEM==\"tty\", KERNEL==\"ttyACM[0-9]*\", ATTRS{idVendor}==\"${vid}\", ATTRS{idProduct}==\"${pid}\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
    "SUBSYSTEM==\"block\", ATTRS{idVendor}==\"${vid}\", ATTRS{idProduct}==\"${pid}\", TAG+=\"uaccess\"\n")
endforeach()
if(KORVEX_USB_IDS)
  string(TOLOWER "${KORVEX_USB_IDS}" KORVEX_UDEV_IDS_TEXT)
  string(REPLACE ";" " " KORVEX_UDEV_IDS_TEXT "${KORVEX_UDEV_IDS_TEXT}")
else()
  set(KORVEX_UDEV_IDS_TEXT "none (this rule matches no device until ids are added)")
endif()
configure_file(${KORVEX_PACKAGE_SOURCE_DIR}/70-korvex-updater.rules.in
               ${KORVEX_PACKAGE_BINARY_DIR}/70-korvex-updater.rules @ONLY)

# The programs of the packages, with their component.
set(korvex_programs korvex-updater-cli)
set(korvex_program_components cli)
if(KORVEX_BUILD_GUI)
  list(APPEND korvex_programs korvex-updater)
  list(APPEND korvex_program_components gui)
endif()

# Manual pages, made from each program's --help (which needs no display) and
# the sections in docs/man/; and each program's debugging symbols, copied off
# for its -dbgsym package (CPack strips the programs it packages). Both work
# on the programs just built, hence not in cross, sanitizer or fuzzing builds.
set(KORVEX_MAN_PAGES_BUILT OFF)
set(KORVEX_DEBUG_SYMBOLS_BUILT OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT KORVEX_SANITIZE AND NOT KORVEX_FUZZ)
  find_program(KORVEX_HELP2MAN help2man)
  if(KORVEX_HELP2MAN)
    set(KORVEX_MAN_PAGES_BUILT ON)
  else()
    message(WARNING "help2man not found: no manual pages are made, and packages made from this build lack them "
                    "(apt-get install help2man, then configure again)")
  endif()
  if(CMAKE_OBJCOPY AND CMAKE_READELF)
    set(KORVEX_DEBUG_SYMBOLS_BUILT ON)
    add_link_options(LINKER:--build-id=sha1)
  endif()
endif()

foreach(program IN LISTS korvex_programs)
  if(KORVEX_MAN_PAGES_BUILT)
    set(include_file ${CMAKE_CURRENT_LIST_DIR}/../docs/man/${program}.h2m)
    set(page ${KORVEX_PACKAGE_BINARY_DIR}/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${KORVEX_HELP2MAN} --no-info --include=${include_file} --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${KORVEX_GZIP} -9nf ${page}
      DEPENDS ${program} ${include_file}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND korvex_package_outputs ${page}.gz)
  endif()
  if(KORVEX_DEBUG_SYMBOLS_BUILT)
    set(stamp ${KORVEX_PACKAGE_BINARY_DIR}/${program}-dbgsym.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DOUTPUT_DIR=${KORVEX_PACKAGE_BINARY_DIR}/${program}-dbgsym
              -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -P ${CMAKE_CURRENT_LIST_DIR}/SplitDebugInfo.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/SplitDebugInfo.cmake
      COMMENT "Debugging symbols of ${program}"
      VERBATIM)
    list(APPEND korvex_package_outputs ${stamp})
  endif()
endforeach()

add_custom_target(korvex_package_files ALL DEPENDS ${korvex_package_outputs})

# --- Install rules of the package files ------------------------------------------
# The programs' own install() lines sit beside them (app/console, app/gui) with
# their component: cli for the console package, gui for the window's. The
# -dbgsym components are left out of a plain `cmake --install`.
foreach(program component IN ZIP_LISTS korvex_programs korvex_program_components)
  install(FILES ${KORVEX_PACKAGE_SOURCE_DIR}/package/copyright ${KORVEX_PACKAGE_BINARY_DIR}/changelog.gz
          DESTINATION share/doc/${program} COMPONENT ${component})
  if(KORVEX_MAN_PAGES_BUILT)
    install(FILES ${KORVEX_PACKAGE_BINARY_DIR}/${program}.1.gz DESTINATION share/man/man1 COMPONENT ${component})
  endif()
  if(KORVEX_DEBUG_SYMBOLS_BUILT)
    install(DIRECTORY ${KORVEX_PACKAGE_BINARY_DIR}/${program}-dbgsym/ DESTINATION .
            COMPONENT ${component}-debug EXCLUDE_FROM_ALL
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    install(FILES ${KORVEX_PACKAGE_SOURCE_DIR}/package/copyright ${KORVEX_PACKAGE_BINARY_DIR}/changelog.gz
            DESTINATION share/doc/${program}-dbgsym COMPONENT ${component}-debug EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(FILES ${KORVEX_PACKAGE_BINARY_DIR}/70-korvex-updater.rules DESTINATION ${KORVEX_UDEV_RULES_DIR} COMPONENT cli)
# The README, where the port-refusal text sends the user (format/PortRefusalText.cpp);
# the window's package depends on the console's, so it is there for both.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/korvex-updater-cli COMPONENT cli)

# --- Debian packages ----------------------------------------------------------------
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE korvex-updater)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The packaged programs are stripped; their symbols are in the -dbgsym packages.
set(CPACK_STRIP_FILES ON)

set(korvex_package_about
    "The updater finds a Korvex or Olvanta radar detector plugged in over USB,\n"
    "as a USB serial port (CDC-ACM) or as a removable drive, downloads its\n"
    "current update files (voice prompts, database, radar firmware, main\n"
    "firmware) from the maker's update server and loads them into it. A\n"
    "detector without a serial number can be given one.\n"
    ".\n")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME korvex-updater-cli)
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "Korvex and Olvanta radar detector updater (console)\n"
    ${korvex_package_about}
    "This package holds the console front end, korvex-updater-cli, for scripts,\n"
    "service benches and machines without a display: it needs no graphical\n"
    "toolkit. It also holds the udev rule that gives the user at the seat\n"
    "access to the detector and keeps ModemManager off its serial port.")
# The first 2.8.0 package, korvex-updater, held both programs: over it, the
# console package takes korvex-updater-cli over. No Breaks: the window's
# package of the same version is the one that follows it.
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "korvex-updater (<= 2.8.0)")
set(CPACK_DEBIAN_GUI_PACKAGE_NAME korvex-updater)
set(CPACK_COMPONENT_GUI_DEPENDS cli)
string(CONCAT CPACK_DEBIAN_GUI_DESCRIPTION
    "Korvex and Olvanta radar detector updater (window)\n"
    ${korvex_package_about}
    "This package holds the window, korvex-updater, with its desktop entry.\n"
    "The console front end and the udev rule come with korvex-updater-cli.")

# The symbols' components are named <component>-debug: CPack's DEB generator
# keeps a folder named <component>-dbgsym for debug packages of its own.
set(CPACK_COMPONENTS_ALL ${korvex_program_components})
foreach(program component IN ZIP_LISTS korvex_programs korvex_program_components)
  if(NOT KORVEX_DEBUG_SYMBOLS_BUILT)
    break()
  endif()
  string(TOUPPER ${component}-debug dbg)
  list(APPEND CPACK_COMPONENTS_ALL ${component}-debug)
  set(CPACK_DEBIAN_${dbg}_PACKAGE_NAME ${program}-dbgsym)
  set(CPACK_COMPONENT_${dbg}_DEPENDS ${component})
  set(CPACK_DEBIAN_${dbg}_PACKAGE_SECTION debug)
  set(CPACK_DEBIAN_${dbg}_PACKAGE_SHLIBDEPS OFF)
  string(CONCAT CPACK_DEBIAN_${dbg}_DESCRIPTION
      "debug symbols for ${program}\n"
      "The debugging information of the stripped program in ${program},\n"
      "where gdb and other debuggers find it by the program's build id.")
endforeach()

include(CPack)
