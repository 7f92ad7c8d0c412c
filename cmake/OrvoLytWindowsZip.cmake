# The Windows build as one ZIP (`cpack -G ZIP` in a MinGW build folder):
#   bin/, lib/, include/  the library's DLL, its import library, headers and
#                         CMake, pkg-config and qmake files, and the host
#                         stand-in's, as a host team builds against them
#   orvolyt-localdb/      the tool with every DLL it needs beside it (the
#                         library, the stand-in, Qt and its SQLite driver,
#                         SQLite, MinGW's runtime), so that it runs from the
#                         folder as it is
# Windows' own DLLs are the system's.

set(ORVOLYT_TOOL_DLL_FOLDER orvolyt-localdb)

if(TARGET orvolyt-localdb)
  set(tool_dlls
    $<TARGET_FILE:OrvoLytLocalDbService>
    $<TARGET_FILE:${ORVOLYT_QT}::Core>
    $<TARGET_FILE:${ORVOLYT_QT}::Sql>)
  foreach(library IN LISTS ORVOLYT_HOST_LIBRARIES)
    list(APPEND tool_dlls $<TARGET_FILE:${library}>)
  endforeach()

  # SQLite's DLL beside its import library's folder, as its own build installs it.
  get_filename_component(sqlite_prefix "${SQLite3_INCLUDE_DIR}" DIRECTORY)
  find_file(ORVOLYT_SQLITE_DLL NAMES sqlite3.dll libsqlite3-0.dll HINTS "${sqlite_prefix}/bin" NO_CMAKE_FIND_ROOT_PATH)
  # MinGW's runtime, where the compiler keeps it.
  set(runtime_dlls "")
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      list(APPEND runtime_dlls "${found}")
    endif()
  endforeach()
  if(NOT ORVOLYT_SQLITE_DLL OR NOT runtime_dlls)
    message(WARNING "The Windows ZIP's tool folder lacks sqlite3.dll or MinGW's runtime DLLs "
                    "(looked in ${sqlite_prefix}/bin and beside ${CMAKE_CXX_COMPILER}); the tool then needs them on PATH")
  endif()

  install(FILES ${tool_dlls} ${ORVOLYT_SQLITE_DLL} ${runtime_dlls}
    DESTINATION ${ORVOLYT_TOOL_DLL_FOLDER} COMPONENT Tool)
  # Qt loads its SQLite driver from sqldrivers/ beside the program.
  install(FILES $<TARGET_FILE:${ORVOLYT_QT}::QSQLiteDriverPlugin>
    DESTINATION ${ORVOLYT_TOOL_DLL_FOLDER}/sqldrivers COMPONENT Tool)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT Development)

set(CPACK_PACKAGE_NAME OrvoLytLocalDbService${ORVOLYT_FILE_SUFFIX})
set(CPACK_PACKAGE_VENDOR "OrvoLytLocalDbService authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# OrvoLytLocalDbService-1.0.0-win64-mingw.zip for Qt 5, ...-win64-mingw-qt6.zip for Qt 6.
set(CPACK_PACKAGE_FILE_NAME OrvoLytLocalDbService-${PROJECT_VERSION}-win64-mingw${ORVOLYT_FILE_SUFFIX})
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES OFF)
include(CPack)
