# SPDX-License-Identifier: MIT
# What only the project's own developers build: the run target, the tests,
# the example, the fuzz target and the benchmarks.

# colorraster_run: the program in a fresh copy of data/ inside the build
# tree, so that the out.ppm it writes never lands in the source tree.
if(TARGET colorraster_testColorRaster)
  set(COLORRASTER_RUN_DIR "${PROJECT_BINARY_DIR}/workdir")
  add_custom_target(colorraster_run
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${COLORRASTER_RUN_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${PROJECT_SOURCE_DIR}/data" "${COLORRASTER_RUN_DIR}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${COLORRASTER_RUN_DIR}" $<TARGET_FILE:colorraster_testColorRaster>
    DEPENDS colorraster_testColorRaster
    USES_TERMINAL
    COMMENT "Running testColorRaster in ${COLORRASTER_RUN_DIR}")
  set_property(TARGET colorraster_run APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${COLORRASTER_RUN_DIR}")
endif()

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests)
  add_subdirectory(examples)
  add_subdirectory(fuzz)
  if(COLORRASTER_BENCHMARKS)
    add_subdirectory(bench)
  endif()
endif()

# colorraster_format_check and colorraster_tidy: the project's sources
# against .clang-format and .clang-tidy; each fails on any finding.
file(GLOB_RECURSE COLORRASTER_SOURCES CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/lib/*.cpp" "${PROJECT_SOURCE_DIR}/lib/*.h" "${PROJECT_SOURCE_DIR}/lib/*.inl"
     "${PROJECT_SOURCE_DIR}/app/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.h"
     "${PROJECT_SOURCE_DIR}/tests/consumer/*.cpp" "${PROJECT_SOURCE_DIR}/examples/*.cpp"
     "${PROJECT_SOURCE_DIR}/bench/*.cpp" "${PROJECT_SOURCE_DIR}/fuzz/*.cpp")
find_program(COLORRASTER_CLANG_FORMAT NAMES clang-format clang-format-14)
if(COLORRASTER_CLANG_FORMAT)
  add_custom_target(colorraster_format_check
    COMMAND ${COLORRASTER_CLANG_FORMAT} --dry-run -Werror ${COLORRASTER_SOURCES}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "clang-format: checking the sources")
endif()
find_program(COLORRASTER_CLANG_TIDY NAMES clang-tidy clang-tidy-14)
if(COLORRASTER_CLANG_TIDY AND CMAKE_EXPORT_COMPILE_COMMANDS)
  # The same sources as the format check, less the headers (tidied where
  # they are included) and the code that GoogleTest's and Google
  # Benchmark's macros make theirs: the tests, benchmarks and fuzz target.
  file(GLOB_RECURSE tidied CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/lib/*.cpp" "${PROJECT_SOURCE_DIR}/app/*.cpp"
       "${PROJECT_SOURCE_DIR}/examples/*.cpp")
  add_custom_target(colorraster_tidy
    COMMAND ${COLORRASTER_CLANG_TIDY} -p "${PROJECT_BINARY_DIR}" --quiet --warnings-as-errors=* ${tidied}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "clang-tidy: checking the library, the program and the example")
endif()
