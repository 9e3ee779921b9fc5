// SPDX-License-Identifier: MIT
// Internal: the kernels each level has, defined in Scan.cpp and Format.cpp
// and gathered into the table of levels by Levels.cpp. Each is compiled for
// its level's instruction sets: call it only where the processor has them.
#ifndef COLORRASTER_PPM_KERNELS_H
#define COLORRASTER_PPM_KERNELS_H

#include <cstddef>

#include "LevelTable.h"
#include "RGBColor.h"

#define COLORRASTER_DECLARE_KERNELS(level)                                              \
  namespace level_##level {                                                             \
    std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end); \
    char* format(const unsigned char* channels, std::size_t count, char* out);          \
  }

namespace colorraster_ppm {
COLORRASTER_VECTOR_LEVELS(COLORRASTER_DECLARE_KERNELS)
COLORRASTER_DECLARE_KERNELS(portable)
}  // namespace colorraster_ppm

#undef COLORRASTER_DECLARE_KERNELS

#endif
