// SPDX-License-Identifier: MIT
// A program made of its own source and the library's two files alone, as a
// user who drops them in builds it: "write" writes an image of every value
// to std::cout, "copy" reads one from std::cin and writes it back. The level
// is the one COLORRASTER_SIMD_LEVEL names, or the best.
#include <cstdint>
#include <cstring>
#include <iostream>

#include "ColorRaster.h"

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::strcmp(argv[1], "write") == 0) {
      ColorRaster image(301, 97);
      std::uint32_t i = 0;
      for (RGBColor& pixel : image) {
        pixel.set(static_cast<RGBColor::uchar>(i), static_cast<RGBColor::uchar>(i * 7 / 3),
                  static_cast<RGBColor::uchar>(255 - i % 256));
        ++i;
      }
      image.write(std::cout);
    } else if (argc == 2 && std::strcmp(argv[1], "copy") == 0) {
      const ColorRaster image(std::cin);
      image.write(std::cout);
    } else {
      std::cerr << "usage: two_files_program write|copy\n";
      return 2;
    }
  } catch (const MyError& e) {
    std::cerr << e.msg() << "\n";
    return 1;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
