# SPDX-License-Identifier: MIT
# 32-bit x86 on a 64-bit Debian host (g++ -m32, flags in the m32 preset):
# first a check that a 32-bit C++ program links, naming the package that
# brings the 32-bit runtime where it does not. Once, not again in CMake's own
# test projects. The packages are named here only: CI installs them from
# these lines, and the benchmarks' message names the i386 Google Benchmark.
# Its runtime is all the benchmarks take of it (bench/CMakeLists.txt): the
# headers are the machine's own libbenchmark-dev's.
set(COLORRASTER_PACKAGES g++-12-multilib)
set(COLORRASTER_BENCHMARK_PACKAGES libbenchmark1debian:i386)
set(COLORRASTER_BENCHMARK_LIBRARY /usr/lib/i386-linux-gnu/libbenchmark.so.1debian)
get_property(colorraster_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT colorraster_in_try_compile)
  set(probe "${CMAKE_BINARY_DIR}/colorraster_m32_probe.cpp")
  file(WRITE "${probe}" "#include <iostream>\nint main() { std::cout << 32; }\n")
  separate_arguments(probe_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} -m32")
  execute_process(COMMAND g++ ${probe_flags} "${probe}" -o "${CMAKE_BINARY_DIR}/colorraster_m32_probe"
                  RESULT_VARIABLE linked OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT linked EQUAL 0)
    list(JOIN COLORRASTER_PACKAGES " " packages)
    message(FATAL_ERROR "The m32 preset needs the 32-bit C++ runtime: apt-get install ${packages}\n${errors}")
  endif()
endif()
