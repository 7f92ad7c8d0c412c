# The Windows build as a ZIP for host teams (`cpack -G ZIP` in a MinGW build
# folder), and a second one with its debug files:
#   NAME.zip
#     bin/, lib/, include/  the library's DLL, its import library, headers and
#                           CMake, pkg-config and qmake files, and the host
#                           stand-in's, as a host team builds against them
#     orvolyt-localdb/      the tool with every DLL it needs beside it, found
#                           from the import tables at install time, so that it
#                           runs from the folder as it is
#     doc/                  the API documentation, HTML and .qch (with
#                           ORVOLYT_BUILD_DOCS)
#     THIRD-PARTY.md, licenses/  what the bundled DLLs are, their licences and
#                           sources (ORVOLYT_WINDOWS_NOTICES_DIR)
#   NAME-debug.zip          FILE.debug for every EXE and DLL of the first, in
#                           the same folders: unpacked over it, gdb finds them
#                           through each binary's .gnu_debuglink
# Every installed EXE and DLL has its debug sections moved into FILE.debug,
# by `cmake --install` as well; Windows' own DLLs are the system's.

# The debug files are split by install code run for every component
# (ALL_COMPONENTS), which needs CMake 3.21; the library's own install rules
# do not.
if(CMAKE_VERSION VERSION_LESS 3.21)
  message(WARNING "The Windows ZIP's rules need CMake 3.21 or newer (this is ${CMAKE_VERSION}); "
    "they are left out, the library's install rules stay")
  return()
endif()

set(ORVOLYT_TOOL_DLL_FOLDER orvolyt-localdb)
set(ORVOLYT_WINDOWS_DLL_DIRECTORIES "" CACHE STRING
  "More folders, besides Qt's, SQLite's and the compiler's, in which the Windows tool folder's DLLs are found")
set(ORVOLYT_WINDOWS_NOTICES_DIR "" CACHE PATH
  "Folder with THIRD-PARTY.md and licenses/ for the bundled DLLs, put at the Windows ZIP's top")

foreach(tool OBJDUMP OBJCOPY)
  if(NOT CMAKE_${tool})
    message(FATAL_ERROR "The Windows ZIP needs MinGW's ${tool} (CMAKE_${tool}); the toolchain's binutils have it")
  endif()
endforeach()

set(ORVOLYT_WINDOWS_INSTALL_SETTINGS "
  set(ORVOLYT_OBJDUMP [[${CMAKE_OBJDUMP}]])
  set(ORVOLYT_OBJCOPY [[${CMAKE_OBJCOPY}]])
  set(ORVOLYT_SYSTEM_DLLS_FILE [[${PROJECT_SOURCE_DIR}/cmake/windows-system-dlls.txt]])
  include([[${PROJECT_SOURCE_DIR}/cmake/OrvoLytWindowsRuntime.cmake]])")

if(TARGET orvolyt-localdb)
  # Searched in this order: our own DLLs in the build tree, MinGW's runtime
  # where the compiler keeps it, Qt's, SQLite's (beside its import library's
  # folder, as its own build installs it).
  set(dll_directories $<TARGET_FILE_DIR:OrvoLytLocalDbService>)
  foreach(library IN LISTS ORVOLYT_HOST_LIBRARIES)
    list(APPEND dll_directories $<TARGET_FILE_DIR:${library}>)
  endforeach()
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      get_filename_component(found "${found}" DIRECTORY)
      list(APPEND dll_directories "${found}")
    endif()
  endforeach()
  get_filename_component(sqlite_prefix "${SQLite3_INCLUDE_DIR}" DIRECTORY)
  list(APPEND dll_directories $<TARGET_FILE_DIR:${ORVOLYT_QT}::Core> ${sqlite_prefix}/bin)
  list(APPEND dll_directories ${ORVOLYT_WINDOWS_DLL_DIRECTORIES})
  list(REMOVE_DUPLICATES dll_directories)

  # Qt loads its SQLite driver from sqldrivers/ beside the program: no import
  # names it, so it is installed by name; what it imports is gathered below.
  install(FILES $<TARGET_FILE:${ORVOLYT_QT}::QSQLiteDriverPlugin>
    DESTINATION ${ORVOLYT_TOOL_DLL_FOLDER}/sqldrivers COMPONENT Tool)
  install(CODE "${ORVOLYT_WINDOWS_INSTALL_SETTINGS}
    set(ORVOLYT_DLL_DIRECTORIES [[${dll_directories}]])
    orvolyt_windows_tool_closure(${ORVOLYT_TOOL_DLL_FOLDER})"
    COMPONENT Tool)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT Development)
if(ORVOLYT_WINDOWS_NOTICES_DIR)
  if(NOT EXISTS "${ORVOLYT_WINDOWS_NOTICES_DIR}/THIRD-PARTY.md")
    message(FATAL_ERROR "ORVOLYT_WINDOWS_NOTICES_DIR (${ORVOLYT_WINDOWS_NOTICES_DIR}) has no THIRD-PARTY.md; "
      "packaging/windows-notices.sh makes that folder")
  endif()
  install(DIRECTORY "${ORVOLYT_WINDOWS_NOTICES_DIR}/" DESTINATION . COMPONENT Development)
else()
  message(WARNING "ORVOLYT_WINDOWS_NOTICES_DIR is not set: the Windows ZIP then lacks the licences of the "
    "Qt, SQLite and MinGW DLLs it bundles, without which it may not be passed on "
    "(packaging/windows-notices.sh makes the folder; scripts/windows.sh does)")
endif()
if(NOT TARGET docs)
  message(STATUS "The Windows ZIP has no API documentation: configure with -DORVOLYT_BUILD_DOCS=ON to add it")
endif()

# Last, once every component's files are in: each EXE and DLL of ours and the
# bundled ones, stripped, with its debug file beside it.
install(CODE "${ORVOLYT_WINDOWS_INSTALL_SETTINGS}
  orvolyt_windows_split_debug()" ALL_COMPONENTS)

set(CPACK_PACKAGE_NAME OrvoLytLocalDbService${ORVOLYT_FILE_SUFFIX})
set(CPACK_PACKAGE_VENDOR "OrvoLytLocalDbService authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# OrvoLytLocalDbService-1.0.0-win64-mingw.zip for Qt 5, ...-win64-mingw-qt6.zip for Qt 6.
set(CPACK_PACKAGE_FILE_NAME OrvoLytLocalDbService-${PROJECT_VERSION}-win64-mingw${ORVOLYT_FILE_SUFFIX})
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# The install rules above strip and keep the debug files; CPack's own strip would lose them.
set(CPACK_STRIP_FILES OFF)
# Moves the debug files out of the staged tree into NAME-debug.zip.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OrvoLytWindowsDebugZip.cmake)
include(CPack)
