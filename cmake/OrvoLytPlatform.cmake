# The platform the build is for, and the one place that says which files each
# platform seam takes on it. Every folder adds its platform's files with
# orvolyt_platform_sources(), never with a test of its own.
#
# ORVOLYT_PLATFORM is the platform's name as the seams' file names bear it.
if(WIN32)
  set(ORVOLYT_PLATFORM Windows)
elseif(UNIX)
  set(ORVOLYT_PLATFORM Posix)
else()
  message(FATAL_ERROR
    "OrvoLyt has no platform files for the system '${CMAKE_SYSTEM_NAME}': it builds for POSIX systems (Posix) "
    "and Windows (Windows). To add a platform, name it in ${CMAKE_CURRENT_LIST_FILE} and write a file for it for "
    "each seam of ORVOLYT_PLATFORM_SEAMS there (README.md, \"Add a platform\").")
endif()
string(TOLOWER ${ORVOLYT_PLATFORM} ORVOLYT_PLATFORM_LOWER)

# Every seam, from the project's root: one source file per platform, named with
# @Platform@ (Posix, Windows) or, in a test's lower-case name, @platform@. Each
# declares nothing of its own: it defines what the header of its name (the
# concept it serves) declares, or, for a test, adds the platform's own cases.
set(ORVOLYT_PLATFORM_SEAMS
  # The library: how SQLite's functions are found in the driver's own copy, how
  # a regular file is opened without blocking on a pipe or device, how a
  # thread's end reaches the connection registry, whether a file may be written.
  Component/Svc/OrvoLytLocalDbService/SqliteApiLoader@Platform@.cpp
  Component/Svc/OrvoLytLocalDbService/RegularFile@Platform@.cpp
  Component/Svc/OrvoLytLocalDbService/ThreadState@Platform@.cpp
  Component/Svc/OrvoLytLocalDbService/UnwritableWal@Platform@.cpp
  # The host stand-in: the default base folder.
  host/OrvoLytTools/PathUtils@Platform@.cpp
  # The tool: what it asks of the system about a project's files, and its console.
  tools/orvolyt-localdb/ProjectFiles@Platform@.cpp
  tools/orvolyt-localdb/Console@Platform@.cpp
  # The tests: process figures, special files and folder names; special files
  # in place of time.txt; running the tool as a process.
  tests/support/TestPlatform@Platform@.cpp
  tests/reliability/special_files_@platform@_test.cpp
  tools/orvolyt-localdb/tests/ToolTestSupport@Platform@.cpp)

# The system libraries a seam's file needs on one platform, linked with it.
set(ORVOLYT_PLATFORM_LIBRARIES_Windows_tests/support/TestPlatform@Platform@.cpp psapi)

# The platform's own headers (platform/OrvoLytWindows.h), for the files that
# orvolyt_platform_sources() adds; no installed header includes them.
add_library(OrvoLytPlatformHeaders INTERFACE)
target_include_directories(OrvoLytPlatformHeaders INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/platform>)

# orvolyt_platform_sources(<target> <seam>...): adds to <target> this
# platform's file of each <seam>, a name of ORVOLYT_PLATFORM_SEAMS relative to
# the calling folder, with what that file links and the platform's headers.
function(orvolyt_platform_sources target)
  set(Platform ${ORVOLYT_PLATFORM})
  set(platform ${ORVOLYT_PLATFORM_LOWER})
  foreach(seam IN LISTS ARGN)
    get_filename_component(seam_path ${seam} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH seam_name ${PROJECT_SOURCE_DIR} ${seam_path})
    if(NOT seam_name IN_LIST ORVOLYT_PLATFORM_SEAMS)
      message(FATAL_ERROR "${target}: '${seam_name}' is no platform seam: list it in ORVOLYT_PLATFORM_SEAMS "
                          "(cmake/OrvoLytPlatform.cmake), with @Platform@ where each platform's name goes.")
    endif()
    string(CONFIGURE ${seam_path} file @ONLY)
    # Configuring goes on, so that a new platform learns every file it lacks at once.
    if(NOT EXISTS ${file})
      message(SEND_ERROR "${target}: the seam ${seam_name} has no file for ${ORVOLYT_PLATFORM}: write ${file} "
                         "(README.md, \"Add a platform\").")
      continue()
    endif()
    target_sources(${target} PRIVATE ${file})
    target_link_libraries(${target} PRIVATE ${ORVOLYT_PLATFORM_LIBRARIES_${ORVOLYT_PLATFORM}_${seam_name}})
  endforeach()
  target_link_libraries(${target} PRIVATE OrvoLytPlatformHeaders)
endfunction()
