# SPDX-License-Identifier: MIT
# Runs the README's by-hand compile line, exactly as the README gives it, in
# a copy of the two files of single/ and examples/ (no lib/), and the
# program it builds.
file(READ "${README}" readme)
string(REGEX MATCH "By hand, without CMake: `([^`]*)`" found "${readme}")
if(NOT found)
  message(FATAL_ERROR "README.md gives no by-hand compile line")
endif()
set(line "${CMAKE_MATCH_1}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${SOURCE_DIR}/single" "${SOURCE_DIR}/examples" DESTINATION "${WORK_DIR}")
message(STATUS "${line}")
execute_process(COMMAND sh -c "${line}" WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the README's by-hand compile line failed: ${line}")
endif()
execute_process(COMMAND "${WORK_DIR}/a.out" WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE ran OUTPUT_VARIABLE out)
if(NOT ran EQUAL 0 OR NOT out STREQUAL "read back 320 x 200\n")
  message(FATAL_ERROR "the program built by hand printed \"${out}\" (exit ${ran})")
endif()
