# SPDX-License-Identifier: MIT
# Makes the library's two-file form from lib/: ColorRaster.h, the public
# headers with their inline definitions, the version macros and the export
# macro, and ColorRaster.cpp, every source of lib/ and lib/ppm/ with the
# internal headers it includes written in once and the kernels' .inl files
# at each place they are included, so that one translation unit builds the
# whole library.
#   cmake -P cmake/Amalgamate.cmake [-DOUT=folder]   (single/ by default)
cmake_minimum_required(VERSION 3.17)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT OUT)
  set(OUT "${root}/single")
endif()

file(STRINGS "${root}/CMakeLists.txt" project_line REGEX "^project\\(ColorRaster VERSION ")
if(NOT project_line MATCHES "VERSION (([0-9]+)\\.([0-9]+)\\.([0-9]+))")
  message(FATAL_ERROR "no version in ${root}/CMakeLists.txt")
endif()
set(PROJECT_VERSION ${CMAKE_MATCH_1})
set(PROJECT_VERSION_MAJOR ${CMAKE_MATCH_2})
set(PROJECT_VERSION_MINOR ${CMAKE_MATCH_3})
set(PROJECT_VERSION_PATCH ${CMAKE_MATCH_4})

# The public headers, as a user's #include names them; ColorRasterVersion.h
# is made by the build from its template.
set(public_headers ColorRaster.h ColorRaster.inl ColorRasterExport.h ColorRasterVersion.h MyError.h RGBColor.h
                   RGBColor.inl)
set_property(GLOBAL PROPERTY colorraster_written "")

# The text of `file` with each #include "..." of the library replaced by the
# text it names: a header once in the whole pair, an .inl file (the
# kernels' bodies, included once per level) every time. In the source,
# `skip` names the headers the pair's header already holds.
function(inline_file file skip out)
  get_filename_component(folder "${file}" DIRECTORY)
  file(RELATIVE_PATH name "${root}" "${file}")
  if(file MATCHES "/ColorRasterVersion\\.h$")
    file(READ "${root}/cmake/ColorRasterVersion.h.in" template)
    string(CONFIGURE "${template}" text @ONLY)
    set(name "ColorRasterVersion.h (from cmake/ColorRasterVersion.h.in)")
  else()
    file(READ "${file}" text)
  endif()
  set(done "// ---- ${name}\n")
  string(PREPEND text "\n")
  while(text MATCHES "\n[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\"[^\n]*")
    set(line "${CMAKE_MATCH_0}")
    set(included "${CMAKE_MATCH_1}")
    string(FIND "${text}" "${line}" at)
    string(SUBSTRING "${text}" 0 ${at} before)
    string(LENGTH "${line}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${text}" ${after} -1 text)
    string(APPEND done "${before}\n")
    if(EXISTS "${folder}/${included}")
      get_filename_component(path "${folder}/${included}" ABSOLUTE)
    elseif(included IN_LIST public_headers)
      get_filename_component(path "${root}/lib/${included}" ABSOLUTE)
    else()
      message(FATAL_ERROR "${name}: #include \"${included}\" names no file of the library")
    endif()
    get_filename_component(base "${path}" NAME)
    get_property(written GLOBAL PROPERTY colorraster_written)
    if(base IN_LIST skip)
      string(APPEND done "// ${included}: in ColorRaster.h\n")
    elseif(path MATCHES "\\.h$" AND path IN_LIST written)
      string(APPEND done "// ${included}: above\n")
    else()
      set_property(GLOBAL APPEND PROPERTY colorraster_written "${path}")
      inline_file("${path}" "${skip}" inner)
      string(APPEND done "${inner}")
    endif()
  endwhile()
  string(SUBSTRING "${text}" 1 -1 text)
  string(APPEND done "${text}")
  if(NOT done MATCHES "\n$")
    string(APPEND done "\n")
  endif()
  set(${out} "${done}" PARENT_SCOPE)
endfunction()

set(banner "// SPDX-License-Identifier: MIT
// ColorRaster ${PROJECT_VERSION}, the library in two files: ColorRaster.h and
// ColorRaster.cpp. Generated from lib/ by cmake -P cmake/Amalgamate.cmake;
// edit lib/ and run it again, not this file.
")

# The header: the colour, the error and the image, each with what it needs
# before it (the export macro first), then the version.
set(header "${banner}")
foreach(public IN ITEMS RGBColor.h MyError.h ColorRaster.h ColorRasterVersion.h)
  get_property(written GLOBAL PROPERTY colorraster_written)
  if(NOT "${root}/lib/${public}" IN_LIST written)
    set_property(GLOBAL APPEND PROPERTY colorraster_written "${root}/lib/${public}")
    inline_file("${root}/lib/${public}" "" text)
    string(APPEND header "${text}")
  endif()
endforeach()

# The source: every file of lib/ and lib/ppm/ that is compiled, in order.
file(GLOB sources RELATIVE "${root}" "${root}/lib/*.cpp")
file(GLOB ppm_sources RELATIVE "${root}" "${root}/lib/ppm/*.cpp")
list(SORT sources)
list(SORT ppm_sources)
set(source "${banner}#include \"ColorRaster.h\"\n")
foreach(file IN LISTS sources ppm_sources)
  inline_file("${root}/${file}" "${public_headers}" text)
  string(APPEND source "${text}")
endforeach()

file(MAKE_DIRECTORY "${OUT}")
foreach(part IN ITEMS header source)
  if(part STREQUAL "header")
    set(path "${OUT}/ColorRaster.h")
  else()
    set(path "${OUT}/ColorRaster.cpp")
  endif()
  # Written only where it changes, so that a build that compiles it does
  # not start again for nothing.
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL "${${part}}")
    file(WRITE "${path}" "${${part}}")
  endif()
endforeach()
message(STATUS "ColorRaster ${PROJECT_VERSION} in two files: ${OUT}/ColorRaster.h, ${OUT}/ColorRaster.cpp")
