# Debian packages with CPack: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr (preset deb) makes one package per install
# component. Names and contents follow Debian's library packaging; the version
# is project(VERSION) with Debian revision ORVOLYT_DEB_REVISION.
set(ORVOLYT_DEB_REVISION 1 CACHE STRING "Debian revision of the packages")
set(ORVOLYT_DEB_MAINTAINER "OrvoLytLocalDbService authors <localdbservice@orvolyt.example.com>"
  CACHE STRING "Maintainer field of the Debian packages")
set(ORVOLYT_DEB_HOMEPAGE "https://orvolyt.example.com/localdbservice"
  CACHE STRING "Homepage field of the Debian packages")
set(ORVOLYT_DEB_VERSION ${PROJECT_VERSION}-${ORVOLYT_DEB_REVISION})
set(ORVOLYT_DEB_SOURCE orvolytlocaldbservice${ORVOLYT_FILE_SUFFIX})

set(CPACK_PACKAGE_NAME OrvoLytLocalDbService${ORVOLYT_FILE_SUFFIX})
set(CPACK_PACKAGE_VENDOR "OrvoLytLocalDbService authors")
set(CPACK_PACKAGE_CONTACT ${ORVOLYT_DEB_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development HostStandIn HostStandInDevelopment)
if(TARGET orvolyt-localdb)
  list(APPEND CPACK_COMPONENTS_ALL Tool)
endif()
if(TARGET docs)
  list(APPEND CPACK_COMPONENTS_ALL Documentation)
endif()
# cpack checks the prefix against this before it builds anything.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package/OrvoLytCPackOptions.cmake)
set(ORVOLYT_CONFIGURED_PREFIX ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/OrvoLytCPackOptions.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVOLYT_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${ORVOLYT_DEB_SOURCE})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVOLYT_DEB_HOMEPAGE})
# Built with debug information (Debian's flags), each package's is split off
# into a -dbgsym package beside it, as Debian's own builds do.
# CPack splits and strips only files it finds unstripped.
if(ORVOLYT_DEBIAN_BUILD_FLAGS)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_STRIP_FILES OFF)
endif()
# Depends from the ELF files' own needs; the service's and the stand-in's
# libraries are found in the build tree and have no package yet, so the
# dependencies between our own packages are written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/host ${PROJECT_BINARY_DIR}/Component/Svc/OrvoLytLocalDbService)
# Dependants of the library get "liborvolytlocaldbservice1 (>= VERSION)". Written
# here rather than generated, as CPack would give the stand-in's private
# libraries an shlibs file too.
set(shlibs ${PROJECT_BINARY_DIR}/package/debian/shlibs)
file(WRITE ${shlibs}
  "libOrvoLytLocalDbService${ORVOLYT_FILE_SUFFIX} ${PROJECT_VERSION_MAJOR} ${ORVOLYT_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
# The ldconfig trigger, as Debian wants; CPack adds ldconfig calls of its own
# to postinst and postrm (see packaging/lintian/Runtime.overrides).
set(triggers ${PROJECT_BINARY_DIR}/package/debian/triggers)
file(WRITE ${triggers} "activate-noawait ldconfig\n")
# Every exported symbol with the version that brought it, for dependants'
# versioned dependencies (dpkg-shlibdeps prefers it to shlibs).
set(ORVOLYT_DEB_SONAME libOrvoLytLocalDbService${ORVOLYT_FILE_SUFFIX}.so.${PROJECT_VERSION_MAJOR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/symbols.in ${PROJECT_BINARY_DIR}/package/debian/symbols @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${shlibs} ${PROJECT_BINARY_DIR}/package/debian/symbols ${triggers})

if(ORVOLYT_QT_MAJOR EQUAL 5)
  set(qt_sqlite libqt5sql5-sqlite)
  set(qt_dev qtbase5-dev)
else()
  set(qt_sqlite libqt6sql6-sqlite)
  set(qt_dev qt6-base-dev)
endif()
set(same "(= ${ORVOLYT_DEB_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ORVOLYT_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The SQLite driver is a plugin that Qt loads by name, invisible to dpkg-shlibdeps.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ${qt_sqlite})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Reads a project's local component library for a desktop host
The service library a desktop host application loads into its process. Its one
class, orvolyt::OrvoLocalDbService, reads a project's product library (SQLite)
and last-synchronisation time stamp, and starts the host's synchronisation
commands. It links the host's own four libraries, which the host's process
provides. Built against Qt ${ORVOLYT_QT_MAJOR}.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ORVOLYT_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${ORVOLYT_DEB_RUNTIME} ${same}, ${qt_dev}")
# Building and running a program outside the host needs the stand-in.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "${ORVOLYT_DEB_HOSTSTANDINDEVELOPMENT} ${same}")
if(TARGET docs)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS ", ${ORVOLYT_DEB_DOCUMENTATION} ${same}")
endif()
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Reads a project's local component library - development files
Headers (with the version header), the host declarations the public header
includes and the CMake package ${ORVOLYT_CMAKE_PACKAGE} (target
OrvoLyt::LocalDbService) of the service library, built against Qt ${ORVOLYT_QT_MAJOR}.")

set(CPACK_DEBIAN_HOSTSTANDIN_PACKAGE_NAME ${ORVOLYT_DEB_HOSTSTANDIN})
set(CPACK_DEBIAN_HOSTSTANDIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_HOSTSTANDIN_DESCRIPTION "Stand-in for the host libraries of liborvolytlocaldbservice
A small implementation of the four host libraries the service library links
(OrvoLytTools, OrvoLytCore, QuorDevService, QuorCommandInterface), for the
command-line tool and for testing outside the host. They carry the host's
SONAMEs, so they live in a private folder where no other program looks for
the host's own:
/usr/${ORVOLYT_HOST_LIBDIR}")

set(CPACK_DEBIAN_HOSTSTANDINDEVELOPMENT_PACKAGE_NAME ${ORVOLYT_DEB_HOSTSTANDINDEVELOPMENT})
set(CPACK_DEBIAN_HOSTSTANDINDEVELOPMENT_PACKAGE_SECTION libdevel)
# The OrvoLytCore headers the stand-in's headers include come with -dev.
set(CPACK_DEBIAN_HOSTSTANDINDEVELOPMENT_PACKAGE_DEPENDS
  "${ORVOLYT_DEB_HOSTSTANDIN} ${same}, ${ORVOLYT_DEB_DEVELOPMENT} ${same}")
set(CPACK_DEBIAN_HOSTSTANDINDEVELOPMENT_DESCRIPTION "Stand-in for the host libraries of liborvolytlocaldbservice - development files
The stand-in's control headers, its library links and the CMake package
${ORVOLYT_HOST_CMAKE_PACKAGE}. A program that runs outside the host, a test
program as a rule, links OrvoLyt::HostStandIn beside OrvoLyt::LocalDbService:
it then names the four libraries itself and finds them in their private
folder, /usr/${ORVOLYT_HOST_LIBDIR}, without LD_LIBRARY_PATH.
Inside the host, the host's process provides the four libraries instead.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${ORVOLYT_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${ORVOLYT_DEB_RUNTIME} ${same}, ${ORVOLYT_DEB_HOSTSTANDIN} ${same}")
# The completion uses bash-completion's helpers where it is loaded, and works without them.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS bash-completion)
# Both builds install /usr/bin/orvolyt-localdb.
if(ORVOLYT_QT_MAJOR EQUAL 5)
  set(CPACK_DEBIAN_TOOL_PACKAGE_CONFLICTS orvolyt-localdb-qt6)
else()
  set(CPACK_DEBIAN_TOOL_PACKAGE_CONFLICTS orvolyt-localdb)
endif()
set(CPACK_DEBIAN_TOOL_DESCRIPTION "Command-line tool for a project's local component library
orvolyt-localdb asks a project's local library the questions a desktop host
asks, from a shell, through the service library, and shows why an answer is
negative. It runs with the host stand-in; its demo command writes a sample
project and runs every command on it.")

# The same files for every architecture (Multi-Arch: foreign, written by the
# post-build step): HTML, the tag file and the .qch under /usr/share.
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_NAME ${ORVOLYT_DEB_DOCUMENTATION})
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DOCUMENTATION_DESCRIPTION "Reads a project's local component library - API documentation
The reference of orvolyt::OrvoLocalDbService, the one class of the service
library (Qt ${ORVOLYT_QT_MAJOR} build), with a main page on getting the service,
building against it, threads and connections: as HTML, as a Qt help file
(.qch) for Qt Assistant and Qt Creator, and as a Doxygen tag file for
projects that link to it.")

# Debian's changelog, the upstream one and the lintian overrides, per package.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  find_program(ORVOLYT_GZIP gzip)
  if(NOT ORVOLYT_GZIP)
    message(FATAL_ERROR "gzip is missing; the Debian packages need it for their changelogs (Debian: gzip)")
  endif()
  # SOURCE_DATE_EPOCH, when set, fixes the date.
  string(TIMESTAMP ORVOLYT_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(out ${PROJECT_BINARY_DIR}/package/debian)
  file(MAKE_DIRECTORY ${out})
  execute_process(COMMAND ${ORVOLYT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    OUTPUT_FILE ${out}/changelog.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress CHANGELOG.md into ${out}/changelog.gz: ${status}")
  endif()
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${ORVOLYT_DEB_${upper}})
    set(ORVOLYT_DEB_PACKAGE ${package})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${out}/${package}.changelog @ONLY)
    execute_process(COMMAND ${ORVOLYT_GZIP} -9nc ${out}/${package}.changelog
      OUTPUT_FILE ${out}/${package}.changelog.Debian.gz RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip could not compress ${out}/${package}.changelog: ${status}")
    endif()
    install(FILES ${out}/${package}.changelog.Debian.gz RENAME changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    install(FILES ${out}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    set(overrides ${PROJECT_SOURCE_DIR}/packaging/lintian/${component}.overrides)
    if(EXISTS ${overrides})
      configure_file(${overrides} ${out}/${package}.lintian-overrides @ONLY)
      install(FILES ${out}/${package}.lintian-overrides RENAME ${package}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
    endif()
  endforeach()
endif()

if(NOT CMAKE_VERSION VERSION_LESS 3.19)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OrvoLytDebianCompress.cmake)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/OrvoLytDebianRepack.cmake)
  set(CPACK_ORVOLYT_MULTIARCH_SAME ${ORVOLYT_DEB_RUNTIME} ${ORVOLYT_DEB_DEVELOPMENT})
  set(CPACK_ORVOLYT_MULTIARCH_FOREIGN ${ORVOLYT_DEB_DOCUMENTATION})
endif()

include(CPack)
