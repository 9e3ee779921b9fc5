// SPDX-License-Identifier: MIT
// The program's data files meet what its file tests need of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ColorRaster.h"
#include "support.h"

namespace {

using testsupport::ErrorKind;
using testsupport::throwsError;

// Parses the sample images under DATA_DIR and checks the properties other tests rely on: the
// gradient's size, colours and comment lines, and the exact error each bad file gives. Each file
// is opened anew and asserted open first, so a missing file is reported as such and not as a parse
// error.
std::string dataPath(const char* name) { return std::string(DATA_DIR) + "/" + name; }

TEST(DataFiles, GradientIsARedToWhiteGradientWithComments) {
  std::ifstream file(dataPath("16x16_red_gradient.ppm"));
  ASSERT_TRUE(file.is_open());
  const ColorRaster image(file);
  // Fatal on a mismatch, because the loops below index 16 x 16 pixels.
  ASSERT_EQ(image.width(), 16u);
  ASSERT_EQ(image.height(), 16u);
  EXPECT_EQ(image[0], RGBColor::Red);
  EXPECT_EQ(image[image.size() - 1], RGBColor::White);
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const RGBColor& p = image(x, y);
      EXPECT_EQ(p.red(), 255) << x << ", " << y;
      EXPECT_EQ(p.green(), p.blue()) << x << ", " << y;
      // The test for x == 0 comes first, so x - 1 cannot wrap below zero; equal neighbours pass.
      EXPECT_TRUE(x == 0 || p.green() >= image(x - 1, y).green()) << "not rising along x at " << x << ", " << y;
      EXPECT_TRUE(y == 0 || p.green() >= image(x, y - 1).green()) << "not rising along y at " << x << ", " << y;
    }
  }

  std::ifstream again(dataPath("16x16_red_gradient.ppm"));
  const std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  // Matches a # only at the start of a line after the first.
  EXPECT_NE(text.find("\n#"), std::string::npos) << "no comment lines";
}

TEST(DataFiles, BadFilesFailWithTheirOwnMessages) {
  struct Case {
    const char* file;
    ErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"badheader.ppm", ErrorKind::Read, "Unknown header P6, expected P3"},
      {"truncated.ppm", ErrorKind::Read, "error while reading image pixels"},
      {"oversize.ppm", ErrorKind::PlainMyError, "Desired dimensions are too large"},
  };
  for (const Case& c : cases) {
    std::ifstream file(dataPath(c.file));
    ASSERT_TRUE(file.is_open()) << c.file;
    ColorRaster image;
    EXPECT_TRUE(throwsError([&] { image.read(file); }, c.kind, c.message)) << c.file;
  }
}

}  // namespace
