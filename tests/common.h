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

// Hands out its text one character per underflow, so that every number
// straddles buffer refills.
class OneCharAtATime : public std::streambuf {
 public:
  explicit OneCharAtATime(std::string text) : text_(std::move(text)) {}
  void rewind() { next_ = 0; }

 protected:
  int_type underflow() override {
    if (next_ == text_.size()) return traits_type::eof();
    current_ = text_[next_++];
    setg(&current_, &current_, &current_ + 1);
    return traits_type::to_int_type(current_);
  }

 private:
  std::string text_;
  std::size_t next_ = 0;
  char current_ = 0;
};

}  // namespace testsupport

#endif
