// SPDX-License-Identifier: MIT
// Helpers the tests and the benchmarks share; they need no test framework.
#ifndef COLORRASTER_TESTS_COMMON_H
#define COLORRASTER_TESTS_COMMON_H

#include <cstddef>
#include <cstdint>
#include <locale>
#include <random>
#include <streambuf>
#include <string>
#include <utility>

#include "ColorRaster.h"
#include "streams.h"

namespace testsupport {

// Uniformly random channels: the digit lengths of the text vary as they do
// in real images.
inline ColorRaster randomImage(std::mt19937& rng, std::uint32_t width, std::uint32_t height) {
  ColorRaster image(width, height);
  std::uniform_int_distribution<int> channel(0, 255);
  for (RGBColor& p : image) {
    p.set(static_cast<RGBColor::uchar>(channel(rng)), static_cast<RGBColor::uchar>(channel(rng)),
          static_cast<RGBColor::uchar>(channel(rng)));
  }
  return image;
}

// A locale that formats and parses numbers exactly as the classic one does,
// but is not equal to it: the reader and writer take standard extraction and
// insertion on a stream imbued with it.
inline std::locale classicCopy() { return std::locale(std::locale::classic(), new std::numpunct<char>()); }

}  // namespace testsupport

#endif
