// Files written by ColorRaster, read by netpbm and ImageMagick, and their
// plain PPM output read back by ColorRaster. Each peer that is not installed
// is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ColorRaster.h"
#include "process.h"
#include "support.h"

namespace {

using testsupport::readFile;
using testsupport::runProgram;
using testsupport::sameImage;

class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::makeTempDir("colorraster_peers");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    for (const char* name : {"ours.ppm", "theirs.ppm"}) std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }

  // Writes `image` to ours.ppm and returns its path.
  std::string writeOurs(ColorRaster& image) {
    const std::string path = dir_ + "/ours.ppm";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    image.write(out);
    return path;
  }

  ColorRaster readBack(const std::string& text) {
    std::istringstream is(text);
    return ColorRaster(is);
  }

  static std::vector<ColorRaster> images() {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<ColorRaster> result;
    for (const auto& size : {std::make_pair(1u, 1u), std::make_pair(16u, 16u), std::make_pair(37u, 5u),
                             std::make_pair(1u, 300u), std::make_pair(500u, 3u)}) {
      ColorRaster image(size.first, size.second);
      for (RGBColor& p : image) {
        p.set(static_cast<RGBColor::uchar>(channel(rng)), static_cast<RGBColor::uchar>(channel(rng)),
              static_cast<RGBColor::uchar>(channel(rng)));
      }
      result.push_back(image);
    }
    return result;
  }

  std::string dir_;
};

TEST_F(Peers, NetpbmReadsWhatWeWrite) {
  if (std::string(PNMFILE).empty() || std::string(PNMTOPLAINPNM).empty()) GTEST_SKIP() << "netpbm not installed";
  for (ColorRaster& image : images()) {
    SCOPED_TRACE(std::to_string(image.width()) + " x " + std::to_string(image.height()));
    const std::string ours = writeOurs(image);
    const testsupport::ProcessResult info = runProgram({PNMFILE, ours}, dir_, dir_);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("PPM plain, " + std::to_string(image.width()) + " by " + std::to_string(image.height()) +
                            "  maxval 255"),
              std::string::npos)
        << info.out;

    const testsupport::ProcessResult plain = runProgram({PNMTOPLAINPNM, ours}, dir_, dir_);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(sameImage(readBack(plain.out), image));
  }
}

TEST_F(Peers, ImageMagickReadsWhatWeWrite) {
  if (std::string(IMAGEMAGICK_CONVERT).empty()) GTEST_SKIP() << "ImageMagick not installed";
  for (ColorRaster& image : images()) {
    SCOPED_TRACE(std::to_string(image.width()) + " x " + std::to_string(image.height()));
    const std::string ours = writeOurs(image);
    const std::string theirs = dir_ + "/theirs.ppm";
    const testsupport::ProcessResult run =
        runProgram({IMAGEMAGICK_CONVERT, ours, "-compress", "none", "ppm:" + theirs}, dir_, dir_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(sameImage(readBack(readFile(theirs)), image));
  }
}

}  // namespace
