# SPDX-License-Identifier: MIT
# Install rules: the library, its headers in a folder of their own, a CMake
# config package (find_package(ColorRaster) gives ColorRaster::ColorRaster),
# a pkg-config file that works wherever the prefix is moved (under the names
# colorraster and ColorRaster), the licence, and, from the top-level project
# only, the program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COLORRASTER_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ColorRaster")
set(COLORRASTER_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS colorraster_library EXPORT ColorRasterTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(PROJECT_IS_TOP_LEVEL AND COLORRASTER_PROGRAM)
  install(TARGETS colorraster_testColorRaster RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
install(FILES ${COLORRASTER_PUBLIC_HEADERS} "${PROJECT_BINARY_DIR}/include/ColorRasterVersion.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/ColorRaster")
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ColorRaster")
install(EXPORT ColorRasterTargets NAMESPACE ColorRaster:: DESTINATION "${COLORRASTER_CONFIG_DIR}")

file(WRITE "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterTargets.cmake\")\n")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
# find_package(colorraster), in lower case as pkg-config users spell it,
# finds the same package.
file(WRITE "${PROJECT_BINARY_DIR}/colorraster-config.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterConfig.cmake\")\n")
file(WRITE "${PROJECT_BINARY_DIR}/colorraster-config-version.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterConfigVersion.cmake\")\n")
install(FILES "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake" "${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
              "${PROJECT_BINARY_DIR}/colorraster-config.cmake" "${PROJECT_BINARY_DIR}/colorraster-config-version.cmake"
        DESTINATION "${COLORRASTER_CONFIG_DIR}")

# The prefix as seen from the folder the .pc file lands in, for any libdir.
file(RELATIVE_PATH COLORRASTER_PC_TO_PREFIX "/prefix/${COLORRASTER_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" COLORRASTER_PC_TO_PREFIX "${COLORRASTER_PC_TO_PREFIX}")
set(COLORRASTER_PC_CFLAGS "")
if(COLORRASTER_SHARED)
  set(COLORRASTER_PC_CFLAGS " -DCOLORRASTER_SHARED")
endif()
configure_file(cmake/ColorRaster.pc.in "${PROJECT_BINARY_DIR}/ColorRaster.pc.in" @ONLY)
# The library's file name, with the debug postfix, is known per configuration.
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/pkgconfig/$<CONFIG>/colorraster.pc"
     INPUT "${PROJECT_BINARY_DIR}/ColorRaster.pc.in")
# Each name as <name>.pc and the Debug configuration's also as
# <name>-debug.pc. A Debug install leaves a <name>.pc already there alone, so
# that where Debug and Release (or another configuration) are installed into
# one prefix, in either order, <name>.pc names the optimised library.
set(COLORRASTER_PC_SOURCE "${PROJECT_BINARY_DIR}/pkgconfig/\${CMAKE_INSTALL_CONFIG_NAME}/colorraster.pc")
foreach(name IN ITEMS colorraster ColorRaster)
  install(CODE "
    set(pc_dir \"\${CMAKE_INSTALL_PREFIX}/${COLORRASTER_PKGCONFIG_DIR}\")
    set(pc_plain TRUE)
    if(CMAKE_INSTALL_CONFIG_NAME STREQUAL \"Debug\")
      file(INSTALL DESTINATION \"\${pc_dir}\" TYPE FILE RENAME ${name}-debug.pc FILES \"${COLORRASTER_PC_SOURCE}\")
      if(EXISTS \"\$ENV{DESTDIR}\${pc_dir}/${name}.pc\")
        set(pc_plain FALSE)
      endif()
    endif()
    if(pc_plain)
      file(INSTALL DESTINATION \"\${pc_dir}\" TYPE FILE RENAME ${name}.pc FILES \"${COLORRASTER_PC_SOURCE}\")
    endif()")
endforeach()
