// SPDX-License-Identifier: MIT
#include <iostream>
#include <sstream>

#include "ColorRaster.h"
#include "ColorRasterVersion.h"

// Sends a 3 by 2 image through text and back, then checks the message a P6 header gives and that
// includes by folder name work. Any mismatch prints a line to the error stream and returns 1, so
// the exit status carries the result.
static_assert(COLORRASTER_VERSION ==
                  COLORRASTER_VERSION_MAJOR * 10000 + COLORRASTER_VERSION_MINOR * 100 + COLORRASTER_VERSION_PATCH,
              "version parts");

bool prefixedIncludesWork();

// Writing takes a const image.
void save(const ColorRaster& image, std::ostream& os) { image.write(os); }

int main() {
  ColorRaster image(3, 2);
  image(2, 1) = RGBColor::Magenta;
  std::stringstream text;
  save(image, text);
  try {
    const ColorRaster back(text);
    // Column 2 of row 1 in a width of 3 is index 1 * 3 + 2 = 5, the last pixel.
    if (back.width() != 3 || back.height() != 2 || back[5] != RGBColor::Magenta) {
      std::cerr << "round trip failed\n";
      return 1;
    }
    std::istringstream bad("P6\n");
    ColorRaster never(bad);
    std::cerr << "no exception\n";
    return 1;
  } catch (const MyError& e) {
    if (e.msg() != "Unknown header P6, expected P3") {
      std::cerr << "wrong message " << e.msg() << "\n";
      return 1;
    }
  }
  if (!prefixedIncludesWork()) {
    std::cerr << "#include <ColorRaster/...> gave another library\n";
    return 1;
  }
  std::cout << "consumer ok " << COLORRASTER_VERSION_STRING << "\n";
  return 0;
}
