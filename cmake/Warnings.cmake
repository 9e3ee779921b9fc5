# SPDX-License-Identifier: MIT
# colorraster_warnings(target): the project's warning set, on one target only.
function(colorraster_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
    if(COLORRASTER_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${COLORRASTER_WERROR}>:/WX>)
  endif()
endfunction()
