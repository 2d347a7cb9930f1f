# Debian packages of the install tree (cpack -G DEB, or the package preset): the
# library (libscanpane<SONAME version>), its development files (libscanpane-dev) and,
# where it is built, the demo (scanpane-demo). Dependencies on the system's libraries
# come from dpkg-shlibdeps, the library's own shlibs file from its SONAME.
set(SCANPANE_PACKAGE_MAINTAINER "Scanpane developers <scanpane@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")
set(SCANPANE_PACKAGE_RELEASE 1 CACHE STRING "The Debian revision of the packages")

set(library_package libscanpane${SCANPANE_SOVERSION})
set(development_package libscanpane-dev)
set(demo_package scanpane-demo)

# Each package carries the licence as its copyright file and the Debian changelog,
# under its own documentation directory, as Debian's policy asks.
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${debian_dir})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
file(WRITE ${debian_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Scanpane\n\n"
  "Files: *\nCopyright: 2026 the Scanpane developers\nLicense: Expat\n")
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" license_text "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license_text "${license_text}")
file(APPEND ${debian_dir}/copyright " ${license_text}")
# gzip -n: no name or time stamp in the file, so that a rebuild gives the same bytes.
find_program(SCANPANE_GZIP gzip REQUIRED)
execute_process(COMMAND ${SCANPANE_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                OUTPUT_FILE ${debian_dir}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
foreach(component IN ITEMS library development demo)
  if(component STREQUAL "demo" AND NOT TARGET ScanpaneDemo)
    continue()
  endif()
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${${component}_package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME scanpane)
set(CPACK_PACKAGE_VENDOR "the Scanpane developers")
set(CPACK_PACKAGE_CONTACT "${SCANPANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description begins with its own synopsis: CPack would put this one
# before it unless it is CPack's own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development)
if(TARGET ScanpaneDemo)
  list(APPEND CPACK_COMPONENTS_ALL demo)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SCANPANE_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

# A Debian description: the synopsis, then the extended lines (CPack indents them).
set(about "TScanpane publishes the display's pixel format and hands out the screen\nmemory beneath it, on X11 (MIT-SHM, DAMAGE) and natively on Wayland.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${library_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "Windowless control that hands out the screen memory beneath it\n${about}\n.\nThis package holds the shared library.")
# ldconfig runs from dpkg's trigger alone, as Debian's policy asks: the scripts CPack
# writes that only call it are taken out of the built package again.
file(WRITE ${debian_dir}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${debian_dir}/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_without_ldconfig_scripts.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${library_package} (= ${PROJECT_VERSION}-${SCANPANE_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Windowless control that hands out the screen memory (development files)\n${about}\n.\nThis package holds the headers, the CMake package (Scanpane::scanpane)\nand scanpane.pc.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME ${demo_package})
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION x11)
# dpkg-shlibdeps finds the library in the build tree; the dependency on its package is
# named here, since that package's shlibs file is not installed yet.
get_target_property(library_dir scanpane BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "${library_package} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "Dots drawn straight into screen memory by the Scanpane control\nScanpaneDemo shows one form filled by the control, which draws 32 dots on\na pulsating ellipse straight into the screen memory beneath it, one frame\nevery 20 ms, on X11 and on Wayland.")

include(CPack)
