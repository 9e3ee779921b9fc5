// SPDX-License-Identifier: MIT
// Internal: the pixel triples of an image from a stream, whole triples in
// place in the get area, or in the C library's buffer under the standard
// input, where the stream allows it, every other one by extraction.
#ifndef COLORRASTER_PPM_READER_H
#define COLORRASTER_PPM_READER_H

#include <cstdint>
#include <cstdio>
#include <iosfwd>

#include "Levels.h"
#include "RGBColor.h"

namespace colorraster_ppm {

// A triple whose first characters were taken from a FILE's buffer in place,
// as extraction takes them, when the reader stopped: the values complete,
// and the digits of the one under way.
struct CutTriple {
  std::uint32_t values[3] = {0, 0, 0};  // values[done] the digits so far, where there are any
  int done = 0;
  int digits = 0;
  bool pending = false;  // extraction finishes it

  void reset() {
    values[0] = values[1] = values[2] = 0;
    done = digits = 0;
    pending = false;
  }
};

class TripleReader {
 public:
  // Decides once whether the stream's numbers may be read in place.
  TripleReader(std::istream& is, const Level& level);

  // Sets the whole triples that the get area holds, from `pixel` on, where
  // the fast path may run here; returns the first pixel not set.
  RGBColor* scan(RGBColor* pixel, RGBColor* end);
  // One triple as `is >> r >> g >> b` reads it (what is left of it, where
  // scan() stopped inside one).
  void extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b);

 private:
  RGBColor* scanFile(RGBColor* pixel, RGBColor* end);
  void finishValue(int index, int done, int digits, std::uint32_t taken, std::uint32_t& value);

  std::istream& is_;
  ScanKernel scan_;  // null where only extraction may read
  // The FILE under a standard-stream buffer that takes a getc() a character,
  // whose own read buffer is scanned in place; null for any other buffer.
  std::FILE* stdio_ = nullptr;
  CutTriple cut_;
  // The first triple goes through extraction, whose sentry flushes a tied
  // stream; flushing it again before each later value changes nothing.
  bool first_ = true;
};

}  // namespace colorraster_ppm

#endif
