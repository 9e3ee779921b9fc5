// SPDX-License-Identifier: MIT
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
#include "programs.h"
#include "support.h"

namespace {

using testsupport::readFile;
using testsupport::runProgram;
using testsupport::sameImage;

// True when `program` answers `versionFlag` with text that names `peer`:
// a program found on the PATH under a peer's name may be something else.
bool isPeer(const std::string& program, const std::string& versionFlag, const std::string& peer,
            const std::string& scratch) {
  // An empty path counts as no peer, and nothing is run for it.
  if (program.empty()) return false;
  const testsupport::ProcessResult run = runProgram({program, versionFlag}, scratch, scratch);
  // Both output streams are searched, so it does not matter which one the version text goes to; a
  // nonzero exit status rejects the program even if the name appears.
  return run.status == 0 && (run.out + run.err).find(peer) != std::string::npos;
}

class Peers : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a directory to write in.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Writes `image` to ours.ppm and returns its path.
  std::string writeOurs(ColorRaster& image) {
    const std::string path = dir_.file("ours.ppm");
    // Every image of a test goes to the same path, so the previous one must be truncated away. The
    // stream closes on return, which puts the whole text in the file before a peer opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    image.write(out);
    return path;
  }

  static ColorRaster readBack(const std::string& text) {
    std::istringstream is(text);
    return ColorRaster(is);
  }

  static std::vector<ColorRaster> images() {
    // The fixed seed gives both tests the same images on every run.
    std::mt19937 rng(99);
    std::vector<ColorRaster> result;
    // Width comes first. The unequal pairs, such as 37 by 5, would expose swapped dimensions,
    // which 16 by 16 cannot.
    for (const auto& size : {std::make_pair(1u, 1u), std::make_pair(16u, 16u), std::make_pair(37u, 5u),
                             std::make_pair(1u, 300u), std::make_pair(500u, 3u)}) {
      result.push_back(testsupport::randomImage(rng, size.first, size.second));
    }
    return result;
  }

  testsupport::TempDir dir_{"colorraster_peers"};
};

TEST_F(Peers, NetpbmReadsWhatWeWrite) {
  if (!isPeer(PNMFILE, "--version", "Netpbm", dir_.path()) ||
      !isPeer(PNMTOPLAINPNM, "--version", "Netpbm", dir_.path())) {
    GTEST_SKIP() << "netpbm not installed (found \"" << PNMFILE << "\")";
  }
  for (ColorRaster& image : images()) {
    SCOPED_TRACE(std::to_string(image.width()) + " x " + std::to_string(image.height()));
    const std::string ours = writeOurs(image);
    const testsupport::ProcessResult info = runProgram({PNMFILE, ours}, dir_.path(), dir_.path());
    ASSERT_EQ(info.status, 0) << info.err;
    // For the 37 by 5 image this looks for "PPM plain, 37 by 5  maxval 255"; the two spaces before
    // "maxval" are part of the match.
    EXPECT_NE(info.out.find("PPM plain, " + std::to_string(image.width()) + " by " + std::to_string(image.height()) +
                            "  maxval 255"),
              std::string::npos)
        << info.out;

    const testsupport::ProcessResult plain = runProgram({PNMTOPLAINPNM, ours}, dir_.path(), dir_.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(sameImage(readBack(plain.out), image));
  }
}

TEST_F(Peers, ImageMagickReadsWhatWeWrite) {
  if (!isPeer(IMAGEMAGICK_CONVERT, "-version", "ImageMagick", dir_.path())) {
    GTEST_SKIP() << "ImageMagick not installed (found \"" << IMAGEMAGICK_CONVERT << "\")";
  }
  for (ColorRaster& image : images()) {
    SCOPED_TRACE(std::to_string(image.width()) + " x " + std::to_string(image.height()));
    const std::string ours = writeOurs(image);
    const std::string theirs = dir_.file("theirs.ppm");
    // "-compress none" asks for plain decimal text instead of binary pixels, and the "ppm:" prefix
    // sets the format regardless of the file name.
    const testsupport::ProcessResult run =
        runProgram({IMAGEMAGICK_CONVERT, ours, "-compress", "none", "ppm:" + theirs}, dir_.path(), dir_.path());
    // Stopping here matters because theirs.ppm is reused: after a failed run, the comparison could
    // read the previous image's file.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(sameImage(readBack(readFile(theirs)), image));
  }
}

}  // namespace
