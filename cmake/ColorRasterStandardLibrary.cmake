# SPDX-License-Identifier: MIT
# colorraster_standard_library(out): the standard library the C++ compiler
# and flags of the calling project use ("libc++", "libstdc++", "MSVC STL",
# or "another standard library"), asked of the compiler once for each
# compiler and flags. The library's build asks it for itself, and the
# installed package asks it for the consumer's project.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
function(colorraster_standard_library out)
  string(MD5 key "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS}")
  set(found "another standard library")
  foreach(library IN ITEMS "libc++=_LIBCPP_VERSION" "libstdc++=__GLIBCXX__" "MSVC STL=_MSVC_STL_VERSION")
    string(REGEX MATCH "^([^=]*)=(.*)$" library "${library}")
    set(name "${CMAKE_MATCH_1}")
    set(macro "${CMAKE_MATCH_2}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <cstddef>
#if !defined(${macro})
#error another standard library
#endif
int main() { return 0; }" ColorRaster_USES_${macro}_${key})
    if(ColorRaster_USES_${macro}_${key})
      set(found "${name}")
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
