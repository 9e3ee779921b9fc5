// SPDX-License-Identifier: MIT
// Runs testColorRaster in a directory of its own for each case and compares
// its standard output, standard error, exit status and out.ppm exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs.h"

namespace {

// Runs the program once per case in a fresh directory and compares all it leaves behind. The table
// at the end names the files to put there and the standard error to expect, built from the pieces
// below; standard output and exit status are the same for every case. `ProgramRun` copies the data
// files, writes the case's own files over them, runs the program and compares the results with
// line ends made equal.
const std::string kStdout = "testEmptyContructor\ntestSizeConstructor\ntestResize\n";
const std::string kBeforeRead = "ok\ntestCopyConstructor\nok\nok\nok\ntestRead\n";
const std::string kAfterRead = "testWrite\nok\ntestAssignmentOperator\nok\n";
// Strings at namespace scope are built in the order they are defined, so the pieces must stay
// above this line.
const std::string kFullStderr = kBeforeRead + "ok\n" + kAfterRead;

const std::string kGradient = "16x16_red_gradient.ppm";
const std::vector<std::string> kAll = {kGradient, "badheader.ppm", "truncated.ppm", "oversize.ppm"};
// For cases that write a gradient of their own under the usual name.
const std::vector<std::string> kAllButGradient = {"badheader.ppm", "truncated.ppm", "oversize.ppm"};

using testsupport::readFile;
using testsupport::writeFile;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The program writes its report and out.ppm in text mode: on Windows each
// line ends in "\r\n".
std::string lines(std::string text) {
#if defined(_WIN32)
  // After an erase `at` points at the '\n' that moved up, and the search goes on from there. A
  // '\r' without a '\n' after it stays and makes the comparison fail.
  std::string::size_type at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
#endif
  return text;
}

// What out.ppm must hold: 16 x 16, red = x, green = 0, blue = y.
std::string expectedOut() {
  std::string text = "P3\n16 16\n255\n";
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) text += std::to_string(x) + "\n0\n" + std::to_string(y) + "\n";
  }
  return text;
}

// A valid P3 gradient file of the given size: red to white, with the green
// and blue of the first pixel and of the last moved by `firstOff` and
// `lastOff`.
std::string gradient(int width, int height, const std::string& afterMaxVal = "", int firstOff = 0, int lastOff = 0) {
  std::string text = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + afterMaxVal;
  const int count = width * height;
  for (int i = 0; i < count; ++i) {
    // The division drops the remainder: 2 x 2 gives 0, 85, 170 and 255, and 16 x 16 gives exactly
    // i. A single pixel is set to 255 directly, as count - 1 would divide by zero.
    int v = count == 1 ? 255 : 255 * i / (count - 1);
    // The offsets are not clamped, so callers must keep the sums within 0 to 255: 1 turns the
    // first pixel's 0 into 1, and -1 turns the last one's 255 into 254.
    if (i == 0) v += firstOff;
    if (i == count - 1) v += lastOff;
    text += "255 " + std::to_string(v) + " " + std::to_string(v) + "\n";
  }
  return text;
}

struct Case {
  // Also used as the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  std::vector<std::string> copied;              // data files copied as they are
  std::map<std::string, std::string> replaced;  // files written for the case
  std::string err;
  bool writesOut;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Case`; without it a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProgramRun : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramRun, ReportsExactly) {
  const Case& c = GetParam();
  const testsupport::TempDir dir("testColorRaster");
  ASSERT_TRUE(dir.ok());
  for (const std::string& name : c.copied) writeFile(dir.file(name), readFile(std::string(DATA_DIR) + "/" + name));
  // Written after the copies, so a case may list kAll and still replace one of its files.
  for (const auto& file : c.replaced) writeFile(dir.file(file.first), file.second);

  // The directory is also the scratch directory; runProgram deletes its two capture files there
  // before it returns.
  const testsupport::ProcessResult run = testsupport::runProgram({TEST_COLOR_RASTER}, dir.path(), dir.path());

  EXPECT_EQ(lines(run.out), kStdout);
  EXPECT_EQ(lines(run.err), c.err);
  // Failed checks and a caught MyError still end in status 0; only standard error tells them
  // apart. A program that could not be started gives another status.
  EXPECT_EQ(run.status, 0);
  if (c.writesOut) {
    EXPECT_EQ(lines(readFile(dir.file("out.ppm"))), expectedOut());
  } else {
    EXPECT_FALSE(exists(dir.file("out.ppm")));
  }
}

// A failed check adds its line and the report goes on to out.ppm, whereas a MyError ends the
// report and leaves no out.ppm. The earlier out.ppm of 20000 characters is far longer than the
// 1741 expected, so any tail left from it would show. The 16 x 15 gradient still starts at 0 and
// ends at 255, so its ends do not give it away.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramRun,
    ::testing::Values(Case{"WithTheDataFiles", kAll, {}, kFullStderr, true},
                      Case{"ReplacesAnEarlierOutPpm", kAll, {{"out.ppm", std::string(20000, '#')}}, kFullStderr, true},
                      Case{"OnlyTheGradient", {kGradient}, {}, kFullStderr, true},
                      Case{"NoDataFiles", {}, {}, kBeforeRead + "MyError caught: Error while reading P3\n", false},
                      Case{"GradientOf16x15",
                           kAllButGradient,
                           {{kGradient, gradient(16, 15)}},
                           kBeforeRead + "[load correct] failed\n" + kAfterRead,
                           true},
                      Case{"GradientStartsOneOff",
                           kAllButGradient,
                           {{kGradient, gradient(16, 16, "", 1, 0)}},
                           kBeforeRead + "[load correct] failed\n" + kAfterRead,
                           true},
                      Case{"GradientEndsOneOff",
                           kAllButGradient,
                           {{kGradient, gradient(16, 16, "", 0, -1)}},
                           kBeforeRead + "[load correct] failed\n" + kAfterRead,
                           true},
                      Case{"CommentBeforeTheFirstPixel",
                           kAllButGradient,
                           {{kGradient, gradient(16, 16, "# first row\n")}},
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
                           {{"oversize.ppm", gradient(1, 1)}},
                           kBeforeRead + "[load oversize] failed\n" + kAfterRead,
                           true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
