// SPDX-License-Identifier: MIT
// The P3 reader: every outcome of a table of inputs, the stream it leaves, and its stream settings.
#include <gtest/gtest.h>

#include <fstream>
#include <ios>
#include <iterator>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ColorRaster.h"
#include "streams.h"
#include "support.h"

namespace {

using testsupport::ErrorKind;
using testsupport::fillDistinct;
using testsupport::pixelsOf;
using testsupport::sameImage;
using testsupport::throwsError;

// Together with kGood these are the stream states the tests expect after a read. Eofbit alone
// means the last token was extracted but touched the end of the input; both bits together mean a
// later extraction found nothing left; failbit alone means a token was refused while the stream
// had not run out.
constexpr std::ios_base::iostate kGood = std::ios_base::goodbit;
constexpr std::ios_base::iostate kEof = std::ios_base::eofbit;
constexpr std::ios_base::iostate kFail = std::ios_base::failbit;
constexpr std::ios_base::iostate kEofFail = std::ios_base::eofbit | std::ios_base::failbit;

using testsupport::stateName;

// Whatever the stream has not consumed, read straight from its buffer so that
// the stream's own state does not matter.
std::string unread(std::istream& is) {
  // Going through rdbuf() skips the checks that formatted and unformatted input make first, so
  // this works with failbit or eofbit set and changes neither. It drains the buffer, so a second
  // call on the same stream returns an empty string.
  return {std::istreambuf_iterator<char>(is.rdbuf()), std::istreambuf_iterator<char>()};
}

// One row of the table. The helpers below fill it by position, so the order of the fields must
// match their braces.
struct ReadCase {
  std::string name;
  std::string input;
  enum { Accepts, FailsWithReadError, FailsWithMyError } outcome;
  std::string message;  // the error, when it fails
  // Compared only when the input is accepted; the helpers for failures put 0 here.
  std::uint32_t width, height;
  std::vector<RGBColor> pixels;  // all of them, when it is accepted
  std::string rest;
  std::ios_base::iostate state;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The defaults describe an image that ends its input: after the last pixel the reader skips
// whitespace and comments, runs into the end and leaves eofbit and failbit set although the read
// succeeded. Rows with something after the image have to give both rest and state.
ReadCase accepts(std::string name, std::string input, std::uint32_t width, std::uint32_t height,
                 std::vector<RGBColor> pixels, std::string rest = "", std::ios_base::iostate state = kEofFail) {
  return {std::move(name), std::move(input),  ReadCase::Accepts, "",   width,
          height,          std::move(pixels), std::move(rest),   state};
}

// Rest and state have no defaults here because they show where the reader stopped, which differs
// from row to row.
ReadCase readError(std::string name, std::string input, std::string message, std::string rest,
                   std::ios_base::iostate state) {
  return {std::move(name),
          std::move(input),
          ReadCase::FailsWithReadError,
          std::move(message),
          0,
          0,
          {},
          std::move(rest),
          state};
}

// The rest in these rows begins right after the 255, so the size is judged only once maxVal has
// been read, and the stream is still good. A negative size ends up here too: -1 is read as a
// number without trouble and is refused by the size check.
ReadCase tooLarge(std::string name, std::string input, std::string rest) {
  return {std::move(name),
          std::move(input),
          ReadCase::FailsWithMyError,
          "Desired dimensions are too large",
          0,
          0,
          {},
          std::move(rest),
          kGood};
}

const std::string kTwoPixels = "1 2 3\n4 5 6\n";
const std::vector<RGBColor> kTwo = {RGBColor(1, 2, 3), RGBColor(4, 5, 6)};
// A number that ends the input is refused even though it was extracted: "P3\n2" gives this error
// with eofbit alone, while "P3\n" gives it with both bits set.
const std::string kWidthError = "error while reading image width";
// The line break at the end is part of the expected message; the other messages have none.
const std::string kHeightError = "error while reading image height\n";
// Covers both a value above the limit, such as 256, and text that is no number, such as ff. There
// is no lower limit: rows with 0 and -7 are accepted, and maxVal does not bound the channels
// either, as 255 passes under a maxVal of 15.
const std::string kMaxValError = "only maxVal<=255 supported";
// Covers missing and malformed channels, including a comment before or between the pixels. Only
// the last triple may end the input: "1 2 3" without a line break fails when two pixels are due,
// but the same ending after the second triple is accepted.
const std::string kPixelsError = "error while reading image pixels";
// Any number outside 0 to 255 gives this error, so 256 and -1 do, with the stream still good.
// 4294967296 does not fit the type read, so failbit is set, yet it is reported as too large and
// not as unreadable.
const std::string kChannelError = "color channel value to large";

std::vector<ReadCase> readCases() {
  // Exactly 10000 characters, the longest comment piece that is skipped in one go. One more x
  // stays in the stream and is then taken for the width, which fails. If the surplus starts with
  // '#', as in "#tail", it is skipped as a comment of its own and the read succeeds.
  const std::string comment10000 = "#" + std::string(9999, 'x');  // the '#' counts
  // The magic is read as a token of at most three characters, which explains the rests: "P3P3" is
  // reported as P3P and leaves "3", and "P3#c" leaves "c". A width or height of zero gives an
  // image of 0 by 0 and leaves any pixel data unread, yet 16385 by 0 is still too large, because
  // each side is checked by itself.
  return {
      // Accepted inputs.
      accepts("Minimal", "P3\n1 1\n255\n1 2 3\n", 1, 1, {RGBColor(1, 2, 3)}),
      accepts("NoFinalLineBreak", "P3\n2 1\n255\n1 2 3\n4 5 6", 2, 1, kTwo),
      accepts("CarriageReturnLineFeed", "P3\r\n2 1\r\n255\r\n1 2 3\r\n4 5 6\r\n", 2, 1, kTwo),
      accepts("TwoRows", "P3\n1 2\n255\n1 2 3\n4 5 6\n", 1, 2, kTwo),
      accepts(
          "CommentsInTheHeader",
          "P3 # plain\n# made by hand\n\n# two lines\n2 # width\n# height next\n1# glued\n  # max\n255\n" + kTwoPixels,
          2, 1, kTwo),
      accepts("CommentsAfterThePixels", "P3\n2 1\n255\n1 2 3 4 5 6# glued\n  # more\n", 2, 1, kTwo),
      accepts("CommentAtEndWithoutLineBreak", "P3\n2 1\n255\n1 2 3 4 5 6 # end", 2, 1, kTwo),
      accepts("TextAfterTheImageStays", "P3\n1 1\n255\n1 2 3\n# trailer\nP3 next", 1, 1, {RGBColor(1, 2, 3)}, "P3 next",
              kGood),
      accepts("SignsAndLeadingZeros", "P3\n+02 0001\n+0255\n001 +2 0003\n4 5 6\n", 2, 1, kTwo),
      accepts("OtherWhitespace", "P3\t2\v1\f255\n1\t2 3  4\r5 6", 2, 1, kTwo),
      accepts("MaxValBelowChannelValues", "P3\n1 1\n15\n255 128 0\n", 1, 1, {RGBColor(255, 128, 0)}),
      accepts("MaxValZero", "P3\n1 1\n0\n1 2 3\n", 1, 1, {RGBColor(1, 2, 3)}),
      accepts("MaxValNegative", "P3\n1 1\n-7\n1 2 3\n", 1, 1, {RGBColor(1, 2, 3)}),
      accepts("ZeroWidthReadsNoPixels", "P3\n0 5\n255\n1 2 3\n", 0, 0, {}, "1 2 3\n", kGood),
      accepts("ZeroHeightReadsNoPixels", "P3\n5 0\n255\n", 0, 0, {}),
      accepts("CommentOf10000Characters", "P3\n" + comment10000 + "\n2 1\n255\n" + kTwoPixels, 2, 1, kTwo),
      accepts("LongCommentTailStartingWithHash", "P3\n" + comment10000 + "#tail\n2 1\n255\n" + kTwoPixels, 2, 1, kTwo),

      // The magic.
      readError("EmptyInput", "", "Error while reading P3", "", kEofFail),
      readError("OnlyWhitespace", " \n\t\r\n", "Error while reading P3", "", kEofFail),
      readError("MagicEndsTheInput", "P3", "Error while reading P3", "", kEof),
      readError("RawMagic", "P6\n2 2\n255\n", "Unknown header P6, expected P3", "\n2 2\n255\n", kGood),
      readError("LowerCaseMagic", "p3\n1 1\n255\n1 2 3\n", "Unknown header p3, expected P3", "\n1 1\n255\n1 2 3\n",
                kGood),
      readError("HashGluedToMagic", "P3#c\n1 1\n255\n1 2 3\n", "Unknown header P3#, expected P3",
                "c\n1 1\n255\n1 2 3\n", kGood),
      readError("CommentBeforeMagic", "#note\nP3\n1 1\n", "Unknown header #no, expected P3", "te\nP3\n1 1\n", kGood),
      readError("ThreeCharacterToken", "P3X 1 1\n255\n1 2 3\n", "Unknown header P3X, expected P3", " 1 1\n255\n1 2 3\n",
                kGood),
      readError("LongerTokenLeavesItsTail", "P3P3\n1 1\n", "Unknown header P3P, expected P3", "3\n1 1\n", kGood),

      // The header numbers.
      readError("MagicAndLineBreakOnly", "P3\n", kWidthError, "", kEofFail),
      readError("WidthNotANumber", "P3\nabc 1\n255\n", kWidthError, "abc 1\n255\n", kFail),
      readError("WidthBeyond32Bits", "P3\n2147483648 1\n255\n", kWidthError, " 1\n255\n", kFail),
      readError("CommentOver10000Characters", "P3\n" + comment10000 + "x\n2 1\n255\n", kWidthError, "x\n2 1\n255\n",
                kFail),
      readError("WidthEndsTheInput", "P3\n2", kWidthError, "", kEof),
      readError("HeightMissing", "P3\n2\n", kHeightError, "", kEofFail),
      readError("HeightEndsTheInput", "P3\n2 1", kHeightError, "", kEof),
      readError("HeightNotANumber", "P3\n2 x\n255\n", kHeightError, "x\n255\n", kFail),
      readError("MaxVal256", "P3\n1 1\n256\n1 2 3\n", kMaxValError, "\n1 2 3\n", kGood),
      readError("MaxValNotANumber", "P3\n1 1\nff\n", kMaxValError, "ff\n", kFail),
      readError("MaxValBeyond32Bits", "P3\n1 1\n99999999999\n", kMaxValError, "\n", kFail),
      readError("MaxValEndsTheInput", "P3\n1 1\n255", kMaxValError, "", kEof),
      tooLarge("Width20000", "P3\n20000 1\n255\n", "\n"),
      tooLarge("Height20000", "P3\n1 20000\n255\n", "\n"),
      tooLarge("WidthNegative", "P3\n-1 1\n255\n", "\n"),
      tooLarge("HeightNegative", "P3\n1 -1\n255\n", "\n"),
      tooLarge("WidthJustOverLimit", "P3\n16385 0\n255\n1 2 3\n", "\n1 2 3\n"),

      // The pixels.
      readError("Channel256", "P3\n2 1\n255\n1 256 3\n4 5 6\n", kChannelError, "\n4 5 6\n", kGood),
      readError("ChannelMinusOne", "P3\n1 1\n255\n1 2 -1\n", kChannelError, "\n", kGood),
      readError("ChannelBeyond32Bits", "P3\n1 1\n255\n4294967296 2 3\n", kChannelError, " 2 3\n", kFail),
      readError("ChannelNotANumber", "P3\n2 1\n255\n1 x 3\n4 5 6\n", kPixelsError, "x 3\n4 5 6\n", kFail),
      readError("InputEndsRightAfterTheFirstTriple", "P3\n2 1\n255\n1 2 3", kPixelsError, "", kEof),
      readError("TwoTriplesShort", "P3\n3 1\n255\n1 2 3\n", kPixelsError, "", kEofFail),
      readError("LastTripleIncomplete", "P3\n2 1\n255\n1 2 3\n4 5", kPixelsError, "", kEofFail),
      readError("OnlyTripleIncomplete", "P3\n1 1\n255\n1 2", kPixelsError, "", kEofFail),
      readError("CommentBeforeThePixels", "P3\n2 1\n255\n# no\n" + kTwoPixels, kPixelsError, "# no\n" + kTwoPixels,
                kFail),
      readError("CommentAmongThePixels", "P3\n2 1\n255\n1 2 3 # no\n4 5 6\n", kPixelsError, "# no\n4 5 6\n", kFail),
  };
}

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// The state and the rest are checked for failures as well as for accepted inputs, so a change in
// how far the reader looks ahead shows up here even when the image or the error stays the same.
TEST_P(ReadTable, GivesItsOutcomeAndLeavesTheStreamAsExpected) {
  const ReadCase& c = GetParam();
  // Every case runs on a stream in its default state and on one whose locale
  // is an unnamed copy of the classic one, which reads numbers the same way
  // but through the locale's facets.
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic locale" : "copy of the classic locale");
    std::istringstream is(c.input);
    if (!classic) is.imbue(testsupport::classicCopy());
    ColorRaster image;
    switch (c.outcome) {
      case ReadCase::Accepts:
        // The assertion leaves the test at once, so an image that was not read is never compared;
        // the second locale is then not tried for that row.
        ASSERT_NO_THROW(image.read(is));
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(pixelsOf(image), c.pixels);
        break;
      case ReadCase::FailsWithReadError:
        EXPECT_TRUE(throwsError([&] { image.read(is); }, ErrorKind::Read, c.message));
        break;
      case ReadCase::FailsWithMyError:
        // PlainMyError keeps the size error apart from a ReadError, which a handler for MyError
        // would catch as well.
        EXPECT_TRUE(throwsError([&] { image.read(is); }, ErrorKind::PlainMyError, c.message));
        break;
    }
    EXPECT_EQ(stateName(is.rdstate()), stateName(c.state));
    EXPECT_EQ(unread(is), c.rest);
  }
}

// The row's name becomes the end of the test's name, so it must be unique in the table and consist
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Inputs, ReadTable, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

// One input for each point at which the header can be refused: no magic, wrong magic, bad width,
// bad height, maxVal above 255 and a size over the limit. None of them may touch the image.
TEST(ReadFailure, BeforeResizingLeavesTheImageUnchanged) {
  const char* const inputs[] = {"", "P6\n", "P3\nabc", "P3\n3 x", "P3\n3 2\n300\n", "P3\n20000 2\n255\n"};
  for (const char* input : inputs) {
    ColorRaster image(3, 2);
    fillDistinct(image);
    const std::vector<RGBColor> before = pixelsOf(image);
    // Equal pixels alone would not reveal that the array had been replaced by a copy, so its
    // address is compared too.
    const RGBColor* const storage = image.begin();
    std::istringstream is(input);
    EXPECT_THROW(image.read(is), MyError) << input;
    EXPECT_EQ(image.width(), 3u) << input;
    EXPECT_EQ(image.height(), 2u) << input;
    EXPECT_EQ(image.begin(), storage) << input;
    EXPECT_EQ(pixelsOf(image), before) << input;
  }
}

// Once the header is accepted, the image takes its new dimensions before any pixel is read, so a
// later failure leaves a mix of new and old or black pixels.
TEST(ReadFailure, InThePixelsKeepsWhatWasRead) {
  struct Case {
    const char* name;
    std::uint32_t oldWidth, oldHeight;
    const char* input;
    std::size_t pixelsRead;
    // True when the old and new pixel counts are equal, even if the shape differs.
    bool arrayKept;
  };
  // The first row stores one pixel and keeps the other two. The second goes from 1 by 3 to 3 by 1,
  // still three pixels, and its triple 7 8 256 must leave the third pixel wholly as it was. The
  // third goes from four pixels to three, so it gets a new array whose unread pixels are black.
  const Case cases[] = {
      {"same dimensions, bad value", 3, 1, "P3\n3 1\n255\n1 2 3\nx", 1, true},
      {"same count, value too large", 1, 3, "P3\n3 1\n255\n1 2 3\n4 5 6\n7 8 256\n", 2, true},
      {"new count, short data", 2, 2, "P3\n3 1\n255\n1 2 3\n", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorRaster image(c.oldWidth, c.oldHeight);
    fillDistinct(image, 100);
    const std::vector<RGBColor> before = pixelsOf(image);
    std::istringstream is(c.input);
    EXPECT_THROW(image.read(is), ColorRaster::ReadError);
    // The dimensions are asserted because the loop below relies on them: with three pixels,
    // before[i] stays in range in the rows that keep the array.
    ASSERT_EQ(image.width(), 3u);
    ASSERT_EQ(image.height(), 1u);
    for (std::size_t i = 0; i < image.size(); ++i) {
      // The channels in the inputs count up from 1, so pixel i is 3i+1, 3i+2, 3i+3; pixel 1, for
      // example, is 4 5 6.
      const RGBColor want =
          i < c.pixelsRead ? RGBColor(static_cast<RGBColor::uchar>(3 * i + 1), static_cast<RGBColor::uchar>(3 * i + 2),
                                      static_cast<RGBColor::uchar>(3 * i + 3))
          : c.arrayKept    ? before[i]
                           : RGBColor::Black;
      EXPECT_EQ(image[i], want) << "pixel " << i;
    }
  }
}

// The first read must also consume "# second" and its line break, since a comment in front of the
// magic is refused. It stops at the next P3 with the stream still good, so the second read can
// start there.
TEST(ReadStream, TwoImagesOneAfterTheOther) {
  std::istringstream is("P3\n2 1\n255\n1 2 3\n4 5 6\n# second\nP3\n1 1\n255\n7 8 9\n");
  ColorRaster first;
  ColorRaster second;
  first.read(is);
  EXPECT_TRUE(is.good());
  second.read(is);
  EXPECT_EQ(pixelsOf(first), kTwo);
  EXPECT_EQ(pixelsOf(second), std::vector<RGBColor>{RGBColor(7, 8, 9)});
  EXPECT_TRUE(is.eof());
}

// A second stream is needed because the first has reached its end. The pixel count is the same, so
// the array must stay where it is.
TEST(ReadStream, ReadingTheSameInputTwiceReusesTheStorage) {
  const std::string input = "P3\n2 1\n255\n" + kTwoPixels;
  ColorRaster image;
  std::istringstream first(input);
  image.read(first);
  const RGBColor* const storage = image.begin();
  std::istringstream second(input);
  image.read(second);
  EXPECT_EQ(image.begin(), storage);
  EXPECT_EQ(pixelsOf(image), kTwo);
}

// A failed open sets failbit, so the very first extraction fails and the error is the same as for
// empty input.
TEST(ReadStream, UnopenedFileFailsOnTheMagic) {
  std::ifstream missing("no-such-directory/no-such-file.ppm");
  ASSERT_FALSE(missing.is_open());
  ColorRaster image;
  EXPECT_TRUE(throwsError([&] { image.read(missing); }, ErrorKind::Read, "Error while reading P3"));
}

TEST(ReadStream, StreamConstructor) {
  std::istringstream good("P3\n2 1\n255\n" + kTwoPixels);
  const ColorRaster image(good);
  EXPECT_EQ(pixelsOf(image), kTwo);

  // Four by four needs 16 triples and only one follows, so the constructor throws just as read()
  // does.
  std::istringstream truncated("P3\n4 4\n255\n1 2 3\n");
  EXPECT_TRUE(throwsError([&] { ColorRaster bad(truncated); }, ErrorKind::Read, kPixelsError));
  std::istringstream oversize("P3\n1 16385\n255\n");
  EXPECT_TRUE(
      throwsError([&] { ColorRaster bad(oversize); }, ErrorKind::PlainMyError, "Desired dimensions are too large"));
}

TEST(EatWsAndComments, SkipsWhitespaceAndWholeCommentLines) {
  struct Case {
    const char* input;
    const char* rest;
    std::ios_base::iostate state;
  };
  // Skipping stops at the first character that is neither whitespace nor part of a comment, so a
  // '#' later on the line, as in "42 # not yet", stays. A second '#' inside a comment has no
  // effect. Running into the end sets both bits, even for empty input.
  const Case cases[] = {
      {"  \n\t x", "x", kGood},         {"# one\n# two\r\n  #three\n42 # not yet", "42 # not yet", kGood},
      {"#a#b\nc", "c", kGood},          {"x # later", "x # later", kGood},
      {"  # to the end", "", kEofFail}, {"", "", kEofFail},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.input);
    // The manipulator has to hand back the same stream so that further extractions can be chained
    // to it.
    EXPECT_EQ(&(is >> eatWsAndComments), &is);
    EXPECT_EQ(stateName(is.rdstate()), stateName(c.state)) << c.input;
    EXPECT_EQ(unread(is), c.rest) << c.input;
  }
}

// The reader leaves the base of the stream alone: in hexadecimal the width "a" is 10, which is why
// ten rows of text are added, and "ff 10 0" is 255, 16, 0.
TEST(ReadStreamSettings, NumbersFollowTheStreamsFormat) {
  std::string text = "P3\na 1\nff\n";
  for (int i = 0; i < 10; ++i) text += "ff 10 0\n";
  std::istringstream hex(text);
  hex >> std::hex;
  ColorRaster image(hex);
  EXPECT_EQ(image.width(), 10u);
  EXPECT_EQ(image[9], RGBColor(255, 16, 0));

  // "255" in base 16 is above the limit.
  std::istringstream hexMax("P3\n1 1\n255\n1 1 1\n");
  // Here 255 is 2*256 + 5*16 + 5 = 597.
  hexMax >> std::hex;
  EXPECT_TRUE(testsupport::throwsError([&] { image.read(hexMax); }, testsupport::ErrorKind::Read,
                                       "only maxVal<=255 supported"));
}

// The classic locale has no grouping, so the width is read as 1 and the height then meets ".000",
// which is not an integer.
TEST(ReadStreamSettings, GroupedWidthReadInTheClassicLocaleStopsAtTheSeparator) {
  std::istringstream is("P3\n1.000 1\n255\n");
  ColorRaster image;
  EXPECT_TRUE(testsupport::throwsError([&] { image.read(is); }, testsupport::ErrorKind::Read,
                                       "error while reading image height\n"));
}

TEST(ReadStreamSettings, ExceptionsEnabledOnTheStreamPassThrough) {
  ColorRaster image;
  std::istringstream malformed("P3\nabc 1\n255\n");
  malformed.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  // The stream throws from within the failing extraction, so the caller gets the stream's own
  // exception and not a ReadError.
  EXPECT_THROW(image.read(malformed), std::ios_base::failure);

  // Text after the image: nothing fails, nothing is thrown.
  std::istringstream followed("P3\n1 1\n255\n1 2 3\nnext");
  followed.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  EXPECT_NO_THROW(image.read(followed));
  EXPECT_EQ(image[0], RGBColor(1, 2, 3));

  std::istringstream complete("P3\n1 1\n255\n4 5 6\n");
  // Skipping to the end of this input sets eofbit and failbit, but neither is in the mask, so the
  // read returns normally.
  complete.exceptions(std::ios_base::badbit);
  EXPECT_NO_THROW(image.read(complete));
  EXPECT_EQ(image[0], RGBColor(4, 5, 6));

  // With failbit exceptions, the final look past the end of the input throws
  // once the image has been read in full.
  std::istringstream ending("P3\n1 1\n255\n7 8 9\n");
  ending.exceptions(std::ios_base::failbit);
  EXPECT_THROW(image.read(ending), std::ios_base::failure);
  // The exception does not mean the image is lost: the pixel is already stored when it is thrown.
  EXPECT_EQ(image[0], RGBColor(7, 8, 9));
}

TEST(ReadStreamSettings, ReadsThroughAOneCharacterBuffer) {
  std::mt19937 rng(8);
  ColorRaster image = testsupport::randomImage(rng, 13, 7);
  std::ostringstream text;
  image.write(text);
  // The comment after the image is to be skipped with its line break, and "left" must remain for
  // the caller.
  testsupport::OneCharAtATime buffer(text.str() + "# done\nleft");
  std::istream is(&buffer);
  const ColorRaster back(is);
  EXPECT_TRUE(sameImage(back, image));
  // The skipping ends at the 'l', which is looked at but not taken, so the stream is still good
  // and get() returns that letter.
  EXPECT_TRUE(is.good());
  EXPECT_EQ(is.get(), 'l');
}

}  // namespace
