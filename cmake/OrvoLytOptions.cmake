# How the root CMakeLists.txt declares its options. Built on its own, the
# project offers each as a cache entry; as a subproject of a host's build
# (add_subdirectory, FetchContent) it writes nothing into the parent's cache,
# so there each option is a plain variable with the same default, which the
# parent may set before adding the project.
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(ORVOLYT_TOP_LEVEL ON)
else()
  set(ORVOLYT_TOP_LEVEL OFF)
endif()

# A switch: option() at the top level; a plain variable otherwise.
macro(orvolyt_option name default doc)
  if(ORVOLYT_TOP_LEVEL)
    option(${name} "${doc}" ${default})
  elseif(NOT DEFINED ${name})
    set(${name} ${default})
  endif()
endmacro()

# One of a few values (the arguments after `doc`): a STRING cache entry at the
# top level, a plain variable otherwise; any other value stops the configure.
macro(orvolyt_choice name default doc)
  if(ORVOLYT_TOP_LEVEL)
    set(${name} ${default} CACHE STRING "${doc}")
    set_property(CACHE ${name} PROPERTY STRINGS ${ARGN})
  elseif(NOT DEFINED ${name})
    set(${name} ${default})
  endif()
  set(_orvolyt_values ${ARGN})
  if(NOT ${name} IN_LIST _orvolyt_values)
    string(REPLACE ";" " or " _orvolyt_values "${_orvolyt_values}")
    message(FATAL_ERROR "${name} is '${${name}}'; it must be ${_orvolyt_values} (-D${name}=VALUE).")
  endif()
  unset(_orvolyt_values)
endmacro()

# A subproject builds against the Qt its parent chose through the usual
# QT_VERSION_MAJOR, unless the parent sets ORVOLYT_QT_MAJOR.
set(ORVOLYT_DEFAULT_QT_MAJOR 5)
if(NOT ORVOLYT_TOP_LEVEL AND DEFINED QT_VERSION_MAJOR)
  set(ORVOLYT_DEFAULT_QT_MAJOR ${QT_VERSION_MAJOR})
endif()
