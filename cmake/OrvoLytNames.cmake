# Names that tell the Qt 5 and the Qt 6 build apart, so that both can be
# installed side by side and a program never loads the two Qts at once. The
# Qt 5 build keeps the plain names the host loads; the Qt 6 build adds "-qt6"
# to file and Debian package names and "Qt6" to CMake package names, as Qt's
# own libraries do for their Qt 6 builds.
if(ORVOLYT_QT_MAJOR EQUAL 5)
  set(ORVOLYT_FILE_SUFFIX "")
  set(ORVOLYT_PACKAGE_SUFFIX "")
else()
  set(ORVOLYT_FILE_SUFFIX "-qt${ORVOLYT_QT_MAJOR}")
  set(ORVOLYT_PACKAGE_SUFFIX "Qt${ORVOLYT_QT_MAJOR}")
endif()

# CMake packages: find_package(OrvoLytLocalDbService) for Qt 5,
# find_package(OrvoLytLocalDbServiceQt6) for Qt 6; the targets are the same.
set(ORVOLYT_CMAKE_PACKAGE OrvoLytLocalDbService${ORVOLYT_PACKAGE_SUFFIX})
set(ORVOLYT_HOST_CMAKE_PACKAGE OrvoLytHost${ORVOLYT_PACKAGE_SUFFIX})

if(ORVOLYT_INSTALL OR ORVOLYT_BUILD_TOOL)
  include(GNUInstallDirs)
  # Headers of the Qt 6 build go one folder deeper, under a name of their own.
  if(ORVOLYT_FILE_SUFFIX)
    set(ORVOLYT_INSTALL_INCLUDEROOT ${CMAKE_INSTALL_INCLUDEDIR}/OrvoLytLocalDbService${ORVOLYT_FILE_SUFFIX})
  else()
    set(ORVOLYT_INSTALL_INCLUDEROOT ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  # The stand-in's libraries carry the host's SONAMEs, so they go into a
  # private folder where no other program's loader looks for the host's own.
  set(ORVOLYT_HOST_LIBDIR ${CMAKE_INSTALL_LIBDIR}/orvolyt-localdb${ORVOLYT_FILE_SUFFIX})
endif()

# Debian package names, one per install component, after Debian's library
# packaging: the runtime package carries the SONAME's version.
set(ORVOLYT_DEB_RUNTIME liborvolytlocaldbservice${ORVOLYT_FILE_SUFFIX})
if(ORVOLYT_DEB_RUNTIME MATCHES "[0-9]$")
  string(APPEND ORVOLYT_DEB_RUNTIME "-")
endif()
string(APPEND ORVOLYT_DEB_RUNTIME ${PROJECT_VERSION_MAJOR})
set(ORVOLYT_DEB_DEVELOPMENT liborvolytlocaldbservice${ORVOLYT_FILE_SUFFIX}-dev)
set(ORVOLYT_DEB_TOOL orvolyt-localdb${ORVOLYT_FILE_SUFFIX})
set(ORVOLYT_DEB_HOSTSTANDIN orvolyt-host-standin${ORVOLYT_FILE_SUFFIX})
set(ORVOLYT_DEB_HOSTSTANDINDEVELOPMENT orvolyt-host-standin${ORVOLYT_FILE_SUFFIX}-dev)
set(ORVOLYT_DEB_DOCUMENTATION liborvolytlocaldbservice${ORVOLYT_FILE_SUFFIX}-doc)
