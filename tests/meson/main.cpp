// SPDX-License-Identifier: MIT
// Writes an image and reads it back through the library a Meson project built.
#include <sstream>

#include "ColorRaster.h"

int main() {
  ColorRaster image(3, 2);
  image(2, 1).set(1, 2, 3);
  std::stringstream text;
  image.write(text);
  const ColorRaster read(text);
  return read.width() == 3 && read(2, 1).blue() == 3 ? 0 : 1;
}
