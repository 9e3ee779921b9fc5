// SPDX-License-Identifier: MIT
// The headers as their folder names them, the way fmt's and nlohmann_json's
// users write includes.
#include <ColorRaster/ColorRaster.h>
#include <ColorRaster/ColorRasterVersion.h>

#include <sstream>

bool prefixedIncludesWork() {
  ColorRaster image(1, 1);
  std::ostringstream text;
  image.write(text);
  return text.str() == "P3\n1 1\n255\n0\n0\n0\n" && COLORRASTER_VERSION_MAJOR >= 1;
}
