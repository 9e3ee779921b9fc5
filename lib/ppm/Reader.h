// SPDX-License-Identifier: MIT
// Internal: the pixel triples of an image from a stream, whole triples in
// place in the get area where the stream allows it, every other one by
// extraction.
#ifndef COLORRASTER_PPM_READER_H
#define COLORRASTER_PPM_READER_H

#include <cstdint>
#include <cstdio>
#include <iosfwd>

#include "Levels.h"
#include "RGBColor.h"

namespace colorraster_ppm {

class TripleReader {
 public:
  // Decides once whether the stream's numbers may be read in place.
  TripleReader(std::istream& is, const Level& level);

  // Sets the whole triples that the get area holds, from `pixel` on, where
  // the fast path may run here; returns the first pixel not set.
  RGBColor* scan(RGBColor* pixel, RGBColor* end);
  // One triple as `is >> r >> g >> b` reads it.
  void extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b);

 private:
  std::istream& is_;
  ScanKernel scan_;  // null where only extraction may read
  // The FILE under libstdc++'s buffer of the standard streams synced with
  // stdio, whose own read buffer is scanned in place; null for any other.
  std::FILE* stdio_ = nullptr;
  // The first triple goes through extraction, whose sentry flushes a tied
  // stream; flushing it again before each later value changes nothing.
  bool first_ = true;
};

}  // namespace colorraster_ppm

#endif
