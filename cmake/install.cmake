# What `cmake --install` puts in the prefix: the one library (shared or static), the
# public headers under include/scanpane, the CMake package (Scanpane::scanpane),
# scanpane.pc and, where it is built, the demo program. Nothing of the tests or the
# benchmarks.
include(CMakePackageConfigHelpers)

# Absolute directories (as Nix and Guix pass them) are used as they are.
foreach(dir LIBDIR INCLUDEDIR BINDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(install_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(install_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Scanpane)
install(TARGETS scanpane EXPORT ScanpaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/scanpane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development FILES_MATCHING PATTERN "*.h")
install(FILES ${SCANPANE_GENERATED_INCLUDE}/scanpane/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/scanpane
  COMPONENT development)
install(EXPORT ScanpaneTargets NAMESPACE Scanpane:: DESTINATION ${config_dir} COMPONENT development)

if(TARGET ScanpaneDemo)
  # Found beside the library where that is not a directory the system searches anyway.
  set(system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  if(BUILD_SHARED_LIBS AND NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST system_libdirs)
    file(RELATIVE_PATH to_libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(ScanpaneDemo PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
  endif()
  install(TARGETS ScanpaneDemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
  # Its manual page, compressed as man reads it and as Debian's policy asks (gzip -n:
  # the same bytes at every build).
  set(man_page ${PROJECT_SOURCE_DIR}/docs/ScanpaneDemo.1)
  find_program(SCANPANE_GZIP gzip)
  if(SCANPANE_GZIP)
    execute_process(COMMAND ${SCANPANE_GZIP} -9 -n -c ${man_page}
                    OUTPUT_FILE ${PROJECT_BINARY_DIR}/ScanpaneDemo.1.gz COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${man_page})
    set(man_page ${PROJECT_BINARY_DIR}/ScanpaneDemo.1.gz)
  endif()
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT demo)
endif()

string(JOIN " " SCANPANE_PKG_MODULES_TEXT ${SCANPANE_PKG_MODULES})
string(JOIN " " SCANPANE_WAYLAND_PKG_MODULES_TEXT ${SCANPANE_WAYLAND_PKG_MODULES})
if(SCANPANE_WAYLAND)
  set(SCANPANE_PACKAGE_WAYLAND ON)
else()
  set(SCANPANE_PACKAGE_WAYLAND OFF)
endif()
if(BUILD_SHARED_LIBS)
  set(SCANPANE_PACKAGE_STATIC OFF)
else()
  set(SCANPANE_PACKAGE_STATIC ON)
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
  DESTINATION ${config_dir} COMPONENT development)

# scanpane.pc finds its prefix from where it lies, so `cmake --install --prefix` anywhere
# gives a working file. The system's libraries are private: a shared library's users
# link only -lscanpane; a static one's get them with `pkg-config --static`.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(SCANPANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH from_pcdir /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" from_pcdir "${from_pcdir}")
  set(SCANPANE_PC_PREFIX "\${pcfiledir}/${from_pcdir}")
endif()
set(SCANPANE_PC_LIBDIR "${install_LIBDIR}")
set(SCANPANE_PC_INCLUDEDIR "${install_INCLUDEDIR}")
# A static library's users need the modules' .pc files (Requires.private); a shared
# one's need none of them, so the modules are not named there at all.
set(SCANPANE_PC_PRIVATE "")
if(NOT BUILD_SHARED_LIBS)
  set(SCANPANE_PC_PRIVATE "Requires.private: ${SCANPANE_PKG_MODULES_TEXT}")
  if(SCANPANE_WAYLAND)
    string(APPEND SCANPANE_PC_PRIVATE " ${SCANPANE_WAYLAND_PKG_MODULES_TEXT}")
  endif()
endif()
configure_file(cmake/scanpane.pc.in ${PROJECT_BINARY_DIR}/scanpane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/scanpane.pc DESTINATION ${pc_dir} COMPONENT development)
include(cmake/package.cmake)
