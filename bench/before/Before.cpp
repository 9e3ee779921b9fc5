// SPDX-License-Identifier: MIT
// The bridge to the earlier library, compiled against its headers: its
// ColorRaster, RGBColor, MyError, eatWsAndComments and internal namespace
// carry other names in this build (bench/CMakeLists.txt), so that it links
// beside the library of today.
#include "Before.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "ColorRaster.h"
#include "ppm/Levels.h"

namespace before {

bool available() { return true; }
const char* commit() { return COLORRASTER_BEFORE_COMMIT; }

struct Image::Impl {
  ColorRaster image;
};

Image::Image() : impl_(new Impl) {}
Image::~Image() = default;
void Image::read(std::istream& in) { impl_->image.read(in); }
void Image::write(std::ostream& out) const { impl_->image.write(out); }
const void* Image::pixels() const { return impl_->image.begin(); }

void readNew(std::istream& in) {
  ColorRaster image(in);
  const void* volatile pixels = image.begin();
  (void)pixels;
}

const char* useLevel(const char* name) {
  const colorraster_ppm::Level* chosen = nullptr;
  for (const colorraster_ppm::Level& level : colorraster_ppm::levels()) {
    if (!colorraster_ppm::supported(level)) continue;
    if (chosen == nullptr || std::strcmp(level.name, name) == 0) chosen = &level;
    if (std::strcmp(level.name, name) == 0) break;
  }
  colorraster_ppm::useLevel(*chosen);
  return chosen->name;
}

}  // namespace before
