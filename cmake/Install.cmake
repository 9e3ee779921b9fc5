# Install rules: the library, its headers in a folder of their own, a CMake
# config package (find_package(ColorRaster) gives ColorRaster::ColorRaster),
# a pkg-config file that works wherever the prefix is moved, and the program.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COLORRASTER_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ColorRaster")
set(COLORRASTER_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(TARGETS colorraster_library EXPORT ColorRasterTargets ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(TARGETS colorraster_testColorRaster RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES lib/ColorRaster.h lib/ColorRaster.inl lib/MyError.h lib/RGBColor.h lib/RGBColor.inl
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/ColorRaster")
install(EXPORT ColorRasterTargets NAMESPACE ColorRaster:: DESTINATION "${COLORRASTER_CONFIG_DIR}")

file(WRITE "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterTargets.cmake\")\n")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake" "${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
        DESTINATION "${COLORRASTER_CONFIG_DIR}")

# The prefix as seen from the folder the .pc file lands in, for any libdir.
file(RELATIVE_PATH COLORRASTER_PC_TO_PREFIX "/prefix/${COLORRASTER_PKGCONFIG_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" COLORRASTER_PC_TO_PREFIX "${COLORRASTER_PC_TO_PREFIX}")
configure_file(cmake/ColorRaster.pc.in "${PROJECT_BINARY_DIR}/ColorRaster.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/ColorRaster.pc" DESTINATION "${COLORRASTER_PKGCONFIG_DIR}")
