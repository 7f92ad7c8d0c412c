# Cross-compiles for 64-bit Windows with MinGW-w64 from a Linux machine.
#
#   cmake -S . -B build/windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
#     -DCMAKE_PREFIX_PATH="/path/to/mingw/qt5;/path/to/sqlite;/path/to/googletest"
#
# Every CMAKE_PREFIX_PATH entry is also a find root, so packages, headers and
# libraries come from there or from the MinGW sysroot, never from the build
# machine's own /usr. Programs (moc, rcc) still come from the build machine.
#
# Qt's Windows threads need the posix-thread variant of MinGW's compilers where
# a system has both (Debian's plain x86_64-w64-mingw32-g++ is the win32 one);
# ORVOLYT_MINGW_PREFIX names another triplet prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVOLYT_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 tools' names")

find_program(ORVOLYT_MINGW_CXX NAMES ${ORVOLYT_MINGW_PREFIX}-g++-posix ${ORVOLYT_MINGW_PREFIX}-g++)
find_program(ORVOLYT_MINGW_CC NAMES ${ORVOLYT_MINGW_PREFIX}-gcc-posix ${ORVOLYT_MINGW_PREFIX}-gcc)
if(NOT ORVOLYT_MINGW_CXX OR NOT ORVOLYT_MINGW_CC)
  message(FATAL_ERROR "No ${ORVOLYT_MINGW_PREFIX}-g++ found (Debian: mingw-w64).")
endif()
set(CMAKE_CXX_COMPILER ${ORVOLYT_MINGW_CXX})
set(CMAKE_C_COMPILER ${ORVOLYT_MINGW_CC})
find_program(CMAKE_RC_COMPILER NAMES ${ORVOLYT_MINGW_PREFIX}-windres)

# The sysroot, then the prefixes given on the command line.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVOLYT_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, so that gtest_discover_tests can list their
# cases at build time and ctest can run them; without Wine both are left to a
# Windows machine. run-under-wine.sh starts a program again that Wine failed
# to start at all, which it now and then does under load.
find_program(ORVOLYT_WINE NAMES wine64 wine)
if(ORVOLYT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${ORVOLYT_WINE})
endif()
