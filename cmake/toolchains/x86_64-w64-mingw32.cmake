# SPDX-License-Identifier: MIT
# 64-bit Windows: MinGW-w64 with POSIX threads (g++-mingw-w64-x86-64-posix),
# run through wine64. Programs are linked statically, so that wine needs none
# of the toolchain's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(COLORRASTER_PACKAGES g++-mingw-w64-x86-64-posix wine64)
find_program(colorraster_mingw_cxx x86_64-w64-mingw32-g++-posix)
find_program(colorraster_wine NAMES wine64 wine PATHS /usr/lib/wine)
if(NOT colorraster_mingw_cxx OR NOT colorraster_wine)
  list(JOIN COLORRASTER_PACKAGES " " packages)
  message(FATAL_ERROR "The mingw preset needs x86_64-w64-mingw32-g++-posix and wine64: apt-get install ${packages}")
endif()
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
