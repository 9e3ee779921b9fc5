// SPDX-License-Identifier: MIT
// testColorRaster: exercises the library and reports what works. Run it from a
// directory holding the four data files; it writes "out.ppm" there.
#include <fstream>
#include <iostream>

#include "ColorRaster.h"
#include "MyError.h"
#include "RGBColor.h"

namespace {

// Checks an image class through construction, copying, resizing, reading, writing and assignment.
// Each test prints its name, builds its own images and returns false at the first check that
// fails, after printing a bracketed tag; otherwise it prints "ok" and returns true. The copy and
// assignment tests both fill a source with blue and pass it to isSeparateCopy. main runs the tests
// in a fixed order inside one try block, so an exception that escapes a test skips those after it.
bool testEmptyContructor() {
  std::cout << "testEmptyContructor\n";
  ColorRaster image;
  if (image.width() != 0 || image.height() != 0 || image.size() != 0 || image.begin() != image.end()) {
    std::cout << "[properties] failed\n";
    return false;
  }
  std::cerr << "ok\n";
  return true;
}

bool sameProperties(const ColorRaster& a, const ColorRaster& b) {
  return a.width() == b.width() && a.height() == b.height() && a.size() == b.size();
}

// An image without pixels passes, since the loop never runs.
bool allPixelsAre(const ColorRaster& image, const RGBColor& color) {
  for (const RGBColor* p = image.begin(); p != image.end(); ++p) {
    if (*p != color) return false;
  }
  return true;
}

void fill(ColorRaster& image, const RGBColor& color) {
  for (RGBColor* p = image.begin(); p != image.end(); ++p) *p = color;
}

// The checks that copy construction and assignment share.
bool isSeparateCopy(const ColorRaster& original, const ColorRaster& copy) {
  // Goes first so that a copy without pixels cannot pass the colour check below.
  if (!sameProperties(original, copy)) {
    std::cerr << "[properties] failed\n";
    return false;
  }
  // Equal pointers would mean that both images use the same pixel storage.
  if (copy.begin() == original.begin() || copy.end() == original.end()) {
    std::cerr << "[pointers] failed\n";
    return false;
  }
  // Only the copy is examined, so callers must have filled the original with blue.
  if (!allPixelsAre(copy, RGBColor::Blue)) {
    std::cerr << "[pixels] failed\n";
    return false;
  }
  return true;
}

bool testCopyConstructor() {
  std::cerr << "testCopyConstructor\n";
  ColorRaster image1(5, 5);
  fill(image1, RGBColor::Blue);
  ColorRaster image2(image1);
  if (!isSeparateCopy(image1, image2)) return false;
  // Writing through the copy must leave the original's pixel blue.
  image2(3, 3) = RGBColor::Red;
  if (image1(3, 3) != RGBColor::Blue || image2(3, 3) != RGBColor::Red) {
    std::cerr << "[allocation] failed\n";
    return false;
  }
  std::cerr << "ok\n";
  return true;
}

bool testSizeConstructor() {
  std::cout << "testSizeConstructor\n";
  ColorRaster image(42, 17);
  // 42 * 17 = 714 pixels, by count and by pointer distance.
  if (image.width() != 42 || image.height() != 17 || image.size() != 714 || image.end() - image.begin() != 714) {
    std::cerr << "[properties] failed\n";
    return false;
  }
  std::cerr << "ok\n";
  return true;
}

bool testResize() {
  std::cout << "testResize\n";
  ColorRaster image(42, 17);
  image.resize(117, 5);
  if (image.width() != 117 || image.height() != 5 || image.size() != 585 || image.end() - image.begin() != 585) {
    std::cerr << "[properties] failed\n";
    return false;
  }
  // The last pixel of the new shape: 4 * 117 + 116 = 584. Rows still laid out at the old width of
  // 42 would put it at 284.
  image(116, 4) = RGBColor::Blue;
  if (image[584] != RGBColor::Blue) {
    std::cerr << "[pixel access] failed\n";
    return false;
  }
  try {
    image.resize(1000000, 1000000);
  } catch (const MyError&) {
    // Expected: the dimensions are over the limit.
  } catch (...) {
    std::cerr << "[oversize] failed\n";
    return false;
  }
  std::cerr << "ok\n";
  return true;
}

// True when reading `file` into `image` throws a MyError.
bool readFails(ColorRaster& image, std::istream& file) {
  // No exception and an exception of another type both give false.
  try {
    image.read(file);
  } catch (const MyError&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

bool testRead() {
  std::cerr << "testRead\n";
  ColorRaster image;
  std::ifstream correct("16x16_red_gradient.ppm");
  // Outside any try block, so an exception here ends testRead and reaches main's handlers.
  image.read(correct);
  // The dimensions are compared first, so the two pixels are indexed only in a 16x16 image.
  if (image.width() != 16 || image.height() != 16 || image[0] != RGBColor::Red ||
      image[image.size() - 1] != RGBColor::White) {
    std::cerr << "[load correct] failed\n";
    return false;
  }
  std::ifstream withComments("16x16_red_gradient.ppm");
  try {
    image.read(withComments);
  } catch (...) {
    std::cerr << "[load comments] failed\n";
    return false;
  }
  std::ifstream badHeader("badheader.ppm");
  if (!readFails(image, badHeader)) {
    std::cerr << "[load badheader] failed\n";
    return false;
  }
  std::ifstream truncated("truncated.ppm");
  if (!readFails(image, truncated)) {
    std::cerr << "[load truncated] failed\n";
    return false;
  }
  std::ifstream oversize("oversize.ppm");
  if (!readFails(image, oversize)) {
    std::cerr << "[load oversize] failed\n";
    return false;
  }
  std::cerr << "ok\n";
  return true;
}

bool testWrite() {
  std::cerr << "testWrite\n";
  ColorRaster image(16, 16);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      // Coordinates stay below 16, so the casts lose nothing, and each pixel is distinct: (3, 7)
      // becomes 3, 0, 7, which swapped axes would turn into 7, 0, 3.
      image(x, y).set(static_cast<RGBColor::uchar>(x), 0, static_cast<RGBColor::uchar>(y));
    }
  }
  std::ofstream out("out.ppm", std::ios::out | std::ios::trunc);
  image.write(out);
  // `out` is still open when the file is read back, so buffered text must be pushed out first.
  out.flush();
  std::ifstream in("out.ppm");
  ColorRaster image2(in);
  // Must precede the loops, which index image2 by the bounds of image.
  if (image2.size() != image.size() || image2.width() != image.width() || image2.height() != image.height()) {
    std::cerr << "[properties failed]\n";
    return false;
  }
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      if (image2(x, y) != image(x, y)) {
        std::cerr << "[pixels failed]\n";
        return false;
      }
    }
  }
  std::cerr << "ok\n";
  return true;
}

bool testAssignmentOperator() {
  std::cerr << "testAssignmentOperator\n";
  ColorRaster image1(5, 5);
  fill(image1, RGBColor::Blue);
  ColorRaster image2(3, 3);
  // The target starts smaller, so assignment has to take it from 9 pixels to 25.
  image2 = image1;
  if (!isSeparateCopy(image1, image2)) return false;
  fill(image2, RGBColor::Red);
  // (3, 3) lies outside the target's former 3x3 shape and exists only because the assignment
  // changed its size.
  if (image1(3, 3) != RGBColor::Blue || image2(3, 3) != RGBColor::Red) {
    std::cerr << "[allocation] failed\n";
    return false;
  }
  std::cerr << "ok\n";
  return true;
}

}  // namespace

int main() {
  try {
    testEmptyContructor();
    testCopyConstructor();
    testSizeConstructor();
    testResize();
    testRead();
    testWrite();
    testAssignmentOperator();
  } catch (const MyError& e) {
    std::cerr << "MyError caught: " << e.msg() << std::endl;
  } catch (...) {
    std::cerr << "unknown exception caught\n";
  }
  return 0;
}
