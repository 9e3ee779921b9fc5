# SPDX-License-Identifier: MIT
# The program made of its own source and the two files, at every level this
# build has and the processor runs (COLORRASTER_SIMD_LEVEL): the image it
# writes to std::cout, read back from std::cin and written again, is the
# same text at every level.
#   -DPROGRAM=... [-DEMULATOR=a|b...] -DWORK_DIR=...
cmake_minimum_required(VERSION 3.17)
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(reference "")
set(ran "")
foreach(level IN ITEMS "" avx512 avx2 sse42 sse2 neon portable)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "COLORRASTER_SIMD_LEVEL=${level}" ${emulator} "${PROGRAM}" write
                  OUTPUT_FILE "${WORK_DIR}/written.ppm" ERROR_VARIABLE err RESULT_VARIABLE status)
  if(err MATCHES "COLORRASTER_SIMD_LEVEL: (no level|level .* which this processor lacks)")
    continue()  # not a level of this build, or of this processor
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "level \"${level}\": write failed (${status}): ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "COLORRASTER_SIMD_LEVEL=${level}" ${emulator} "${PROGRAM}" copy
                  INPUT_FILE "${WORK_DIR}/written.ppm" OUTPUT_FILE "${WORK_DIR}/copied.ppm" ERROR_VARIABLE err
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "level \"${level}\": copy failed (${status}): ${err}")
  endif()
  file(READ "${WORK_DIR}/written.ppm" written)
  file(READ "${WORK_DIR}/copied.ppm" copied)
  string(LENGTH "${written}" length)
  if(length LESS 100000 OR NOT copied STREQUAL written)
    message(FATAL_ERROR "level \"${level}\": std::cin read back another image than std::cout wrote")
  endif()
  if(reference STREQUAL "")
    set(reference "${written}")
  elseif(NOT written STREQUAL reference)
    message(FATAL_ERROR "level \"${level}\" writes another text than the best level")
  endif()
  list(APPEND ran "${level}")
endforeach()
if(NOT "portable" IN_LIST ran)
  message(FATAL_ERROR "the portable level did not run: ${ran}")
endif()
list(JOIN ran ", " ran)
message(STATUS "the two files at the best level and at: ${ran}")
