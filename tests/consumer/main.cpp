#include <iostream>
#include <sstream>

#include "ColorRaster.h"

int main() {
  ColorRaster image(3, 2);
  image(2, 1) = RGBColor::Magenta;
  std::stringstream text;
  image.write(text);
  const ColorRaster back(text);
  if (back.width() != 3 || back.height() != 2 || back[5] != RGBColor::Magenta) {
    std::cerr << "round trip failed\n";
    return 1;
  }
  std::cout << "consumer ok\n";
  return 0;
}
