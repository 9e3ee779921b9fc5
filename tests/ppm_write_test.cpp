// SPDX-License-Identifier: MIT
// The P3 writer: its exact bytes, round trips through streams and files, and its stream settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ColorRaster.h"
#include "support.h"

namespace {

using testsupport::fillDistinct;
using testsupport::randomImage;
using testsupport::sameImage;

// Checks ColorRaster's writer in three ways: its text against literal bytes, its text on a plain
// stream against its text on one with a copied classic locale, and images against what reading
// that text gives back. `written` yields the text of a new string stream; its `setup` runs before
// the image is written, because flags and locale affect only later output. Each random test draws
// sizes and pixels from one generator with a fixed seed, so adding or moving a draw changes every
// case after it.
std::string written(
    ColorRaster& image, void (*setup)(std::ostream&) = [](std::ostream&) {}) {
  std::ostringstream os;
  setup(os);
  image.write(os);
  return os.str();
}

// Sizes for round trips: small ones of every shape, thin ones, the limits.
std::vector<std::pair<std::uint32_t, std::uint32_t>> roundTripSizes(std::mt19937& rng, int count) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{0, 0}, {1, 1}, {16384, 1}, {1, 16384}};
  // Zero is in range, so a size may have one empty side, such as 0 x 17.
  std::uniform_int_distribution<std::uint32_t> small(0, 40);
  std::uniform_int_distribution<std::uint32_t> thin(1, 3000);
  for (int i = 0; i < count; ++i) {
    // Both draws are arguments of one call, so the compiler decides which is made first and
    // becomes the width; the same seed may give transposed sizes with another compiler.
    sizes.emplace_back(small(rng), small(rng));
    // This adds a thin size for i = 0, 10, 20 and so on, with a height of 1 to 3. A count of 150
    // thus gives 4 + 150 + 15 = 169 sizes.
    if (i % 10 == 0) sizes.emplace_back(thin(rng), 1 + small(rng) % 3);
  }
  return sizes;
}

TEST(Write, ExactBytes) {
  ColorRaster twoByOne(2, 1);
  twoByOne[0].set(1, 2, 3);
  twoByOne[1].set(4, 5, 6);
  EXPECT_EQ(written(twoByOne), "P3\n2 1\n255\n1\n2\n3\n4\n5\n6\n");

  ColorRaster oneByTwo(1, 2);
  oneByTwo(0, 0) = RGBColor::White;
  oneByTwo(0, 1) = RGBColor(0, 10, 100);
  EXPECT_EQ(written(oneByTwo), "P3\n1 2\n255\n255\n255\n255\n0\n10\n100\n");

  ColorRaster empty;
  EXPECT_EQ(written(empty), "P3\n0 0\n255\n");
  ColorRaster emptied(3, 3);
  // One zero side empties the whole raster: the header must then say 0 0, not 0 3.
  emptied.resize(0, 3);
  EXPECT_EQ(written(emptied), "P3\n0 0\n255\n");
}

TEST(Write, LineCountIsHeaderPlusOneLinePerChannel) {
  ColorRaster image(16, 16);
  fillDistinct(image);
  const std::string text = written(image);
  // Three header lines and 256 pixels of three channels make 771 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 3 * 256);
  EXPECT_EQ(text.back(), '\n');
}

// The text of insertion itself: a stream whose locale is a copy of the
// classic one writes through operator<<.
std::string insertedText(const ColorRaster& image) {
  std::ostringstream os;
  os.imbue(testsupport::classicCopy());
  image.write(os);
  return os.str();
}

// The formatter takes channels in steps of 16 and four at a time within a
// step: every value at every place of a step, every count of channels left
// after the last step, and images of several blocks whose values change in
// length from region to region, all as insertion writes them.
TEST(Write, EveryValueAtEveryPlaceOfAStepAndSeveralBlocks) {
  // 4098 channels are 256 full steps of 16 and two left over.
  ColorRaster lanes(1366, 1);  // 4098 channels
  // Walking the pixels as one run of channels relies on RGBColor being exactly three bytes with no
  // padding.
  auto* channels = reinterpret_cast<RGBColor::uchar*>(lanes.begin());
  // At a fixed place k % 16 the first term runs from 0 to 255 over the 256 full steps, and the
  // second only shifts it modulo 256, so each place sees every value. Place 1 starts at 37 and
  // ends at 255 + 37 = 292, stored as 36.
  for (std::size_t k = 0; k < 4098; ++k) channels[k] = static_cast<RGBColor::uchar>(k / 16 + 37 * (k % 16));
  ASSERT_TRUE(testsupport::sameText(written(lanes), insertedText(lanes)));
  // A width gives 3 * width channels, and as 3 and 16 share no factor, any 16 widths in a row
  // leave every remainder from 0 to 15. Width 11, for example, has 33 channels: two steps and one
  // left.
  for (std::uint32_t width = 1; width <= 40; ++width) {
    ColorRaster prefix(width, 1);
    std::copy(lanes.begin(), lanes.begin() + width, prefix.begin());
    ASSERT_TRUE(testsupport::sameText(written(prefix), insertedText(prefix))) << width << " pixels";
  }

  std::mt19937 rng(11);
  ColorRaster large(700, 700);
  const std::uint32_t ranges[] = {9, 99, 255, 255};
  std::uint32_t range = 255;
  channels = reinterpret_cast<RGBColor::uchar*>(large.begin());
  for (std::size_t k = 0; k < 3 * large.size(); ++k) {
    // The 1,470,000 channels fall into 30 regions, each with its own largest value: 9 gives one
    // digit only, 99 up to two, 255 up to three. The first region draws its range too, as 0 is a
    // multiple of 50000.
    if (k % 50000 == 0) range = ranges[rng() % 4];
    channels[k] = static_cast<RGBColor::uchar>(rng() % (range + 1));
  }
  EXPECT_TRUE(testsupport::sameText(written(large), insertedText(large)));
}

TEST(RoundTrip, StringStreamsOverRandomSizes) {
  std::mt19937 rng(20261222);
  for (const auto& size : roundTripSizes(rng, 150)) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    ColorRaster image = randomImage(rng, size.first, size.second);
    std::stringstream stream;
    image.write(stream);
    ColorRaster back(stream);
    EXPECT_TRUE(sameImage(back, image));
    // A newline follows the last number, so the end is reached only if reading goes on past it.
    EXPECT_TRUE(stream.eof());
  }
}

TEST(RoundTrip, FilesOverRandomSizes) {
  std::mt19937 rng(7);
  const testsupport::TempDir dir("colorraster_round_trip");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("image.ppm");
  for (const auto& size : roundTripSizes(rng, 20)) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    ColorRaster image = randomImage(rng, size.first, size.second);
    {
      // All sizes share one path; truncating keeps the tail of a longer earlier image from
      // following a shorter one.
      std::ofstream out(path, std::ios::out | std::ios::trunc);
      ASSERT_TRUE(out.is_open()) << path;
      image.write(out);
    }
    // The writing stream went out of scope above, which flushed and closed it; before that, part
    // of the image could still sit in its buffer.
    std::ifstream in(path);
    ColorRaster back;
    back.read(in);
    EXPECT_TRUE(sameImage(back, image));
  }
}

TEST(RoundTrip, SeveralImagesOnOneStream) {
  std::mt19937 rng(3);
  std::vector<ColorRaster> images;
  std::stringstream stream;
  for (std::uint32_t i = 0; i < 5; ++i) {
    // The sizes are 1 x 5, 4 x 4, 7 x 3, 10 x 2 and 13 x 1, so an image read out of turn cannot
    // match.
    images.push_back(randomImage(rng, i * 3 + 1, 5 - i));
    images.back().write(stream);
  }
  for (const ColorRaster& image : images) {
    ColorRaster back;
    // Each read has to leave the next image's P3 in the stream, or the following read fails.
    back.read(stream);
    EXPECT_TRUE(sameImage(back, image));
  }
}

// A locale whose numbers group thousands with '.'.
struct Grouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The character's value is the group size: \3 means three digits, while '3' would mean 51.
  std::string do_grouping() const override { return "\3"; }
};

TEST(StreamSettings, WriterUsesTheStreamsNumberFormat) {
  COLORRASTER_SKIP_WITHOUT_RTTI();
  ColorRaster image(26, 1);
  image[0].set(255, 16, 0);
  const std::string hex = written(image, [](std::ostream& os) { os << std::hex; });
  // Width 26 turns into 1a and the channels into ff, 10 and 0, but the maximum value stays 255
  // even in hex.
  EXPECT_EQ(hex.substr(0, 20), "P3\n1a 1\n255\nff\n10\n0\n");

  ColorRaster wide(1000, 1);
  // The locale owns the new facet and deletes it with the last locale that uses it, so nothing
  // here frees it.
  const std::string grouped =
      written(wide, [](std::ostream& os) { os.imbue(std::locale(std::locale::classic(), new Grouping)); });
  EXPECT_EQ(grouped.substr(0, 15), "P3\n1.000 1\n255\n");
}

TEST(StreamSettings, RoundTripsWithMatchingSettings) {
  COLORRASTER_SKIP_WITHOUT_RTTI();
  struct Case {
    const char* name;
    void (*setup)(std::ios_base&);
  };
  const Case cases[] = {
      {"showpos", [](std::ios_base& s) { s.setf(std::ios_base::showpos); }},
      {"grouping locale", [](std::ios_base& s) { s.imbue(std::locale(std::locale::classic(), new Grouping)); }},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    // Only the width of 1000 is long enough to get a separator; 3 x 7 has no number above 255.
    for (const auto& size : {std::make_pair(1000u, 2u), std::make_pair(3u, 7u)}) {
      ColorRaster image = randomImage(rng, size.first, size.second);
      std::stringstream stream;
      // One stream serves both directions, so this one call sets the format for the writer and the
      // reader alike.
      c.setup(stream);
      image.write(stream);
      ColorRaster back(stream);
      EXPECT_TRUE(sameImage(back, image)) << c.name;
    }
  }
}

TEST(StreamSettings, DefaultAndFacetStreamsWriteTheSameBytes) {
  std::mt19937 rng(5);
  for (const auto& size : roundTripSizes(rng, 30)) {
    ColorRaster image = randomImage(rng, size.first, size.second);
    const std::string plain = written(image);
    std::ostringstream viaFacets;
    viaFacets.imbue(testsupport::classicCopy());
    image.write(viaFacets);
    ASSERT_TRUE(testsupport::sameText(viaFacets.str(), plain)) << size.first << " x " << size.second;

    // The reverse direction: text from a default stream is read through the copied locale.
    std::istringstream is(plain);
    is.imbue(testsupport::classicCopy());
    EXPECT_TRUE(sameImage(ColorRaster(is), image));
  }
}

}  // namespace
