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

# Components, for packages: runtime (the shared library), development
# (headers, archive, CMake package, pkg-config files) and program. Each file
# is in one component only: the library's licence goes with the runtime
# where the library is shared (the development package depends on it) and
# with the development files where it is static; the program has its own.
install(TARGETS colorraster_library EXPORT ColorRasterTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
if(COLORRASTER_TOP_LEVEL AND COLORRASTER_PROGRAM)
  install(TARGETS colorraster_testColorRaster RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
  # The four files the program reads from the directory it runs in.
  install(DIRECTORY data/ DESTINATION "${CMAKE_INSTALL_DATADIR}/ColorRaster-program" COMPONENT program)
endif()
install(FILES ${COLORRASTER_PUBLIC_HEADERS} "${PROJECT_BINARY_DIR}/include/ColorRasterVersion.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/ColorRaster" COMPONENT development)
if(COLORRASTER_SHARED)
  set(COLORRASTER_LIBRARY_COMPONENT runtime)
else()
  set(COLORRASTER_LIBRARY_COMPONENT development)
endif()
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ColorRaster" COMPONENT ${COLORRASTER_LIBRARY_COMPONENT})
if(COLORRASTER_TOP_LEVEL AND COLORRASTER_PROGRAM)
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ColorRaster-program" COMPONENT program)
endif()
install(EXPORT ColorRasterTargets NAMESPACE ColorRaster:: DESTINATION "${COLORRASTER_CONFIG_DIR}"
        COMPONENT development)

# Which standard library the install was built with, asked of the compiler
# as the package asks a consumer's: a program must use the same one.
include(cmake/ColorRasterStandardLibrary.cmake)
colorraster_standard_library(COLORRASTER_STANDARD_LIBRARY)
configure_file(cmake/ColorRasterConfig.cmake.in "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake" @ONLY)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
# find_package(colorraster), in lower case as pkg-config users spell it,
# finds the same package.
file(WRITE "${PROJECT_BINARY_DIR}/colorraster-config.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterConfig.cmake\")\n")
file(WRITE "${PROJECT_BINARY_DIR}/colorraster-config-version.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterConfigVersion.cmake\")\n")
install(FILES "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake" "${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
              cmake/ColorRasterStandardLibrary.cmake
              "${PROJECT_BINARY_DIR}/colorraster-config.cmake" "${PROJECT_BINARY_DIR}/colorraster-config-version.cmake"
        DESTINATION "${COLORRASTER_CONFIG_DIR}" COMPONENT development)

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
      # Removed first: file(INSTALL) takes a file as new as the source for
      # up to date, and both configurations' files are generated together.
      file(REMOVE \"\$ENV{DESTDIR}\${pc_dir}/${name}.pc\")
      file(INSTALL DESTINATION \"\${pc_dir}\" TYPE FILE RENAME ${name}.pc FILES \"${COLORRASTER_PC_SOURCE}\")
    endif()" COMPONENT development)
endforeach()

# Packages: cpack -G TGZ or -G DEB in the build tree gives one package a
# component (colorraster-runtime, -development, -program). The homepage is
# the packager's to set (CPACK_PACKAGE_HOMEPAGE_URL).
if(COLORRASTER_TOP_LEVEL)
  set(CPACK_PACKAGE_NAME colorraster)
  set(CPACK_PACKAGE_VENDOR "The ColorRaster authors")
  set(CPACK_PACKAGE_CONTACT "The ColorRaster authors")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
  # A static library has no runtime package.
  set(CPACK_COMPONENTS_ALL development)
  if(COLORRASTER_SHARED)
    list(PREPEND CPACK_COMPONENTS_ALL runtime)
  endif()
  if(COLORRASTER_PROGRAM)
    list(APPEND CPACK_COMPONENTS_ALL program)
  endif()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  # Each archive unpacks into one folder (the DEBs have none: cmake/CPackOptions.cmake).
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # A contact with an address, as Debian's tools require: the packager's own
  # in a real package.
  set(COLORRASTER_PACKAGE_MAINTAINER "The ColorRaster authors <colorraster@example.org>" CACHE STRING
      "The Maintainer of the Debian packages")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${COLORRASTER_PACKAGE_MAINTAINER}")
  # Each package its summary (the first line) and description.
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "24-bit RGB images in memory with PPM (P3) text, shared library
ColorRaster holds 24-bit RGB images in memory and reads and writes them as
plain-text PPM (P3) on any C++ stream, exactly as standard extraction and
insertion do, with SIMD kernels chosen at run time.
.
This package holds the shared library.")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "24-bit RGB images in memory with PPM (P3) text, development files
ColorRaster holds 24-bit RGB images in memory and reads and writes them as
plain-text PPM (P3) on any C++ stream, exactly as standard extraction and
insertion do, with SIMD kernels chosen at run time.
.
This package holds the headers, the library to link, the CMake package and
the pkg-config files.")
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "self-test program of the ColorRaster image library
testColorRaster exercises the ColorRaster library (construction, resizing,
reading and writing PPM P3 files) on four small image files installed with
it, and reports each check. Run it in a copy of its data folder.")
  # lintian reports no error on the three; its warnings are kept: the
  # runtime package is named for its component as the other two are, not
  # for its soname (libcolorraster1); its postinst and postrm are empty
  # (CPack's own would call ldconfig beside the trigger); the program takes
  # no options and has no manual page (the README says how to run it).
  # The shared library's shlibs file (the file and readelf utilities tell
  # the libraries apart), and ldconfig run by dpkg's trigger, not by
  # maintainer scripts, which CPack would write otherwise.
  find_program(COLORRASTER_FILE_UTILITY file)
  if(COLORRASTER_SHARED AND COLORRASTER_FILE_UTILITY AND CMAKE_READELF)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/debian/triggers"
                                                   "${PROJECT_SOURCE_DIR}/cmake/debian/postinst"
                                                   "${PROJECT_SOURCE_DIR}/cmake/debian/postrm")
  endif()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  # The shared library's and the program's Depends from what they link
  # (dpkg-shlibdeps, in dpkg-dev).
  find_program(COLORRASTER_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(COLORRASTER_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
  endif()
  if(COLORRASTER_SHARED)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "colorraster-runtime (= ${PROJECT_VERSION})")
  endif()
  set(CPACK_PACKAGE_FILE_NAME "colorraster-${PROJECT_VERSION}")
  # Debian's doc folder of each package, its copyright file and changelog:
  # for the packages only (a whole install leaves them out, as they are
  # named after the packages).
  if(NOT CMAKE_VERSION VERSION_LESS 3.18)
    # A Debian changelog of one entry, for this version, dated
    # SOURCE_DATE_EPOCH where the packager sets it; gzipped without a time
    # stamp where gzip is there to leave it out.
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    file(WRITE "${PROJECT_BINARY_DIR}/debian/changelog"
         "${CPACK_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
         "  * ColorRaster ${PROJECT_VERSION}: the changes are in CHANGELOG.md of the\n"
         "    sources.\n\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
    find_program(COLORRASTER_GZIP gzip)
    if(COLORRASTER_GZIP)
      execute_process(COMMAND ${COLORRASTER_GZIP} -9 -n -c "${PROJECT_BINARY_DIR}/debian/changelog"
                      OUTPUT_FILE "${PROJECT_BINARY_DIR}/debian/changelog.gz")
    else()
      file(ARCHIVE_CREATE OUTPUT "${PROJECT_BINARY_DIR}/debian/changelog.gz" PATHS "${PROJECT_BINARY_DIR}/debian/changelog"
           FORMAT raw COMPRESSION GZip)
    endif()
    foreach(component IN LISTS CPACK_COMPONENTS_ALL)
      install(FILES "${PROJECT_BINARY_DIR}/debian/changelog.gz"
              DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}-${component}" COMPONENT ${component}
              EXCLUDE_FROM_ALL)
      install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME}-${component}"
              RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL)
    endforeach()
  endif()
  include(CPack)
  cpack_add_component(runtime DISPLAY_NAME "Shared library")
  if(COLORRASTER_SHARED)
    cpack_add_component(development DISPLAY_NAME "Headers, link, CMake and pkg-config files" DEPENDS runtime)
  else()
    cpack_add_component(development DISPLAY_NAME "Headers, archive, CMake and pkg-config files")
  endif()
  cpack_add_component(program DISPLAY_NAME "testColorRaster")
endif()
