# Install rules and the CMake packages, in four install components:
#   Runtime      the service library (versioned, with SONAME)
#   Development  its headers (with the version header), the host declarations
#                the public header needs, the namelink and the CMake package
#   HostStandIn  our stand-in for the host's four libraries, in a private
#                folder; a real host leaves it out, its process has its own
#   HostStandInDevelopment  the stand-in's namelinks, the rest of its headers
#                and the OrvoLytHost package, for building against the stand-in
#                (a real host links its own libraries under the same target
#                names)
#   Tool         orvolyt-localdb (installed by tools/orvolyt-localdb)
#   Documentation  the API documentation: HTML, tag file and .qch (installed
#                by docs/, with ORVOLYT_BUILD_DOCS)
# Each component also gets the licence under share/doc/<its Debian package>.
include(CMakePackageConfigHelpers)

if(ORVOLYT_TOP_LEVEL)
  set(ORVOLYT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake
    CACHE STRING "Folder under the prefix for the CMake package files")
elseif(NOT DEFINED ORVOLYT_INSTALL_CMAKEDIR)
  set(ORVOLYT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake)
endif()
set(ORVOLYT_INCLUDEDIR ${ORVOLYT_INSTALL_INCLUDEROOT}/OrvoLytLocalDbService)
set(ORVOLYT_HOST_INCLUDEDIR ${ORVOLYT_INSTALL_INCLUDEROOT}/OrvoLytHost)
set(ORVOLYT_HOST_LIBRARIES OrvoLytTools OrvoLytCore QuorDevService QuorCommandInterface)
# The host declarations the public header includes: in Development, not in HostStandIn.
set(ORVOLYT_HOST_PUBLIC_HEADERS OrvoLytCore/IComponent.h OrvoLytCore/IProjectComponent.h)

set_target_properties(OrvoLytLocalDbService PROPERTIES EXPORT_NAME LocalDbService)

# No RUNPATH in the libraries: the service finds Qt where the system keeps it
# and the host's libraries in the host's process. The tool finds the stand-in
# in its private folder and the service in the library folder, relative to
# itself so that any prefix works.
set_target_properties(OrvoLytLocalDbService ${ORVOLYT_HOST_LIBRARIES} PROPERTIES INSTALL_RPATH "")
if(TARGET orvolyt-localdb AND NOT APPLE AND NOT WIN32)
  file(RELATIVE_PATH bin_to_host ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ORVOLYT_HOST_LIBDIR})
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(orvolyt-localdb PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_host};$ORIGIN/${bin_to_lib}")
  # A RUNPATH serves only the program's own NEEDED entries, so the tool must
  # name every stand-in library itself, OrvoLytCore too, which --as-needed
  # would drop: the service's own NEEDED entries then find them loaded.
  target_link_options(orvolyt-localdb PRIVATE "LINKER:--no-as-needed")
endif()

# The stand-in's OrvoLytCore calls nothing of libc, and the toolchain's default
# --as-needed would drop it; Debian wants every shared library linked to libc.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_link_options(OrvoLytCore PRIVATE "LINKER:--no-as-needed")
endif()

# The export set <package>Targets, the config file from cmake/<template>Config.cmake.in
# and a same-major version file, all in one install component.
function(orvolyt_install_package package template component)
  set(destination ${ORVOLYT_INSTALL_CMAKEDIR}/${package})
  install(EXPORT ${template}Targets FILE ${package}Targets.cmake NAMESPACE OrvoLyt::
    DESTINATION ${destination} COMPONENT ${component})
  configure_package_config_file(cmake/${template}Config.cmake.in
    ${PROJECT_BINARY_DIR}/package/${package}Config.cmake
    INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/${package}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES
      ${PROJECT_BINARY_DIR}/package/${package}Config.cmake
      ${PROJECT_BINARY_DIR}/package/${package}ConfigVersion.cmake
    DESTINATION ${destination} COMPONENT ${component})
endfunction()

# --- the library --------------------------------------------------------------
set(generated ${PROJECT_BINARY_DIR}/Component/Svc/OrvoLytLocalDbService/include/OrvoLytLocalDbService)
install(TARGETS OrvoLytLocalDbService EXPORT OrvoLytLocalDbServiceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES
    ${PROJECT_SOURCE_DIR}/Component/Svc/OrvoLytLocalDbService/OrvoLocalDbService.h
    ${generated}/OrvoLytLocalDbServiceExport.h
    ${generated}/OrvoLytLocalDbServiceVersion.h
  DESTINATION ${ORVOLYT_INCLUDEDIR} COMPONENT Development)
# The public header includes these; a host that brings its own OrvoLytCore
# headers need not use them, but they are what the library was built against.
install(FILES
    ${PROJECT_SOURCE_DIR}/host/OrvoLytCore/IComponent.h
    ${PROJECT_SOURCE_DIR}/host/OrvoLytCore/IProjectComponent.h
    ${PROJECT_BINARY_DIR}/host/include/OrvoLytCore/OrvoLytCoreExport.h
  DESTINATION ${ORVOLYT_HOST_INCLUDEDIR}/OrvoLytCore COMPONENT Development)

orvolyt_install_package(${ORVOLYT_CMAKE_PACKAGE} OrvoLytLocalDbService Development)

# --- the host stand-in --------------------------------------------------------
install(TARGETS ${ORVOLYT_HOST_LIBRARIES} EXPORT OrvoLytHostTargets
  LIBRARY DESTINATION ${ORVOLYT_HOST_LIBDIR} COMPONENT HostStandIn NAMELINK_COMPONENT HostStandInDevelopment
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT HostStandIn
  ARCHIVE DESTINATION ${ORVOLYT_HOST_LIBDIR} COMPONENT HostStandInDevelopment)
set(excluded "")
foreach(header IN LISTS ORVOLYT_HOST_PUBLIC_HEADERS)
  list(APPEND excluded PATTERN ${header} EXCLUDE)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ ${PROJECT_BINARY_DIR}/host/include/
  DESTINATION ${ORVOLYT_HOST_INCLUDEDIR} COMPONENT HostStandInDevelopment
  FILES_MATCHING PATTERN "*.h" PATTERN OrvoLytCoreExport.h EXCLUDE ${excluded})

orvolyt_install_package(${ORVOLYT_HOST_CMAKE_PACKAGE} OrvoLytHost HostStandInDevelopment)

# --- pkg-config and qmake -----------------------------------------------------
# For hosts that build without CMake: a pkg-config file each for the library
# (Development) and for the stand-in (HostStandInDevelopment), and for qmake a
# module each (QT += orvolytlocaldbservice, QT += orvolythoststandin) in Qt's
# own mkspecs/modules folder.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ORVOLYT_PC_LIBRARY orvolytlocaldbservice${ORVOLYT_FILE_SUFFIX})
set(ORVOLYT_PC_HOST orvolyt-host-standin${ORVOLYT_FILE_SUFFIX})
set(ORVOLYT_PRI_HOST ${ORVOLYT_PC_HOST}.pri)
set(templates ${PROJECT_BINARY_DIR}/package/templates)
if(WIN32)
  # The ZIP is unpacked anywhere: paths relative to each file's own folder, and
  # qmake include files beside the pkg-config ones, as no Qt of the host's
  # knows this folder.
  set(pri_dir ${CMAKE_INSTALL_LIBDIR}/qmake)
  file(RELATIVE_PATH ORVOLYT_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${pc_dir} ${CMAKE_INSTALL_PREFIX})
  file(RELATIVE_PATH ORVOLYT_PRI_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${pri_dir} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" ORVOLYT_PC_TO_PREFIX "${ORVOLYT_PC_TO_PREFIX}")
  string(REGEX REPLACE "/$" "" ORVOLYT_PRI_TO_PREFIX "${ORVOLYT_PRI_TO_PREFIX}")
  set(ORVOLYT_PC_PREFIX "\${pcfiledir}/${ORVOLYT_PC_TO_PREFIX}")
  foreach(kind pc pri)
    configure_file(cmake/OrvoLytLocalDbService.${kind}.in ${PROJECT_BINARY_DIR}/package/${ORVOLYT_PC_LIBRARY}.${kind} @ONLY)
    configure_file(cmake/OrvoLytHost.${kind}.in ${PROJECT_BINARY_DIR}/package/${ORVOLYT_PC_HOST}.${kind} @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/${ORVOLYT_PC_LIBRARY}.${kind}
      DESTINATION ${${kind}_dir} COMPONENT Development)
    install(FILES ${PROJECT_BINARY_DIR}/package/${ORVOLYT_PC_HOST}.${kind}
      DESTINATION ${${kind}_dir} COMPONENT HostStandInDevelopment)
  endforeach()
else()
  # Absolute paths, as Debian's own files have them: the prefix the files are
  # installed under, which `cmake --install --prefix` may change from the
  # configured one, so the install step writes them.
  if(ORVOLYT_TOP_LEVEL)
    set(ORVOLYT_INSTALL_QT_MODULESDIR ${CMAKE_INSTALL_LIBDIR}/qt${ORVOLYT_QT_MAJOR}/mkspecs/modules
      CACHE STRING "Folder under the prefix for the qmake modules (Qt's QT_HOST_DATA/mkspecs/modules)")
  elseif(NOT DEFINED ORVOLYT_INSTALL_QT_MODULESDIR)
    set(ORVOLYT_INSTALL_QT_MODULESDIR ${CMAKE_INSTALL_LIBDIR}/qt${ORVOLYT_QT_MAJOR}/mkspecs/modules)
  endif()
  set(ORVOLYT_PC_PREFIX "@ORVOLYT_INSTALLED_PREFIX@")
  set(ORVOLYT_PRI_PREFIX "@ORVOLYT_INSTALLED_PREFIX@")
  foreach(file
      OrvoLytLocalDbService.pc:${pc_dir}/${ORVOLYT_PC_LIBRARY}.pc:Development
      OrvoLytHost.pc:${pc_dir}/${ORVOLYT_PC_HOST}.pc:HostStandInDevelopment
      qt_lib_orvolytlocaldbservice.pri:${ORVOLYT_INSTALL_QT_MODULESDIR}/qt_lib_orvolytlocaldbservice.pri:Development
      qt_lib_orvolythoststandin.pri:${ORVOLYT_INSTALL_QT_MODULESDIR}/qt_lib_orvolythoststandin.pri:HostStandInDevelopment)
    string(REPLACE ":" ";" file "${file}")
    list(GET file 0 template)
    list(GET file 1 destination)
    list(GET file 2 component)
    get_filename_component(name ${destination} NAME)
    get_filename_component(folder ${destination} DIRECTORY)
    configure_file(cmake/${template}.in ${templates}/${name} @ONLY)
    install(CODE "set(ORVOLYT_INSTALLED_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
      configure_file(\"${templates}/${name}\" \"${PROJECT_BINARY_DIR}/package/${name}\" @ONLY)"
      COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/package/${name} DESTINATION ${folder} COMPONENT ${component})
  endforeach()
endif()

# --- licence ------------------------------------------------------------------
set(components Runtime Development HostStandIn HostStandInDevelopment)
if(TARGET orvolyt-localdb)
  list(APPEND components Tool)
endif()
if(TARGET docs)
  list(APPEND components Documentation)
endif()
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORVOLYT_DEB_${upper}} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ORVOLYT_DEB_DEVELOPMENT} COMPONENT Development)
