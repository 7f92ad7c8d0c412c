# Install rules and the CMake packages, in three install components:
#   Runtime      the service library (versioned, with SONAME)
#   Development  its header and export header, the host declarations that
#                header needs, the namelink and the OrvoLytLocalDbService package
#   HostStandIn  our stand-in for the host's four libraries, their headers and
#                the OrvoLytHost package; a real host leaves it out and links
#                its own libraries under the same target names
include(CMakePackageConfigHelpers)

set(ORVOLYT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake
  CACHE STRING "Folder under the prefix for the CMake package files")
set(ORVOLYT_HOST_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/OrvoLytHost)
set(ORVOLYT_HOST_LIBRARIES OrvoLytTools OrvoLytCore QuorDevService QuorCommandInterface)

set_target_properties(OrvoLytLocalDbService PROPERTIES EXPORT_NAME LocalDbService)

# The export set <package>Targets, the config file from cmake/<package>Config.cmake.in
# and a same-major version file, all in one install component.
function(orvolyt_install_package package component)
  set(destination ${ORVOLYT_INSTALL_CMAKEDIR}/${package})
  install(EXPORT ${package}Targets NAMESPACE OrvoLyt:: DESTINATION ${destination} COMPONENT ${component})
  configure_package_config_file(cmake/${package}Config.cmake.in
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
install(TARGETS OrvoLytLocalDbService EXPORT OrvoLytLocalDbServiceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES
    ${PROJECT_SOURCE_DIR}/Component/Svc/OrvoLytLocalDbService/OrvoLocalDbService.h
    ${PROJECT_BINARY_DIR}/Component/Svc/OrvoLytLocalDbService/include/OrvoLytLocalDbService/OrvoLytLocalDbServiceExport.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/OrvoLytLocalDbService COMPONENT Development)
# The public header includes these; a host that brings its own OrvoLytCore
# headers need not use them, but they are what the library was built against.
install(FILES
    ${PROJECT_SOURCE_DIR}/host/OrvoLytCore/IComponent.h
    ${PROJECT_SOURCE_DIR}/host/OrvoLytCore/IProjectComponent.h
    ${PROJECT_BINARY_DIR}/host/include/OrvoLytCore/OrvoLytCoreExport.h
  DESTINATION ${ORVOLYT_HOST_INCLUDEDIR}/OrvoLytCore COMPONENT Development)

orvolyt_install_package(OrvoLytLocalDbService Development)

# --- the host stand-in --------------------------------------------------------
install(TARGETS ${ORVOLYT_HOST_LIBRARIES} EXPORT OrvoLytHostTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT HostStandIn NAMELINK_COMPONENT HostStandIn
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT HostStandIn
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT HostStandIn)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ ${PROJECT_BINARY_DIR}/host/include/
  DESTINATION ${ORVOLYT_HOST_INCLUDEDIR} COMPONENT HostStandIn
  FILES_MATCHING PATTERN "*.h")

orvolyt_install_package(OrvoLytHost HostStandIn)
