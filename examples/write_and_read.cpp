// SPDX-License-Identifier: MIT
#include <cstdint>
#include <fstream>
#include <iostream>

#include "ColorRaster.h"

// Fills a 320 by 200 image with a gradient, writes it to picture.ppm and reads it back, printing
// the size, or the message of a MyError with exit status 1.
int main() {
  ColorRaster image(320, 200);
  // Red wraps past 255: x = 300 gives 44.
  for (std::uint32_t y = 0; y < image.height(); ++y)
    for (std::uint32_t x = 0; x < image.width(); ++x)
      image(x, y).set(static_cast<RGBColor::uchar>(x), 0, static_cast<RGBColor::uchar>(y));

  {
    std::ofstream out("picture.ppm");
    image.write(out);
  }  // closing the file writes out what is still buffered

  try {
    std::ifstream in("picture.ppm");
    const ColorRaster copy(in);
    std::cout << "read back " << copy.width() << " x " << copy.height() << "\n";
  } catch (const MyError& e) {
    std::cerr << e.msg() << '\n';
    return 1;
  }
}
