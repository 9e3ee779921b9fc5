// SPDX-License-Identifier: MIT
// Internal: the contracts of the kernels, and the kernels each level has,
// defined in Scan.cpp and Format.cpp and gathered into the table of levels by
// Levels.cpp. Each is compiled for its level's instruction sets: call it
// only where the processor has them (Levels.h).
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

// The shortest text that holds a whole triple: "0 0 0 " with the whitespace
// after it. A get area with less is not worth scanning.
constexpr std::size_t kShortestTriple = 6;

// Reads whole triples from the `n` bytes at `text` into [pixel, end),
// advancing `pixel` past the pixels it sets, and returns how many bytes it
// took. It takes a triple only where extraction could not do anything else:
// each value 1 to 3 digits and at most 255, the values separated by classic
// whitespace, and a whitespace byte after the third, all within the `n`
// bytes. It stops before anything else (a sign, a fourth digit, a larger
// value, any other byte, the end of the text); the bytes it took end with
// the last digit of its last triple, or with whitespace it skipped before
// the next number. It reads nothing outside the text and writes nothing but
// the pixels it sets.
using ScanKernel = std::size_t (*)(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end);

// Writes "v\n" for each of the `count` channel values at `channels`, as
// insertion of the value and a line break would (decimal, no leading
// zeros), to `out`, and returns the end of that text. Reads nothing past the
// channels; may store up to kFormatOverrun bytes past the text, so `out`
// must have room for 4 * count + kFormatOverrun bytes.
using FormatKernel = char* (*)(const unsigned char* channels, std::size_t count, char* out);

// The most any formatter stores past its text: the shuffle levels store 16
// bytes for four channels' text, which is at least 8 ("0\n" four times).
constexpr std::size_t kFormatOverrun = 8;

COLORRASTER_VECTOR_LEVELS(COLORRASTER_DECLARE_KERNELS)
COLORRASTER_DECLARE_KERNELS(portable)
}  // namespace colorraster_ppm

#undef COLORRASTER_DECLARE_KERNELS

#endif
