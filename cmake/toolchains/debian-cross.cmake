# SPDX-License-Identifier: MIT
# Shared part of the Debian cross toolchains: COLORRASTER_TRIPLE names the
# target (aarch64-linux-gnu, ...); the compilers are Debian's g++-<triple>
# packages, the target's libraries lie under /usr/<triple>, and CTest runs the
# target's programs through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
# Missing tools are named with the Debian packages that bring them
# (COLORRASTER_PACKAGES, set by the file that includes this one), before
# CMake's own, more general errors.
find_program(colorraster_cross_cxx ${COLORRASTER_TRIPLE}-g++)
find_program(colorraster_cross_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
if(NOT colorraster_cross_cxx OR NOT colorraster_cross_qemu)
  list(JOIN COLORRASTER_PACKAGES " " packages)
  message(FATAL_ERROR "The ${COLORRASTER_TRIPLE} preset needs ${COLORRASTER_TRIPLE}-g++ and "
                      "qemu-${CMAKE_SYSTEM_PROCESSOR}: apt-get install ${packages}")
endif()
set(CMAKE_C_COMPILER ${COLORRASTER_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${COLORRASTER_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${COLORRASTER_TRIPLE})
# Outside programs (the PPM peers, pkg-config) are the host's; libraries,
# headers and packages only the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${COLORRASTER_TRIPLE})
