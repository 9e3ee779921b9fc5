# Installs the built library into a scratch prefix, then builds and runs the
# consumer project against it and against the source tree.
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
foreach(file include/ColorRaster.h include/ColorRaster.inl include/RGBColor.h include/RGBColor.inl
             include/MyError.h lib/libColorRaster.a lib/pkgconfig/ColorRaster.pc
             lib/cmake/ColorRaster/ColorRasterConfigVersion.cmake)
  if(NOT EXISTS "${WORK_DIR}/prefix/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

step(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/installed" ${common}
     "-DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix")
step(${CMAKE_COMMAND} --build "${WORK_DIR}/installed")
step("${WORK_DIR}/installed/consumer")

step(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/subdirectory" ${common}
     "-DCOLORRASTER_SOURCE_DIR=${SOURCE_DIR}")
step(${CMAKE_COMMAND} --build "${WORK_DIR}/subdirectory")
step("${WORK_DIR}/subdirectory/consumer")
# Added as a subdirectory, the library brings none of its tests along.
if(EXISTS "${WORK_DIR}/subdirectory/colorraster/tests")
  message(FATAL_ERROR "the library's tests were configured inside the consumer")
endif()
message(STATUS "consumer built and ran against the installed package and the source tree")
