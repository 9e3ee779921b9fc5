# SPDX-License-Identifier: MIT
# clang++ with LLVM's libc++ on Linux (flags in the libcxx preset): first a
# check that a libc++ program links, naming the packages that bring libc++
# where it does not. Once, not again in CMake's own test projects.
set(COLORRASTER_PACKAGES libc++-14-dev libc++abi-14-dev)
get_property(colorraster_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT colorraster_in_try_compile)
  set(probe "${CMAKE_BINARY_DIR}/colorraster_libcxx_probe.cpp")
  file(WRITE "${probe}" "#include <iostream>\nint main() { std::cout << 1; }\n")
  execute_process(COMMAND clang++ -stdlib=libc++ "${probe}" -o "${CMAKE_BINARY_DIR}/colorraster_libcxx_probe"
                  RESULT_VARIABLE linked OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT linked EQUAL 0)
    list(JOIN COLORRASTER_PACKAGES " " packages)
    message(FATAL_ERROR "The libcxx preset needs libc++: apt-get install ${packages}\n${errors}")
  endif()
endif()
