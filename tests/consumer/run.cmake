# Installs the built library into a scratch prefix and moves the prefix
# elsewhere, then builds and runs the consumer project against the moved
# package with find_package, through pkg-config, and against the source tree
# with add_subdirectory.
#   -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... [-DCXX_FLAGS=...] [-DLINKER_FLAGS=...]
file(REMOVE_RECURSE "${WORK_DIR}")

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

set(common -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
           -DCMAKE_BUILD_TYPE=Release)

step(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
file(GLOB_RECURSE pc_files "${WORK_DIR}/prefix/*/ColorRaster.pc")
file(GLOB_RECURSE version_files "${WORK_DIR}/prefix/*/ColorRasterConfigVersion.cmake")
foreach(file include/ColorRaster/ColorRaster.h include/ColorRaster/ColorRaster.inl include/ColorRaster/RGBColor.h
             include/ColorRaster/RGBColor.inl include/ColorRaster/MyError.h)
  if(NOT EXISTS "${WORK_DIR}/prefix/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS "${WORK_DIR}/prefix/include/MyError.h")
  message(FATAL_ERROR "a header landed loose in include/")
endif()
if(NOT pc_files OR NOT version_files)
  message(FATAL_ERROR "no pkg-config file or no CMake package version file installed")
endif()

# Nothing may depend on where the package was installed.
file(RENAME "${WORK_DIR}/prefix" "${WORK_DIR}/moved")
file(GLOB_RECURSE pc_file "${WORK_DIR}/moved/*/ColorRaster.pc")
get_filename_component(pc_dir "${pc_file}" DIRECTORY)

step(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/installed" ${common}
     "-DCMAKE_PREFIX_PATH=${WORK_DIR}/moved")
step(${CMAKE_COMMAND} --build "${WORK_DIR}/installed")
step("${WORK_DIR}/installed/consumer")

find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ColorRaster RESULT_VARIABLE result OUTPUT_VARIABLE flags
                ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know ColorRaster: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
step(${CXX} -std=c++17 ${extra} "${SOURCE_DIR}/tests/consumer/main.cpp" ${flags} -o "${WORK_DIR}/pkgconfig-consumer")
step("${WORK_DIR}/pkgconfig-consumer")

step(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/subdirectory" ${common}
     "-DCOLORRASTER_SOURCE_DIR=${SOURCE_DIR}")
step(${CMAKE_COMMAND} --build "${WORK_DIR}/subdirectory")
step("${WORK_DIR}/subdirectory/consumer")
step(${CMAKE_COMMAND} --build "${WORK_DIR}/subdirectory" --target run)
# Added as a subdirectory, the library brings none of its tests along.
if(EXISTS "${WORK_DIR}/subdirectory/colorraster/tests")
  message(FATAL_ERROR "the library's tests were configured inside the consumer")
endif()
message(STATUS "consumer built and ran against the moved package, through pkg-config and from the source tree")
