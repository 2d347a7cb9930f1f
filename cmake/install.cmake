# What `cmake --install` puts in the prefix: the libraries, the public headers under
# include/scanpane, the CMake package (Scanpane::scanpane) and scanpane.pc. Nothing of
# the demo, the tests or the benchmarks.
include(CMakePackageConfigHelpers)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Scanpane)
get_property(libraries GLOBAL PROPERTY SCANPANE_LIBRARIES)
install(TARGETS ${libraries} EXPORT ScanpaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILE_SET generated DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ScanpaneTargets NAMESPACE Scanpane:: DESTINATION ${config_dir})

string(JOIN " " SCANPANE_PKG_MODULES ${SCANPANE_PKG_MODULES})
string(JOIN " " SCANPANE_WAYLAND_PKG_MODULES ${SCANPANE_WAYLAND_PKG_MODULES})
if(SCANPANE_WAYLAND)
  set(SCANPANE_WAYLAND ON)
else()
  set(SCANPANE_WAYLAND OFF)
endif()
configure_package_config_file(cmake/ScanpaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ScanpaneConfig.cmake INSTALL_DESTINATION ${config_dir})
# Before 1.0 a minor version may break the interface, as the SONAME says.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(compatibility SameMinorVersion)
else()
  set(compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ScanpaneConfigVersion.cmake
  COMPATIBILITY ${compatibility})
install(FILES ${PROJECT_BINARY_DIR}/ScanpaneConfig.cmake ${PROJECT_BINARY_DIR}/ScanpaneConfigVersion.cmake
  DESTINATION ${config_dir})

# scanpane.pc finds its prefix from where it lies, so `cmake --install --prefix` anywhere
# gives a working file. A static library hands its X11 modules to every consumer link.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  message(FATAL_ERROR "scanpane.pc wants CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
file(RELATIVE_PATH SCANPANE_PC_PREFIX_FROM_PCDIR /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" SCANPANE_PC_PREFIX_FROM_PCDIR "${SCANPANE_PC_PREFIX_FROM_PCDIR}")
set(SCANPANE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
set(SCANPANE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
set(SCANPANE_PC_CFLAGS "-I\${includedir}")
set(SCANPANE_PC_MODULES ${SCANPANE_PKG_MODULES})
set(SCANPANE_PC_WAYLAND_LIB "")
if(SCANPANE_WAYLAND)
  string(APPEND SCANPANE_PC_MODULES " ${SCANPANE_WAYLAND_PKG_MODULES}")
  set(SCANPANE_PC_WAYLAND_LIB " -lscanpane_wayland")
endif()
if(BUILD_SHARED_LIBS)
  set(SCANPANE_PC_REQUIRES_FIELD Requires.private)
else()
  set(SCANPANE_PC_REQUIRES_FIELD Requires)
endif()
configure_file(cmake/scanpane.pc.in ${PROJECT_BINARY_DIR}/scanpane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/scanpane.pc DESTINATION ${pc_dir})
