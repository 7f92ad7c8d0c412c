# Options, and what changes when the project is a subproject of a host's build
# (add_subdirectory, FetchContent): there only the library and the stand-in it
# links are built, and nothing is written into the parent's cache. A parent
# sets any option as a plain variable before adding the project.
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(ORVOLYT_TOP_LEVEL ON)
else()
  set(ORVOLYT_TOP_LEVEL OFF)
endif()

# option() at the top level; a plain variable with the same default otherwise.
macro(orvolyt_option name doc default)
  if(ORVOLYT_TOP_LEVEL)
    option(${name} "${doc}" ${default})
  elseif(NOT DEFINED ${name})
    set(${name} ${default})
  endif()
endmacro()

if(ORVOLYT_TOP_LEVEL)
  set(ORVOLYT_QT_MAJOR 5 CACHE STRING "Major version of Qt to build against (5 or 6)")
  set_property(CACHE ORVOLYT_QT_MAJOR PROPERTY STRINGS 5 6)
elseif(NOT DEFINED ORVOLYT_QT_MAJOR)
  # A parent that chose its Qt through the usual QT_VERSION_MAJOR gets the same.
  if(DEFINED QT_VERSION_MAJOR)
    set(ORVOLYT_QT_MAJOR ${QT_VERSION_MAJOR})
  else()
    set(ORVOLYT_QT_MAJOR 5)
  endif()
endif()
if(NOT ORVOLYT_QT_MAJOR MATCHES "^[56]$")
  message(FATAL_ERROR "ORVOLYT_QT_MAJOR is '${ORVOLYT_QT_MAJOR}'; it must be 5 or 6 (-DORVOLYT_QT_MAJOR=6 for Qt 6).")
endif()

orvolyt_option(ORVOLYT_BUILD_TESTS "Build the tests (needs GoogleTest and SQLite's development files)" ${ORVOLYT_TOP_LEVEL})
orvolyt_option(ORVOLYT_BUILD_TOOL "Build the orvolyt-localdb command-line tool (needs SQLite's development files)" ${ORVOLYT_TOP_LEVEL})
orvolyt_option(ORVOLYT_BUILD_BENCHMARKS "Build the benchmarks in Release builds (needs Google Benchmark)" ${ORVOLYT_TOP_LEVEL})
orvolyt_option(ORVOLYT_INSTALL "Install rules, the CMake packages and the Debian package set-up" ${ORVOLYT_TOP_LEVEL})
orvolyt_option(ORVOLYT_BUILD_DOCS "Build the API documentation with Doxygen (target docs)" OFF)
orvolyt_option(ORVOLYT_DOCS_WARNINGS_AS_ERRORS "Fail the docs target on any Doxygen warning" OFF)
