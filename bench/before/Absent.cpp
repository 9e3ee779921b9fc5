// SPDX-License-Identifier: MIT
// The bridge where the earlier library could not be taken from git: the
// benchmark asks available() and registers no row "before".
#include <cstdlib>

#include "Before.h"

namespace before {

bool available() { return false; }
const char* commit() { return COLORRASTER_BEFORE_COMMIT; }

struct Image::Impl {};

Image::Image() = default;
Image::~Image() = default;
void Image::read(std::istream&) { std::abort(); }
void Image::write(std::ostream&) const { std::abort(); }
const void* Image::pixels() const { return nullptr; }
void readNew(std::istream&) { std::abort(); }
const char* useLevel(const char*) { return "none"; }

}  // namespace before
