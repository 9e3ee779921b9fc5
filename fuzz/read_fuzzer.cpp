// Fuzz target for the P3 reader: any input either fails with a MyError or
// gives an image that the writer and the reader carry through unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>

#include "ColorRaster.h"

namespace {

// Declared sizes near the limit cost a gigabyte of black pixels before the
// reader finds the data missing; the fuzzer learns nothing from them.
bool declaresHugeImage(const std::string& text) {
  std::istringstream is(text);
  std::string magic;
  std::int32_t width = 0;
  std::int32_t height = 0;
  is >> std::setw(3) >> magic >> eatWsAndComments >> width >> eatWsAndComments >> height;
  return std::int64_t{width} * height > (std::int64_t{1} << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (declaresHugeImage(text)) return 0;
  std::istringstream is(text);
  ColorRaster image;
  try {
    image.read(is);
  } catch (const MyError&) {
    return 0;
  }
  if (image.size() != std::size_t{image.width()} * image.height()) std::abort();

  std::stringstream copy;
  image.write(copy);
  const ColorRaster back(copy);
  if (back.width() != image.width() || back.height() != image.height()) std::abort();
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (back[i] != image[i]) std::abort();
  }
  return 0;
}
