# SPDX-License-Identifier: MIT
# The two-file form in single/ is what cmake/Amalgamate.cmake makes of lib/
# today: a change to lib/ without the pair made again fails here. With
# SHARED_LIBRARY (a shared build's library), the pair built as a shared
# library by hand, with the same visibility, exports the same symbols (its
# own, that is: not the weak ones).
#   -DSOURCE_DIR=... -DWORK_DIR=... [-DSHARED_LIBRARY=... -DCXX=... -DCXX_FLAGS=... -DNM=...]
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${WORK_DIR} -P "${SOURCE_DIR}/cmake/Amalgamate.cmake"
                RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cmake -P cmake/Amalgamate.cmake failed")
endif()
foreach(file IN ITEMS ColorRaster.h ColorRaster.cpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/${file}" "${SOURCE_DIR}/single/${file}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "single/${file} is not what lib/ makes today: run cmake -P cmake/Amalgamate.cmake "
                        "and commit single/")
  endif()
endforeach()

if(SHARED_LIBRARY)
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
  execute_process(COMMAND ${CXX} ${flags} -std=c++17 -O2 -fPIC -shared -fvisibility=hidden -fvisibility-inlines-hidden
                          -DCOLORRASTER_SHARED -DCOLORRASTER_BUILDING "${SOURCE_DIR}/single/ColorRaster.cpp"
                          -o "${WORK_DIR}/libpair.so"
                  RESULT_VARIABLE built ERROR_VARIABLE err)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the pair did not build as a shared library:\n${err}")
  endif()
  set(lists "")
  foreach(library IN ITEMS "${SHARED_LIBRARY}" "${WORK_DIR}/libpair.so")
    execute_process(COMMAND ${NM} -D --defined-only --format=posix "${library}" OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE listed)
    if(NOT listed EQUAL 0)
      message(FATAL_ERROR "${NM} could not list ${library}")
    endif()
    # Name and kind, without addresses and sizes, and without the weak
    # symbols: the standard library's templates that the compiler happened
    # to instantiate out of line.
    string(REGEX REPLACE "([^ \n]+ [A-Za-z])[^\n]*" "\\1" symbols "${symbols}")
    string(REGEX REPLACE "[^ \n]+ [WwVv]\n" "" symbols "${symbols}")
    list(APPEND lists "${symbols}")
  endforeach()
  list(GET lists 0 theirs)
  list(GET lists 1 ours)
  if(NOT theirs STREQUAL ours)
    file(WRITE "${WORK_DIR}/library.txt" "${theirs}")
    file(WRITE "${WORK_DIR}/pair.txt" "${ours}")
    message(FATAL_ERROR "the pair exports other symbols than the library: diff ${WORK_DIR}/library.txt "
                        "${WORK_DIR}/pair.txt")
  endif()
endif()
