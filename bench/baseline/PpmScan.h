// SPDX-License-Identifier: MIT
// Internal: the fast P3 pixel scanner, which parses whole triples of channel
// values straight from a stream buffer's get area. One kernel source is
// compiled for several instruction-set levels; the best level the processor
// has is chosen once, at the first call.
#ifndef COLORRASTER_BASELINE_PPMSCAN_H
#define COLORRASTER_BASELINE_PPMSCAN_H

#include <cstddef>
#include <streambuf>

#include "RGBColor.h"

namespace baseline_scan {

// The shortest text that holds a whole triple: "0 0 0 " with the whitespace
// after it. A get area with less is not worth scanning.
constexpr std::ptrdiff_t kShortestTriple = 6;

// Reads triples from the get area of `buffer` into [pixel, end) and returns
// the first pixel it did not set. It takes a triple only where extraction
// could not do anything else: each value 1 to 3 digits and at most 255, the
// values separated by classic whitespace, and a whitespace character after
// the third, all within the get area. It stops before anything else (a sign,
// a fourth digit, a larger value, any other character, the end of the get
// area), leaves the buffer after the last digit it took, reads nothing
// outside the get area and changes nothing else.
RGBColor* scanTriples(std::streambuf& buffer, RGBColor* pixel, RGBColor* end);

// The level in use: "avx2", "sse4.2", "sse2", "neon" (AArch64) or
// "portable". The environment variable COLORRASTER_SIMD_LEVEL, read at the
// first call, lowers it to the level it names, so that each level can be
// measured and tested on one machine; it never raises it above what the
// processor has.
const char* levelName();

// The instruction-set levels, best first, and the one in use: the writer's
// formatter follows the scanner's choice.
enum class Level { avx2, sse42, sse2, neon, portable };
Level activeLevel();

// The get area of a stream buffer is protected; a derived class may name its
// members, and a pointer to them applies to any std::streambuf.
struct GetArea : std::streambuf {
  static char* next(std::streambuf& b) { return (b.*&GetArea::gptr)(); }
  static char* end(std::streambuf& b) { return (b.*&GetArea::egptr)(); }
  static std::ptrdiff_t size(std::streambuf& b) { return end(b) - next(b); }
  static void advanceTo(std::streambuf& b, char* next) { (b.*&GetArea::setg)((b.*&GetArea::eback)(), next, end(b)); }
};

}  // namespace baseline_scan

#endif
