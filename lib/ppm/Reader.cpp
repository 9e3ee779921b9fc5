// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <istream>

#include "Buffers.h"
#include "StreamRules.h"

namespace colorraster_ppm {

TripleReader::TripleReader(std::istream& is, const Level& level)
    : is_(is), scan_(extractsPlainDecimal(is) ? level.scan : nullptr) {}

RGBColor* TripleReader::scan(RGBColor* pixel, RGBColor* end) {
  if (scan_ == nullptr || first_) return pixel;
  std::streambuf& buffer = *is_.rdbuf();
  const std::size_t available = GetArea::size(buffer);
  if (available < kShortestTriple) return pixel;
  char* const next = GetArea::next(buffer);
  const std::size_t taken = scan_(next, available, pixel, end);
  if (taken != 0) GetArea::advanceTo(buffer, next + taken);
  return pixel;
}

void TripleReader::extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b) {
  if (scan_ == nullptr || first_) {
    first_ = false;
    is_ >> r >> g >> b;
    return;
  }
  extractDecimal(is_, r);
  extractDecimal(is_, g);
  extractDecimal(is_, b);
}

}  // namespace colorraster_ppm
