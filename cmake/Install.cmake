# Install rules: the library, its headers, a CMake config package
# (find_package(ColorRaster) gives ColorRaster::ColorRaster) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(COLORRASTER_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ColorRaster")

install(TARGETS ColorRasterLibrary EXPORT ColorRasterTargets ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(TARGETS testColorRaster RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES lib/ColorRaster.h lib/ColorRaster.inl lib/MyError.h lib/RGBColor.h lib/RGBColor.inl
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT ColorRasterTargets NAMESPACE ColorRaster:: DESTINATION "${COLORRASTER_CONFIG_DIR}")

file(WRITE "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/ColorRasterTargets.cmake\")\n")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
                                 COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/ColorRasterConfig.cmake" "${PROJECT_BINARY_DIR}/ColorRasterConfigVersion.cmake"
        DESTINATION "${COLORRASTER_CONFIG_DIR}")

configure_file(cmake/ColorRaster.pc.in "${PROJECT_BINARY_DIR}/ColorRaster.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/ColorRaster.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
