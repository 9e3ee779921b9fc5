// SPDX-License-Identifier: MIT
// RGBColor: layout, constants, comparison, arithmetic and the printer.
#include "RGBColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

using uchar = RGBColor::uchar;

::testing::AssertionResult hasChannels(const RGBColor& c, int r, int g, int b) {
  // The channels are compared as int, so an expected value outside 0 to 255 fails instead of
  // wrapping to a match.
  if (c.red() == r && c.green() == g && c.blue() == b) return ::testing::AssertionSuccess();
  // Without the conversion to int a stream would insert the 8-bit channels as characters, not
  // numbers.
  return ::testing::AssertionFailure() << "got (" << int{c.red()} << ", " << int{c.green()} << ", " << int{c.blue()}
                                       << "), want (" << r << ", " << g << ", " << b << ")";
}

// Runs `print` with std::cout redirected and returns what it wrote.
template <class Setup>
std::string printed(const RGBColor& c, Setup setup) {
  std::ostringstream out;
  // `print` takes no stream and writes to std::cout, so its output is caught by lending std::cout
  // another buffer.
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  // `setup` changes the global stream, so flags and fill are saved first; otherwise the hex of one
  // case would carry over into the next. The width needs no saving, as inserting the 1 resets it
  // to zero.
  const std::ios_base::fmtflags flags = std::cout.flags();
  const char fill = std::cout.fill();
  setup(std::cout);
  c.print();
  std::cout << 1;  // whatever follows must not be padded
  std::cout.flags(flags);
  std::cout.fill(fill);
  // Must happen before `out` is destroyed, or std::cout would keep a pointer to a dead buffer.
  std::cout.rdbuf(saved);
  return out.str();
}

TEST(RGBColorLayout, IsThreePackedBytesInRedGreenBlueOrder) {
  // Code that walks an image as a flat run of channels, as the writer's tests do, depends on this
  // size.
  static_assert(sizeof(RGBColor) == 3, "three bytes");
  static_assert(std::is_same<uchar, std::uint8_t>::value, "8-bit channels");
  static_assert(std::is_trivially_copyable<RGBColor>::value, "copied as bytes");
  RGBColor pixels[2] = {RGBColor(1, 2, 3), RGBColor(4, 5, 6)};
  EXPECT_EQ(reinterpret_cast<const char*>(&pixels[1]) - reinterpret_cast<const char*>(&pixels[0]), 3);
  unsigned char bytes[6];
  // Copying out the raw bytes shows the order in memory, which the accessors alone could not:
  // swapped members would still pass through red(), green() and blue().
  std::memcpy(bytes, pixels, sizeof bytes);
  const unsigned char want[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(bytes, want, sizeof bytes), 0);
}

TEST(RGBColorConstruction, DefaultGreyAndChannels) {
  EXPECT_TRUE(hasChannels(RGBColor(), 0, 0, 0));
  EXPECT_EQ(RGBColor(), RGBColor::Black);
  EXPECT_EQ(RGBColor(255), RGBColor::White);
  EXPECT_EQ(RGBColor(0), RGBColor::Black);
  EXPECT_TRUE(hasChannels(RGBColor(77), 77, 77, 77));
  EXPECT_TRUE(hasChannels(RGBColor(10, 20, 30), 10, 20, 30));
  RGBColor c(1, 2, 3);
  c.set(10, 20, 30);
  EXPECT_TRUE(hasChannels(c, 10, 20, 30));
  // A grey level is not an implicit conversion.
  static_assert(!std::is_convertible<uchar, RGBColor>::value, "explicit grey constructor");
}

TEST(RGBColorConstants, HaveTheirChannelValues) {
  struct Case {
    const char* name;
    // A reference, so the check reads the constant itself and not a copy.
    const RGBColor& color;
    int r, g, b;
  };
  const Case cases[] = {
      {"White", RGBColor::White, 255, 255, 255},   {"Red", RGBColor::Red, 255, 0, 0},
      {"Green", RGBColor::Green, 0, 255, 0},       {"Blue", RGBColor::Blue, 0, 0, 255},
      {"Black", RGBColor::Black, 0, 0, 0},         {"Yellow", RGBColor::Yellow, 255, 255, 0},
      {"Magenta", RGBColor::Magenta, 255, 0, 255}, {"Cyan", RGBColor::Cyan, 0, 255, 255},
  };
  for (const Case& c : cases) EXPECT_TRUE(hasChannels(c.color, c.r, c.g, c.b)) << c.name;
}

TEST(RGBColorComparison, EveryChannelCounts) {
  const RGBColor base(1, 2, 3);
  // Each colour differs from `base` in a single channel, so a comparison that skips one channel
  // fails under that channel's name. The differences go both up and down.
  const struct {
    const char* name;
    RGBColor other;
  } cases[] = {
      {"blue differs", RGBColor(1, 2, 4)}, {"green differs", RGBColor(1, 9, 3)}, {"red differs", RGBColor(0, 2, 3)}};
  for (const auto& c : cases) {
    EXPECT_FALSE(base == c.other) << c.name;
    EXPECT_TRUE(base != c.other) << c.name;
  }
  const RGBColor copy = base;
  EXPECT_TRUE(base == copy);
  EXPECT_FALSE(base != copy);
}

TEST(RGBColorPrint, WritesFifteenCharactersWithTheStreamsOwnSettings) {
  struct Case {
    const char* name;
    RGBColor color;
    void (*setup)(std::ostream&);
    const char* want;
  };
  // Each text has the 15 characters of the colour, three fields of three and six of punctuation,
  // and then the 1 that `printed` adds. The fields keep their width under every setting: in hex 42
  // is padded to " 2a", and with left the blanks move behind the digits.
  const Case cases[] = {
      {"default", RGBColor(7, 42, 255), [](std::ostream&) {}, "(  7,  42, 255)1"},
      {"red", RGBColor::Red, [](std::ostream&) {}, "(255,   0,   0)1"},
      {"black", RGBColor::Black, [](std::ostream&) {}, "(  0,   0,   0)1"},
      {"fill", RGBColor(7, 42, 255), [](std::ostream& os) { os.fill('*'); }, "(**7, *42, 255)1"},
      {"hex", RGBColor(7, 42, 255), [](std::ostream& os) { os << std::hex; }, "(  7,  2a,  ff)1"},
      {"left", RGBColor(7, 42, 255), [](std::ostream& os) { os << std::left; }, "(7  , 42 , 255)1"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.color, c.setup), c.want) << c.name;
}

TEST(RGBColorArithmetic, AddAndSubtractSaturate) {
  struct Case {
    const char* name;
    RGBColor start;
    // The colour is passed by value, so the operators change a copy; White and Black can be start
    // values without being altered.
    RGBColor (*apply)(RGBColor);
    int r, g, b;
  };
  // The sums meet the limit and cross it: 200 + 55 is exactly 255, while 128 + 128 = 256 would
  // wrap to 0 in eight bits and must give 255. Downwards, 200 - 201 must give 0, not 255.
  const Case cases[] = {
      {"add colour", RGBColor(10, 200, 255), [](RGBColor c) { return c += RGBColor(5, 55, 1); }, 15, 255, 255},
      {"add colour over", RGBColor(250, 128, 0), [](RGBColor c) { return c += RGBColor(10, 128, 0); }, 255, 255, 0},
      {"add value", RGBColor(0, 100, 250), [](RGBColor c) { return c += uchar{10}; }, 10, 110, 255},
      {"white plus red", RGBColor::White, [](RGBColor c) { return c += RGBColor::Red; }, 255, 255, 255},
      {"sub colour", RGBColor(10, 200, 255), [](RGBColor c) { return c -= RGBColor(5, 201, 255); }, 5, 0, 0},
      {"sub value", RGBColor(0, 100, 250), [](RGBColor c) { return c -= uchar{100}; }, 0, 0, 150},
      {"black minus red", RGBColor::Black, [](RGBColor c) { return c -= RGBColor::Red; }, 0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_TRUE(hasChannels(c.apply(c.start), c.r, c.g, c.b)) << c.name;
}

TEST(RGBColorArithmetic, ScaleRoundsToNearestAndClamps) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    RGBColor start;
    float factor;
    int r, g, b;
  };
  // With 0.5 the channels 1, 3 and 255 become 0.5, 1.5 and 127.5 and must give 1, 2 and 128;
  // rounding halves to even would turn the first into 0. With 2.0, 127 gives 254 and still fits,
  // while 128 gives 256 and is clamped. Zero times infinity is NaN, which must give 0 like a NaN
  // factor, though 1 times infinity gives 255.
  const Case cases[] = {
      {RGBColor(1, 3, 255), 0.5f, 1, 2, 128},  // halves round away from zero
      {RGBColor(100, 10, 0), 1.5f, 150, 15, 0}, {RGBColor(200, 127, 128), 2.0f, 255, 254, 255},
      {RGBColor(1, 2, 3), 0.25f, 0, 1, 1},  // 0.25 -> 0, 0.5 -> 1, 0.75 -> 1
      {RGBColor(10, 20, 30), -1.0f, 0, 0, 0},   {RGBColor(10, 20, 30), nan, 0, 0, 0},
      {RGBColor(0, 1, 255), inf, 0, 255, 255},  {RGBColor(0, 1, 255), -inf, 0, 0, 0},
      {RGBColor(0, 1, 255), 0.0f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The operator changes its left side and the cases are const, so it works on a copy.
    RGBColor color = c.start;
    EXPECT_TRUE(hasChannels(color *= c.factor, c.r, c.g, c.b)) << "factor " << c.factor;
  }
  // A factor of one must leave each of the 256 values as it is. The counter is an int because a
  // uchar would wrap from 255 to 0 and the loop would never end.
  for (int v = 0; v <= 255; ++v) {
    RGBColor grey(static_cast<uchar>(v));
    EXPECT_EQ(grey *= 1.0f, RGBColor(static_cast<uchar>(v))) << v;
  }
}

TEST(RGBColorArithmetic, CompoundOperatorsReturnTheColourItself) {
  RGBColor c(1, 2, 3);
  // Comparing addresses tells the colour itself from an equal one elsewhere, such as a reference
  // to the operand. An operator that returned by value would not compile here, as the address of a
  // temporary cannot be taken.
  EXPECT_EQ(&(c += RGBColor::Black), &c);
  EXPECT_EQ(&(c += uchar{0}), &c);
  EXPECT_EQ(&(c -= RGBColor::Black), &c);
  EXPECT_EQ(&(c -= uchar{0}), &c);
  EXPECT_EQ(&(c *= 1.0f), &c);
}

}  // namespace
