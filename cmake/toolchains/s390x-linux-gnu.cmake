# SPDX-License-Identifier: MIT
# s390x Linux, big-endian: g++-s390x-linux-gnu, run through qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(COLORRASTER_TRIPLE s390x-linux-gnu)
set(COLORRASTER_PACKAGES g++-s390x-linux-gnu qemu-user)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
