// SPDX-License-Identifier: MIT
// ColorRaster as a container: construction, resizing, copies, moves and access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ColorRaster.h"
#include "support.h"

namespace {

using testsupport::colorFor;
using testsupport::fillDistinct;
using testsupport::isConsistent;
using testsupport::pixelsOf;

// Exercises the image's storage rules: which operations keep, replace, copy or hand over the pixel
// array, and what state each leaves behind. The tests fill an image with known colours, note its
// pixel values and often its begin() pointer, act, and then compare both, since equal values alone
// cannot tell reuse from reallocation. isConsistent() is checked after most changes of shape or
// owner. Resizing and copy assignment run from tables of cases, one named test a row. Expected
// failures go through this helper, which wants the plain error kind and the exact message.
template <class Action>
void expectThrowsMyError(Action action, const std::string& message) {
  EXPECT_TRUE(testsupport::throwsError(action, testsupport::ErrorKind::PlainMyError, message));
}

TEST(ColorRasterConstruction, DefaultIsEmpty) {
  const ColorRaster image;
  EXPECT_EQ(image.width(), 0u);
  EXPECT_EQ(image.height(), 0u);
  EXPECT_EQ(image.size(), 0u);
  EXPECT_EQ(image.begin(), image.end());
  EXPECT_EQ(image.begin(), nullptr);
}

TEST(ColorRasterConstruction, SizedImageIsAllBlack) {
  const ColorRaster image(42, 17);
  EXPECT_EQ(image.width(), 42u);
  EXPECT_EQ(image.height(), 17u);
  EXPECT_EQ(image.size(), 714u);
  // 42 * 17 = 714 pixels, and 714 * 3 = 2142 bytes: a pixel must be three bytes with no padding
  // between neighbours.
  EXPECT_EQ(reinterpret_cast<const char*>(image.end()) - reinterpret_cast<const char*>(image.begin()), 2142);
  EXPECT_TRUE(isConsistent(image));
  for (const RGBColor& p : pixelsOf(image)) ASSERT_EQ(p, RGBColor::Black);
}

TEST(ColorRasterConstruction, ZeroDimensionGivesTheEmptyStateWithoutStorage) {
  // One zero side empties both, so 0 x 5 must report a height of 0 and not 5.
  for (const auto& dims : {std::make_pair(0u, 5u), std::make_pair(5u, 0u), std::make_pair(0u, 0u)}) {
    const ColorRaster image(dims.first, dims.second);
    EXPECT_EQ(image.width(), 0u) << dims.first << " x " << dims.second;
    EXPECT_EQ(image.height(), 0u);
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(image.begin(), nullptr);
    EXPECT_EQ(image.end(), nullptr);
  }
}

TEST(ColorRasterConstruction, OverLimitThrows) {
  // 16385 is one more than the largest side allowed, although the image would hold few pixels.
  expectThrowsMyError([] { ColorRaster image(16385, 1); }, "Desired dimensions are too large");
}

TEST(ColorRasterAccess, PixelAndIndexAreTheSameObject) {
  ColorRaster image(117, 5);
  image(116, 4) = RGBColor::Blue;
  // Row 4 starts at 4 * 117 = 468, and 468 + 116 = 584, the last of 585 pixels.
  EXPECT_EQ(&image(116, 4), &image[584]);
  EXPECT_EQ(image[584], RGBColor::Blue);
  EXPECT_EQ(&image[584] + 1, image.end());

  const ColorRaster& view = image;
  // The operands of decltype are not evaluated, so these check the return types at compile time
  // and read no pixel.
  static_assert(std::is_same<decltype(view(0, 0)), const RGBColor&>::value, "const pixel");
  static_assert(std::is_same<decltype(view[0]), const RGBColor&>::value, "const index");
  static_assert(std::is_same<decltype(view.begin()), const RGBColor*>::value, "const begin");
  static_assert(std::is_same<decltype(view.end()), const RGBColor*>::value, "const end");
  static_assert(std::is_same<decltype(image(0, 0)), RGBColor&>::value, "mutable pixel");
  EXPECT_EQ(&view(116, 4), &image(116, 4));
}

// What each kind of resize does to the pixel array and its contents.
struct ResizeCase {
  const char* name;
  std::uint32_t fromWidth, fromHeight, toWidth, toHeight;
  std::uint32_t wantWidth, wantHeight;
  // KeepsPixels asks for the same array at the same address as well as the same values; AllBlack
  // checks the values and leaves the address open.
  enum { KeepsPixels, AllBlack } pixels;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class ColorRasterResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ColorRasterResize, FollowsTheResizeRules) {
  const ResizeCase& c = GetParam();
  ColorRaster image(c.fromWidth, c.fromHeight);
  fillDistinct(image);
  const std::vector<RGBColor> before = pixelsOf(image);
  // Compared as an address only: after a resize that replaces the array it may no longer be
  // dereferenced.
  const RGBColor* const oldPixels = image.begin();

  image.resize(c.toWidth, c.toHeight);

  EXPECT_EQ(image.width(), c.wantWidth);
  EXPECT_EQ(image.height(), c.wantHeight);
  EXPECT_TRUE(isConsistent(image));
  if (c.pixels == ResizeCase::KeepsPixels) {
    EXPECT_EQ(image.begin(), oldPixels) << "the pixel array was replaced";
    EXPECT_EQ(pixelsOf(image), before);
  } else {
    // For a resize to zero both vectors are empty, so this then checks only that no pixels are
    // left.
    EXPECT_EQ(pixelsOf(image), std::vector<RGBColor>(image.size(), RGBColor::Black));
  }
}

// The pixel count decides: 3 x 2, 2 x 3 and 6 x 1 all hold 6 pixels and keep them in array order,
// while 4 x 2 holds 8 and starts black. Where either side is zero the wanted size is 0 x 0.
INSTANTIATE_TEST_SUITE_P(Rules, ColorRasterResize,
                         ::testing::Values(ResizeCase{"SameDimensions", 3, 2, 3, 2, 3, 2, ResizeCase::KeepsPixels},
                                           ResizeCase{"SameCountNewShape", 3, 2, 2, 3, 2, 3, ResizeCase::KeepsPixels},
                                           ResizeCase{"SameCountOneRow", 3, 2, 6, 1, 6, 1, ResizeCase::KeepsPixels},
                                           ResizeCase{"SameHeightMorePixels", 3, 2, 4, 2, 4, 2, ResizeCase::AllBlack},
                                           ResizeCase{"SameWidthFewerPixels", 3, 2, 3, 1, 3, 1, ResizeCase::AllBlack},
                                           ResizeCase{"Grow", 42, 17, 117, 5, 117, 5, ResizeCase::AllBlack},
                                           ResizeCase{"FromEmpty", 0, 0, 2, 2, 2, 2, ResizeCase::AllBlack},
                                           ResizeCase{"ZeroWidthEmpties", 3, 2, 0, 7, 0, 0, ResizeCase::AllBlack},
                                           ResizeCase{"ZeroHeightEmpties", 3, 2, 7, 0, 0, 0, ResizeCase::AllBlack},
                                           ResizeCase{"EmptyToEmpty", 0, 0, 0, 3, 0, 0, ResizeCase::KeepsPixels},
                                           ResizeCase{"WidthAtLimit", 3, 2, 16384, 1, 16384, 1, ResizeCase::AllBlack},
                                           ResizeCase{"HeightAtLimit", 3, 2, 1, 16384, 1, 16384, ResizeCase::AllBlack}),
                         [](const ::testing::TestParamInfo<ResizeCase>& param) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and hold only letters and digits.
                           return std::string(param.param.name);
                         });

TEST(ColorRasterResizeLimit, OverLimitThrowsAndChangesNothing) {
  // Each side has to be checked before the product is used: UINT32_MAX * UINT32_MAX wraps to 1 in
  // 32 bits. The limit also comes before the rule for zero, so 0 x 16385 throws and does not empty
  // the image.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1000000, 1000000}, {16385, 1}, {1, 16385},
                                                           {0, 16385},         {16385, 0}, {UINT32_MAX, UINT32_MAX}};
  for (const auto& dims : cases) {
    SCOPED_TRACE(std::to_string(dims.first) + " x " + std::to_string(dims.second));
    ColorRaster image(3, 2);
    fillDistinct(image);
    const std::vector<RGBColor> before = pixelsOf(image);
    const RGBColor* const oldPixels = image.begin();
    expectThrowsMyError([&] { image.resize(dims.first, dims.second); }, "Desired dimensions are too large");
    EXPECT_EQ(image.width(), 3u);
    EXPECT_EQ(image.height(), 2u);
    EXPECT_EQ(image.begin(), oldPixels);
    EXPECT_EQ(pixelsOf(image), before);
    EXPECT_TRUE(isConsistent(image));
  }
}

TEST(ColorRasterResizeLimit, LargestImageIsAccepted) {
  ColorRaster image;
  image.resize(16384, 16384);
  // 16384 * 16384 = 268435456, which still fits in 32 bits, so the unsigned products here do not
  // wrap.
  EXPECT_EQ(image.size(), 16384u * 16384u);
  EXPECT_EQ(&image(16383, 16383), image.end() - 1);
  EXPECT_EQ(&image(0, 16383), image.begin() + 16383u * 16384u);
  EXPECT_EQ(image[image.size() - 1], RGBColor::Black);
}

TEST(ColorRasterResize, SequenceKeepsRowTableInStep) {
  ColorRaster image(4, 4);
  // The steps mix the kinds of resize: 8 x 2, 2 x 8 and 16 x 1 keep the 16 pixels of 4 x 4, 5 x 3
  // comes twice, and 0 x 0 empties the image before it grows again.
  const std::pair<std::uint32_t, std::uint32_t> steps[] = {{8, 2}, {2, 8}, {16, 1}, {5, 3}, {5, 3},
                                                           {3, 5}, {0, 0}, {7, 7},  {1, 1}};
  for (const auto& step : steps) {
    image.resize(step.first, step.second);
    fillDistinct(image);
    EXPECT_TRUE(isConsistent(image)) << step.first << " x " << step.second;
  }
}

TEST(ColorRasterCopy, CopyHasItsOwnEqualPixels) {
  ColorRaster image1(5, 5);
  fillDistinct(image1);
  ColorRaster image2(image1);
  EXPECT_EQ(image2.width(), 5u);
  EXPECT_EQ(image2.height(), 5u);
  EXPECT_EQ(image2.size(), 25u);
  EXPECT_NE(image2.begin(), image1.begin());
  EXPECT_NE(image2.end(), image1.end());
  EXPECT_EQ(pixelsOf(image2), pixelsOf(image1));
  EXPECT_TRUE(isConsistent(image2));

  // Held by value, so it still has the old colour if a write to the copy were to reach the first
  // image.
  const RGBColor original = image1(3, 3);
  image2(3, 3) = RGBColor::Red;
  EXPECT_EQ(image1(3, 3), original);
  // The same check in the other direction, at another pixel.
  image1(1, 1) = RGBColor::Green;
  EXPECT_NE(image2(1, 1), RGBColor::Green);
}

TEST(ColorRasterCopy, CopyOfEmptyIsEmpty) {
  const ColorRaster empty;
  const ColorRaster copy(empty);
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(copy.begin(), copy.end());
}

struct AssignCase {
  const char* name;
  std::uint32_t targetWidth, targetHeight;
  // True where the target already holds the source's 20 pixels, whatever its shape. False makes no
  // claim about the address, since an allocator may hand the same one out again.
  bool reusesPixelArray;
};

void PrintTo(const AssignCase& c, std::ostream* os) { *os << c.name; }

class ColorRasterAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(ColorRasterAssign, CopiesIntoItsOwnStorage) {
  const AssignCase& c = GetParam();
  ColorRaster source(5, 4);
  fillDistinct(source);
  ColorRaster target(c.targetWidth, c.targetHeight);
  fillDistinct(target, 1000);
  const RGBColor* const targetPixels = target.begin();

  // Assignment must return the target itself, not a copy of it.
  EXPECT_EQ(&(target = source), &target);

  EXPECT_EQ(target.width(), 5u);
  EXPECT_EQ(target.height(), 4u);
  EXPECT_EQ(target.size(), 20u);
  EXPECT_NE(target.begin(), source.begin());
  EXPECT_EQ(pixelsOf(target), pixelsOf(source));
  EXPECT_TRUE(isConsistent(target));
  if (c.reusesPixelArray) {
    EXPECT_EQ(target.begin(), targetPixels);
  }

  // Overwriting the whole target shows any shared storage: the source's pixel 3 * 5 + 3 = 18 must
  // keep the colour it was filled with.
  std::fill(target.begin(), target.end(), RGBColor::Red);
  EXPECT_EQ(source(3, 3), colorFor(3 * 5 + 3));
}

INSTANTIATE_TEST_SUITE_P(Targets, ColorRasterAssign,
                         ::testing::Values(AssignCase{"Empty", 0, 0, false}, AssignCase{"Smaller", 3, 3, false},
                                           AssignCase{"Larger", 9, 9, false}, AssignCase{"SameDimensions", 5, 4, true},
                                           AssignCase{"SamePixelCount", 4, 5, true},
                                           AssignCase{"SameCountOneRow", 20, 1, true}),
                         [](const ::testing::TestParamInfo<AssignCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ColorRasterAssign, EmptySourceEmptiesTheTarget) {
  ColorRaster target(3, 3);
  // A temporary is assigned first and a const image below, which can only be copied. The resize
  // between them gives the target pixels to lose again.
  target = ColorRaster();
  EXPECT_EQ(target.size(), 0u);
  EXPECT_EQ(target.begin(), target.end());
  const ColorRaster empty;
  target.resize(2, 2);
  target = empty;
  EXPECT_EQ(target.size(), 0u);
  EXPECT_TRUE(isConsistent(target));
}

TEST(ColorRasterAssign, SelfAssignmentChangesNothing) {
  ColorRaster image(5, 5);
  fillDistinct(image);
  const std::vector<RGBColor> before = pixelsOf(image);
  const RGBColor* const pixels = image.begin();
  ColorRaster& alias = image;
  // The alias names the same object. An assignment that released or cleared its target before
  // reading the source would lose the pixels here.
  image = alias;
  EXPECT_EQ(image.begin(), pixels);
  EXPECT_EQ(pixelsOf(image), before);
  EXPECT_TRUE(isConsistent(image));
}

TEST(ColorRasterMove, ConstructionTakesTheStorage) {
  ColorRaster source(6, 2);
  fillDistinct(source);
  const std::vector<RGBColor> pixels = pixelsOf(source);
  const RGBColor* const storage = source.begin();
  ColorRaster moved(std::move(source));
  // The same address shows that the array was handed over and not copied.
  EXPECT_EQ(moved.begin(), storage);
  EXPECT_EQ(pixelsOf(moved), pixels);
  EXPECT_TRUE(isConsistent(moved));
  EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from image is empty
  EXPECT_EQ(source.begin(), nullptr);
  source.resize(2, 2);  // and usable again
  EXPECT_TRUE(isConsistent(source));
}

TEST(ColorRasterMove, AssignmentSwapsTheStorage) {
  ColorRaster a(6, 2);
  ColorRaster b(3, 3);
  fillDistinct(a);
  fillDistinct(b, 500);
  const std::vector<RGBColor> aPixels = pixelsOf(a);
  const std::vector<RGBColor> bPixels = pixelsOf(b);
  b = std::move(a);
  EXPECT_EQ(pixelsOf(b), aPixels);
  EXPECT_EQ(b.width(), 6u);
  // Move assignment exchanges the two images, so the source ends up with the target's old 3 x 3
  // pixels; after move construction it is empty instead.
  EXPECT_EQ(pixelsOf(a), bPixels);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(isConsistent(a));
  EXPECT_TRUE(isConsistent(b));
  // std::vector moves its elements when it grows only if their move constructor cannot throw;
  // otherwise it copies those that can be copied.
  static_assert(std::is_nothrow_move_constructible<ColorRaster>::value, "noexcept move");
  static_assert(std::is_nothrow_move_assignable<ColorRaster>::value, "noexcept move");
}

TEST(ColorRasterErrors, ReadErrorAndWriteErrorAreMyErrors) {
  static_assert(std::is_base_of<MyError, ColorRaster::ReadError>::value, "ReadError is a MyError");
  static_assert(std::is_base_of<MyError, ColorRaster::WriteError>::value, "WriteError is a MyError");
  try {
    // Caught below as the base type, the way a caller that handles every error of the library in
    // one place would.
    throw ColorRaster::ReadError("bad input");
  } catch (const MyError& e) {
    EXPECT_EQ(e.msg(), "bad input");
  }
  const ColorRaster::WriteError w("disk full");
  EXPECT_EQ(w.msg(), "disk full");
}

}  // namespace
