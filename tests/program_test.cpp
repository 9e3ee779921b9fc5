// Runs testColorRaster in a directory of its own for each case and compares
// its standard output, standard error, exit status and out.ppm exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string kStdout = "testEmptyContructor\ntestSizeConstructor\ntestResize\n";
const std::string kBeforeRead = "ok\ntestCopyConstructor\nok\nok\nok\ntestRead\n";
const std::string kAfterRead = "testWrite\nok\ntestAssignmentOperator\nok\n";
const std::string kFullStderr = kBeforeRead + "ok\n" + kAfterRead;

const char* const kDataFiles[] = {"16x16_red_gradient.ppm", "badheader.ppm", "truncated.ppm", "oversize.ppm"};

using testsupport::readFile;
using testsupport::writeFile;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// What out.ppm must hold: 16 x 16, red = x, green = 0, blue = y.
std::string expectedOut() {
  std::string text = "P3\n16 16\n255\n";
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) text += std::to_string(x) + "\n0\n" + std::to_string(y) + "\n";
  }
  return text;
}

// A valid P3 gradient file of the given size, first pixel red, last white.
std::string gradient(int width, int height, const std::string& afterMaxVal = "") {
  std::string text = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + afterMaxVal;
  for (int i = 0; i < width * height; ++i) {
    const int v = 255 * i / (width * height - 1);
    text += "255 " + std::to_string(v) + " " + std::to_string(v) + "\n";
  }
  return text;
}

struct Case {
  const char* name;
  std::vector<std::string> copied;              // data files copied as they are
  std::map<std::string, std::string> replaced;  // files written for the case
  std::string err;
  bool writesOut;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kAll(std::begin(kDataFiles), std::end(kDataFiles));
const std::vector<std::string> kAllButGradient(std::begin(kDataFiles) + 1, std::end(kDataFiles));

class ProgramRun : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramRun, ReportsExactly) {
  const Case& c = GetParam();
  const std::string dir = testsupport::makeTempDir("testColorRaster");
  ASSERT_FALSE(dir.empty());
  for (const std::string& name : c.copied) writeFile(dir + "/" + name, readFile(std::string(DATA_DIR) + "/" + name));
  for (const auto& file : c.replaced) writeFile(dir + "/" + file.first, file.second);

  const testsupport::ProcessResult run = testsupport::runProgram({TEST_COLOR_RASTER}, dir, dir);

  EXPECT_EQ(run.out, kStdout);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, 0);
  if (c.writesOut) {
    EXPECT_EQ(readFile(dir + "/out.ppm"), expectedOut());
  } else {
    EXPECT_FALSE(exists(dir + "/out.ppm"));
  }
  for (const char* name : kDataFiles) std::remove((dir + "/" + name).c_str());
  std::remove((dir + "/out.ppm").c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramRun,
    ::testing::Values(Case{"WithTheDataFiles", kAll, {}, kFullStderr, true},
                      Case{"ReplacesAnEarlierOutPpm", kAll, {{"out.ppm", std::string(20000, '#')}}, kFullStderr, true},
                      Case{"OnlyTheGradient", {"16x16_red_gradient.ppm"}, {}, kFullStderr, true},
                      Case{"NoDataFiles", {}, {}, kBeforeRead + "MyError caught: Error while reading P3\n", false},
                      Case{"GradientOf16x15",
                           kAllButGradient,
                           {{"16x16_red_gradient.ppm", gradient(16, 15)}},
                           kBeforeRead + "[load correct] failed\n" + kAfterRead,
                           true},
                      Case{"CommentBeforeTheFirstPixel",
                           kAllButGradient,
                           {{"16x16_red_gradient.ppm", gradient(16, 16, "# first row\n")}},
                           kBeforeRead + "MyError caught: error while reading image pixels\n",
                           false},
                      Case{"ValidBadheader",
                           kAll,
                           {{"badheader.ppm", gradient(2, 2)}},
                           kBeforeRead + "[load badheader] failed\n" + kAfterRead,
                           true},
                      Case{"ValidTruncated",
                           kAll,
                           {{"truncated.ppm", gradient(4, 4)}},
                           kBeforeRead + "[load truncated] failed\n" + kAfterRead,
                           true},
                      Case{"ValidOversize",
                           kAll,
                           {{"oversize.ppm", gradient(3, 1)}},
                           kBeforeRead + "[load oversize] failed\n" + kAfterRead,
                           true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
