# SPDX-License-Identifier: MIT
# ARM64 Linux: g++-aarch64-linux-gnu, run through qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(COLORRASTER_TRIPLE aarch64-linux-gnu)
set(COLORRASTER_PACKAGES g++-aarch64-linux-gnu qemu-user)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
