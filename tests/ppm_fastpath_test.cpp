// SPDX-License-Identifier: MIT
// The fast reader and writer against standard extraction and insertion, on
// the same stream buffers: one character at a time, a few at a time, none at
// all, buffers that fail or throw part-way, tied streams whose flush fails,
// a cancelled reading thread, a full device. A stream whose locale is an
// unnamed copy of the classic one takes the plain path; both must agree in
// what escapes, the image, the stream's state and what is left in it.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <ios>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ColorRaster.h"
#include "support.h"

#if defined(__GLIBCXX__) && defined(__linux__)
#include <ext/stdio_sync_filebuf.h>
#endif

namespace {

using testsupport::classicCopy;
using testsupport::randomImage;

// What the test buffers throw: not a std::exception, so that nothing can
// mistake it for one of the library's or the stream's own.
struct BufferError {};

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

enum class AtLimit { Ends, Throws };

std::string stateName(std::ios_base::iostate s) {
  if (s == std::ios_base::goodbit) return "good";
  std::string name;
  if (s & std::ios_base::eofbit) name += "eof ";
  if (s & std::ios_base::failbit) name += "fail ";
  if (s & std::ios_base::badbit) name += "bad ";
  return name;
}

// Runs `action` and names what escapes it.
template <class Action>
std::string escapes(Action action) {
  try {
    action();
  } catch (const ColorRaster::ReadError& e) {
    return "ReadError \"" + e.msg() + "\"";
  } catch (const MyError& e) {
    return "MyError \"" + e.msg() + "\"";
  } catch (const std::ios_base::failure&) {
    return "std::ios_base::failure";
  } catch (const BufferError&) {
    return "BufferError";
  }
  return "nothing";
}

// Hands out `text` `chunk` characters per refill, or with `chunk` 0 without
// any get area, one character per uflow(). After `limit` characters the
// input ends, or the buffer throws. `onRefill` hears of every refill with
// the number of characters handed out so far.
class ScriptedInput : public std::streambuf {
 public:
  ScriptedInput(std::string text, std::size_t chunk, std::size_t limit = kNoLimit, AtLimit atLimit = AtLimit::Ends)
      : text_(std::move(text)), chunk_(chunk), limit_(std::min(limit, text_.size())), atLimit_(atLimit) {}

  std::function<void(std::size_t)> onRefill;

  // What is still to come, read without going through a stream.
  std::string unread() {
    std::string rest;
    try {
      for (int_type c = sbumpc(); c != traits_type::eof(); c = sbumpc()) rest += traits_type::to_char_type(c);
    } catch (const BufferError&) {
      rest += "<throws>";
    }
    return rest;
  }

 protected:
  int_type underflow() override {
    if (onRefill) onRefill(next_);
    if (next_ >= limit_) return atEnd();
    if (chunk_ == 0) return traits_type::to_int_type(text_[next_]);
    const std::size_t n = std::min(chunk_, limit_ - next_);
    area_.assign(text_.begin() + static_cast<std::ptrdiff_t>(next_),
                 text_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    setg(&area_[0], &area_[0], &area_[0] + n);
    return traits_type::to_int_type(area_[0]);
  }

  int_type uflow() override {
    if (chunk_ != 0) return std::streambuf::uflow();
    const int_type c = underflow();
    if (c != traits_type::eof()) ++next_;
    return c;
  }

 private:
  int_type atEnd() {
    if (atLimit_ == AtLimit::Throws && limit_ < text_.size()) throw BufferError();
    return traits_type::eof();
  }

  std::string text_;
  std::size_t chunk_;
  std::size_t limit_;
  AtLimit atLimit_;
  std::size_t next_ = 0;
  std::string area_;
};

// Everything a read leaves behind, as one text that a failing comparison
// shows readably.
std::string outcome(ColorRaster& image, std::istream& is, ScriptedInput& buffer, const std::string& escaped) {
  std::ostringstream out;
  out << "escapes: " << escaped << "\nimage: " << image.width() << " x " << image.height() << "\npixels:";
  for (const RGBColor& p : image) out << " " << int{p.red()} << "," << int{p.green()} << "," << int{p.blue()};
  out << "\nstate: " << stateName(is.rdstate()) << "\nunread: \"" << buffer.unread() << "\"";
  return out.str();
}

struct ReadSetup {
  std::size_t chunk = 4096;
  std::size_t limit = kNoLimit;
  AtLimit atLimit = AtLimit::Ends;
  std::ios_base::iostate exceptions = std::ios_base::goodbit;
  // The image read into; of the text's dimensions, its pixel array is kept,
  // and the pixels a failed read does not reach keep their values.
  std::uint32_t startWidth = 2;
  std::uint32_t startHeight = 2;
};

// Reads `text` through a scripted buffer into an image that already holds
// pixels of its own, on the fast path or on the plain one.
std::string readThrough(const std::string& text, const ReadSetup& setup, bool plain,
                        const std::function<void(std::istream&)>& configure = nullptr) {
  ScriptedInput buffer(text, setup.chunk, setup.limit, setup.atLimit);
  std::istream is(&buffer);
  if (plain) is.imbue(classicCopy());
  if (configure) configure(is);
  ColorRaster image(setup.startWidth, setup.startHeight);
  testsupport::fillDistinct(image, 7);
  const std::string escaped = escapes([&] {
    is.exceptions(setup.exceptions);
    image.read(is);
  });
  is.exceptions(std::ios_base::goodbit);
  return outcome(image, is, buffer, escaped);
}

std::string describe(const ReadSetup& s) {
  return "chunk " + std::to_string(s.chunk) + ", limit " + (s.limit == kNoLimit ? "none" : std::to_string(s.limit)) +
         (s.atLimit == AtLimit::Throws ? " (throws)" : " (ends)") + ", exceptions " + stateName(s.exceptions);
}

const std::size_t kChunks[] = {0, 1, 2, 3, 5, 7, 64, 4096};
const std::ios_base::iostate kExceptionMasks[] = {std::ios_base::goodbit, std::ios_base::badbit, std::ios_base::failbit,
                                                  std::ios_base::badbit | std::ios_base::failbit};

// Small inputs, each tried with every chunk size, cut off at every position,
// ending or throwing there, with every mask of stream exceptions.
const char* const kSweptInputs[] = {
    // Mixed whitespace, comments and text after the image.
    "P3\n# c\n4 2\n255\n0 1 2\t10 99 100\r\n255 254 9\n 7  8   9\n1 1 1 22 33 44\n200 201 202 3 2 1\n# end\nnext",
    // Signs, leading zeros, long values, a value that wraps to 255.
    "P3\n7 1\n255\n0 +7 007\n12\t255 0255\n-0 1 2\n3 4 5\n0000000000255 +0 -4294967041\n6 7 8\n9 10 11\n",
    // Too large, and past 32 bits.
    "P3\n3 1\n255\n1 2 3 4 256 6 7 8 9\n",
    "P3\n2 1\n255\n1 2 3 4294967300 5 6\n",
    "P3\n3 1\n255\n1 2 3 4 5 6 -4294967300 8 9\n",
    // Something that is no number, and an input that stops short.
    "P3\n3 1\n255\n1 2 3 4 x 6 7 8 9\n",
    "P3\n4 1\n255\n1 2 3 4 5 6 7",
    // The last value ends the input.
    "P3\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12",
    // Longer than two of the reader's windows, with a fourth digit and a
    // stray byte after the first of them.
    ("P3\n18 1\n255\n1 2 3\n40 50 60\n7 8 9\n100 200 255\n0 0 0\n11 22 33\n44 55 66\n77 88 99\n1 1 1\n"
     "2 2 2\n3 3 3\n4 4 4\n5 1000 6\n7 7 7\n8 8 8\n9 9 9\n10 10 10\n11 11;11\n"),
};

TEST(FastReader, AgreesWithExtractionOnEveryBufferCutAndException) {
  for (const std::string text : kSweptInputs) {
    for (const std::size_t chunk : kChunks) {
      for (std::size_t limit = 0; limit <= text.size(); ++limit) {
        for (const AtLimit atLimit : {AtLimit::Ends, AtLimit::Throws}) {
          for (const std::ios_base::iostate mask : kExceptionMasks) {
            const ReadSetup setup{chunk, limit, atLimit, mask};
            const std::string fast = readThrough(text, setup, false);
            const std::string plain = readThrough(text, setup, true);
            ASSERT_EQ(fast, plain) << describe(setup) << "\ninput: " << text;
          }
        }
      }
    }
  }
}

// A larger image, where refills split numbers anywhere and the fast path
// spans many windows and several refills.
TEST(FastReader, AgreesWithExtractionOnALargerImage) {
  std::mt19937 rng(17);
  ColorRaster source = randomImage(rng, 97, 31);
  std::ostringstream written;
  source.write(written);
  std::string text = written.str();
  // Unusual text here and there among the pixels.
  text.replace(text.find("\n", 5000), 1, "  \t\r\n\n");
  text.replace(text.find("\n", 9000), 1, "\n+");
  const std::size_t limits[] = {kNoLimit, 3000, 4095, 4096, 4097, 9001, text.size() - 2};
  for (const std::size_t chunk : kChunks) {
    for (const std::size_t limit : limits) {
      for (const AtLimit atLimit : {AtLimit::Ends, AtLimit::Throws}) {
        const ReadSetup setup{chunk, limit, atLimit, std::ios_base::goodbit};
        const std::string fast = readThrough(text, setup, false);
        ASSERT_EQ(fast, readThrough(text, setup, true)) << describe(setup);
        if (limit == kNoLimit) {
          EXPECT_NE(fast.find("escapes: nothing"), std::string::npos) << describe(setup);
        }
      }
    }
  }
}

// Every value of a channel, in a triple that the fast path reads, as
// extraction reads it: past 32 bits of every length and sign included.
TEST(FastReader, ValuesOfEveryLengthAndSign) {
  const char* const values[] = {
      "0",
      "00",
      "000",
      "0000",
      "255",
      "0255",
      "256",
      "999",
      "+255",
      "-0",
      "-1",
      "-255",
      "-4294967041",
      "4294967295",
      "4294967296",
      "4294967300",
      "-4294967295",
      "-4294967296",
      "-4294967300",
      "+4294967300",
      "42949672950",
      "99999999999999999999",
      "000000000000000000001",
      "+",
      "-",
      "+-1",
      "1-",
      "12a",
  };
  for (const char* value : values) {
    for (int channel = 0; channel < 3; ++channel) {
      std::string second[3] = {"4", "5", "6"};
      second[channel] = value;
      const std::string text = "P3\n3 1\n255\n1 2 3\n" + second[0] + " " + second[1] + " " + second[2] + "\n7 8 9\n";
      for (const std::size_t chunk : {std::size_t{3}, std::size_t{4096}}) {
        ReadSetup setup;
        setup.chunk = chunk;
        ASSERT_EQ(readThrough(text, setup, false), readThrough(text, setup, true))
            << "value " << value << " as channel " << channel << ", chunk " << chunk;
      }
    }
  }
}

// Whitespace of every length from 1 to 140 ahead of a triple, and an unusual
// token after it: every number, terminator, fourth digit, large value and
// stray byte lands on every offset of the reader's 64-byte windows, and the
// whitespace runs past a whole window.
TEST(FastReader, EveryOffsetInTheReadersWindows) {
  const char* const tokens[] = {"", "1000", "0000", "256", "999", "x", "-1", "+1", "#", "\x0e", "\x80"};
  const char spaces[] = {' ', '\n', '\t', '\r', '\v', '\f'};
  for (std::size_t run = 1; run <= 140; ++run) {
    std::string whitespace;
    for (std::size_t i = 0; i < run; ++i) whitespace += spaces[i % 6 == 5 ? i / 6 % 6 : 0];
    for (const std::string token : tokens) {
      std::string text = "P3\n12 1\n255\n1 2 3" + whitespace + "12 34 56\n";
      for (int i = 0; i < 10; ++i) text += std::to_string(i * 25) + " 7 " + std::to_string(255 - i) + "\n";
      text.insert(text.size() - 10, token + " ");
      for (const std::size_t chunk : {std::size_t{37}, std::size_t{64}, std::size_t{4096}}) {
        ReadSetup setup;
        setup.chunk = chunk;
        setup.startWidth = 12;
        setup.startHeight = 1;
        ASSERT_EQ(readThrough(text, setup, false), readThrough(text, setup, true))
            << run << " whitespace bytes, token \"" << token << "\", chunk " << chunk;
      }
    }
  }
}

// Values of one length with separators of one length: windows hold from
// none up to eleven whole triples (single digits and single spaces, with
// values carried from the window before), so every size of the copy to the
// pixels occurs, with and without a stray byte that stops the reader.
TEST(FastReader, EveryNumberOfTriplesAWindowHolds) {
  for (int digits = 1; digits <= 3; ++digits) {
    for (std::size_t separator = 1; separator <= 24; ++separator) {
      for (const bool stray : {false, true}) {
        std::string text = "P3\n60 1\n255\n";
        for (int i = 0; i < 180; ++i) {
          const int value = digits == 1 ? i % 10 : digits == 2 ? 10 + i % 90 : 100 + i % 156;
          text += std::to_string(value) + std::string(separator, i % 7 == 6 ? '\n' : ' ');
          if (stray && i == 150) text += "x";
        }
        for (const std::size_t chunk : {std::size_t{64}, std::size_t{4096}}) {
          ReadSetup setup;
          setup.chunk = chunk;
          setup.startWidth = 60;
          setup.startHeight = 1;
          ASSERT_EQ(readThrough(text, setup, false), readThrough(text, setup, true))
              << digits << "-digit values, " << separator << " whitespace bytes" << (stray ? ", stray byte" : "")
              << ", chunk " << chunk;
        }
      }
    }
  }
}

// An image that ends before the numbers do: the reader stops after the last
// pixel's value, wherever that falls among the numbers of a window.
TEST(FastReader, ImageEndsBeforeTheNumbers) {
  for (std::uint32_t width = 1; width <= 30; ++width) {
    for (const char* separator : {" ", "\n", "  "}) {
      std::string text = "P3\n" + std::to_string(width) + " 1\n255\n";
      for (int i = 0; i < 120; ++i) text += std::to_string(i * 37 % 256) + separator;
      for (const std::size_t chunk : {std::size_t{3}, std::size_t{64}, std::size_t{4096}}) {
        ReadSetup setup;
        setup.chunk = chunk;
        setup.startWidth = width;
        setup.startHeight = 1;
        ASSERT_EQ(readThrough(text, setup, false), readThrough(text, setup, true))
            << width << " pixels, separator \"" << separator << "\", chunk " << chunk;
      }
    }
  }
}

// Bytes of every kind at random places of a larger image, each followed by
// many windows of ordinary pixels.
TEST(FastReader, UnusualBytesAtRandomPlacesOfALargeImage) {
  std::mt19937 rng(61);
  ColorRaster source = randomImage(rng, 60, 40);
  std::ostringstream written;
  source.write(written);
  const std::string clean = written.str();
  std::uniform_int_distribution<std::size_t> place(20, clean.size() - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int trial = 0; trial < 300; ++trial) {
    std::string text = clean;
    const std::size_t at = place(rng);
    const auto byte = static_cast<char>(anyByte(rng));
    if (trial % 3 == 0) {
      text[at] = byte;
    } else {
      text.insert(at, 1, byte);
    }
    for (const std::size_t chunk : {std::size_t{64}, std::size_t{4096}}) {
      ReadSetup setup;
      setup.chunk = chunk;
      setup.startWidth = 60;
      setup.startHeight = 40;
      ASSERT_EQ(readThrough(text, setup, false), readThrough(text, setup, true))
          << "byte " << (static_cast<int>(byte) & 0xff) << " at " << at << ", chunk " << chunk;
    }
  }
}

// Hands out `first`, reports the end of the input once, then hands out
// `second`, as a terminal does after Ctrl-D.
class EndsOnce : public std::streambuf {
 public:
  EndsOnce(std::string first, std::string second) : first_(std::move(first)), second_(std::move(second)) {}

 protected:
  int_type underflow() override {
    if (stage_ == 0) {
      stage_ = 1;
      return give(first_);
    }
    if (stage_ == 1) {
      stage_ = 2;
      return traits_type::eof();
    }
    if (stage_ == 2) {
      stage_ = 3;
      return give(second_);
    }
    return traits_type::eof();
  }

 private:
  int_type give(std::string& text) {
    if (text.empty()) return traits_type::eof();
    setg(&text[0], &text[0], &text[0] + text.size());
    return traits_type::to_int_type(text[0]);
  }
  std::string first_;
  std::string second_;
  int stage_ = 0;
};

TEST(FastReader, StopsAtTheFirstEndOfInput) {
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"P3\n2 1\n255\n1 2 3\n", "4 5 6\n"},
      {"P3\n2 1\n255\n1 2 3\n4", "5 6\n"},
      {"P3\n2 1\n255\n1 2 3\n4 5 ", "6\n"},
      {"P3\n3 1\n255\n1 2 3\n4 5 6\n  ", "7 8 9\n"},
  };
  for (const auto& c : cases) {
    std::string results[2];
    for (const bool plain : {false, true}) {
      EndsOnce buffer(c.first, c.second);
      std::istream is(&buffer);
      if (plain) is.imbue(classicCopy());
      ColorRaster image;
      const std::string escaped = escapes([&] { image.read(is); });
      std::ostringstream out;
      out << escaped << ", " << image.width() << " x " << image.height() << ", state " << stateName(is.rdstate());
      for (const RGBColor& p : image) out << " " << int{p.red()} << "," << int{p.green()} << "," << int{p.blue()};
      results[plain] = out.str();
    }
    EXPECT_EQ(results[0], results[1]) << c.first;
    EXPECT_EQ(results[0].find("ReadError \"error while reading image pixels\""), 0u) << results[0];
  }
}

// Every byte value between, before and after the numbers of a triple that
// the fast path reads: only classic whitespace separates them, and only
// decimal digits make them.
TEST(FastReader, EveryByteAmongTheValues) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string b(1, static_cast<char>(byte));
    const std::string middles[] = {"4" + b + "5 6", "4 5" + b + "6",  "4" + b + " 5 6", "4 5 6" + b,
                                   b + "4 5 6",     "4 " + b + "5 6", "14" + b + "5 6"};
    for (const std::string& middle : middles) {
      const std::string text = "P3\n3 1\n255\n1 2 3\n" + middle + "\n7 8 9\n";
      ASSERT_EQ(readThrough(text, ReadSetup{}, false), readThrough(text, ReadSetup{}, true))
          << "byte " << byte << " in \"" << middle << "\"";
    }
  }
}

// A ctype that also takes ',' for whitespace.
class CommaIsSpace : public std::ctype<char> {
 public:
  CommaIsSpace() : std::ctype<char>(table()) {}

 private:
  static const mask* table() {
    static std::vector<mask> t(classic_table(), classic_table() + table_size);
    t[static_cast<unsigned char>(',')] |= space;
    return t.data();
  }
};

// A numpunct that groups every digit, with '.' between the groups.
struct GroupsOfOne : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\1"; }
};

// Streams that only extraction reads right: each gives the result written
// here, which the fast path, taken by mistake, would not.
TEST(PathSelection, StreamsThatExtractionAloneReads) {
  COLORRASTER_SKIP_WITHOUT_RTTI();
  struct Case {
    const char* name;
    std::function<void(std::istream&)> configure;
    std::string text;
    std::size_t limit;
    std::string escaped;
    std::vector<RGBColor> pixels;
  };
  const std::vector<RGBColor> black2 = {RGBColor::Black, RGBColor::Black};
  const Case cases[] = {
      {"noskipws", [](std::istream& is) { is >> std::noskipws; }, "P3\n2 1\n255\n1 2 3\n4 5 6\n", kNoLimit,
       "ReadError \"error while reading image pixels\"", black2},
      // Its first triple needs no whitespace skipped; the second does.
      {"noskipws, first triple without whitespace",
       [](std::istream& is) { is >> std::noskipws; },
       "P3\n2 1\n255+1+2+3 4 5 6\n",
       kNoLimit,
       "ReadError \"error while reading image pixels\"",
       {RGBColor(1, 2, 3), RGBColor::Black}},
      {"number base cleared",
       [](std::istream& is) { is.unsetf(std::ios_base::basefield); },
       "P3\n2 1\n255\n1 2 3\n010 0x1f 9\n",
       kNoLimit,
       "nothing",
       {RGBColor(1, 2, 3), RGBColor(8, 31, 9)}},
      {"hex",
       [](std::istream& is) { is >> std::hex; },
       "P3\n2 1\nff\n1 2 3\nff 1a 10\n",
       kNoLimit,
       "nothing",
       {RGBColor(1, 2, 3), RGBColor(255, 26, 16)}},
      {"oct",
       [](std::istream& is) { is >> std::oct; },
       "P3\n2 1\n377\n1 2 3\n377 17 10\n",
       kNoLimit,
       "nothing",
       {RGBColor(1, 2, 3), RGBColor(255, 15, 8)}},
      {"ctype with another whitespace",
       [](std::istream& is) { is.imbue(std::locale(std::locale::classic(), new CommaIsSpace)); },
       "P3\n2 1\n255\n1,2,3,4,5,6\n",
       kNoLimit,
       "nothing",
       {RGBColor(1, 2, 3), RGBColor(4, 5, 6)}},
      {"numpunct with grouping",
       [](std::istream& is) { is.imbue(std::locale(std::locale::classic(), new GroupsOfOne)); },
       "P3\n2 1\n255\n1 2 3\n2.5.5 1.0 0\n",
       kNoLimit,
       "nothing",
       {RGBColor(1, 2, 3), RGBColor(255, 10, 0)}},
      // The buffer's own exception passes through, as extraction lets it.
      {"badbit exceptions, throwing buffer",
       [](std::istream& is) { is.exceptions(std::ios_base::badbit); },
       "P3\n3 1\n255\n1 2 3\n4 5 6\n7 8 9\n",
       20,
       "BufferError",
       {RGBColor(1, 2, 3), RGBColor::Black, RGBColor::Black}},
      {"failbit exceptions, input ends",
       [](std::istream& is) { is.exceptions(std::ios_base::failbit); },
       "P3\n3 1\n255\n1 2 3\n4 5 6\n7 8",
       kNoLimit,
       "std::ios_base::failure",
       {RGBColor(1, 2, 3), RGBColor(4, 5, 6), RGBColor::Black}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput buffer(c.text, 4096, c.limit, AtLimit::Throws);
    std::istream is(&buffer);
    c.configure(is);
    ColorRaster image;
    EXPECT_EQ(escapes([&] { image.read(is); }), c.escaped);
    EXPECT_EQ(testsupport::pixelsOf(image), c.pixels);
  }
}

// Counts the flushes of a tied stream; once `armed`, its sync fails or
// throws.
class TieSink : public std::streambuf {
 public:
  enum class Mode { Fails, Throws };
  explicit TieSink(Mode mode) : mode_(mode) {}
  bool armed = false;
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    if (!armed) return 0;
    if (mode_ == Mode::Throws) throw BufferError();
    return -1;
  }

 private:
  Mode mode_;
};

TEST(FastReader, TiedStreamFlushedAsExtractionFlushesIt) {
  const std::string text = "P3\n2 1\n255\n1 2 3\n4 5 6\n";
  // Extraction flushes the tied stream before every value; the fast path
  // flushes it up to the first triple's last value and not again. Arming the
  // tie by then must give the same outcome on both paths.
  const std::size_t lastFlushShared = text.find("2 3") + 1;
  for (const TieSink::Mode mode : {TieSink::Mode::Fails, TieSink::Mode::Throws}) {
    for (const std::ios_base::iostate tieExceptions : {std::ios_base::goodbit, std::ios_base::badbit}) {
      for (std::size_t armAt = 0; armAt <= lastFlushShared; ++armAt) {
        std::string results[2];
        for (const bool plain : {false, true}) {
          TieSink sink(mode);
          std::ostream tied(&sink);
          tied.exceptions(tieExceptions);
          ScriptedInput buffer(text, 1);
          buffer.onRefill = [&](std::size_t at) { sink.armed = sink.armed || at >= armAt; };
          std::istream is(&buffer);
          if (plain) is.imbue(classicCopy());
          is.tie(&tied);
          ColorRaster image;
          const std::string escaped = escapes([&] { image.read(is); });
          results[plain] = outcome(image, is, buffer, escaped) + "\ntied: " + stateName(tied.rdstate());
        }
        ASSERT_EQ(results[0], results[1]) << "armed at " << armAt << ", tie exceptions " << stateName(tieExceptions)
                                          << (mode == TieSink::Mode::Throws ? ", sync throws" : ", sync fails");
      }
    }
  }
}

TEST(FastReader, EmptyImageFlushesTheTiedStreamNoMoreThanExtraction) {
  int syncs[2] = {0, 0};
  for (const bool plain : {false, true}) {
    TieSink sink(TieSink::Mode::Fails);
    std::ostream tied(&sink);
    std::istringstream is("P3\n0 4\n255\n");
    if (plain) is.imbue(classicCopy());
    is.tie(&tied);
    ColorRaster image;
    image.read(is);
    syncs[plain] = sink.syncs;
  }
  EXPECT_EQ(syncs[0], syncs[1]);
}

// Thread cancellation: POSIX threads, a pipe, a read(2) that waits (winpthreads
// cannot cancel a thread blocked in a read).
#if !defined(_WIN32)
// Reads from a pipe with read(2), a cancellation point.
class PipeInput : public std::streambuf {
 public:
  explicit PipeInput(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    const ssize_t n = ::read(fd_, area_, sizeof area_);
    if (n <= 0) return traits_type::eof();
    setg(area_, area_, area_ + n);
    return traits_type::to_int_type(area_[0]);
  }

 private:
  int fd_;
  char area_[64];
};

// The stream lives outside the reading thread, so that its state can be
// looked at after the thread is gone.
struct CancelledRead {
  explicit CancelledRead(int fd, bool plain) : buffer(fd), is(&buffer) {
    if (plain) is.imbue(classicCopy());
  }
  PipeInput buffer;
  std::istream is;
  std::atomic<bool> started{false};
};

void* readFromPipe(void* arg) {
  auto* job = static_cast<CancelledRead*>(arg);
  ColorRaster image;
  job->started = true;
  try {
    image.read(job->is);  // waits in read(2) for pixels that never come
  } catch (const MyError&) {
  }
  return nullptr;
}

TEST(FastReader, ThreadCancelledWhileWaitingEndsCleanly) {
#if defined(_LIBCPP_VERSION)
  // LLVM's unwinder crashes in glibc's forced unwinding of a cancelled
  // thread, whichever path reads: a mix of toolchains, not the reader.
  GTEST_SKIP() << "thread cancellation under libc++ and glibc";
#endif
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"in a number", "P3\n100 1\n255\n1 2 3\n4 5 6\n7 8 9\n10 11"},
      {"skipping whitespace before a later value", "P3\n100 1\n255\n1 2 3\n4 5 6\n7 8 9\n  "},
      {"skipping whitespace in the first triple", "P3\n100 1\n255\n1 2 \n"},
  };
  for (const auto& c : cases) {
    std::string states[2];
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (plain ? ", plain path" : ", fast path"));
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_EQ(write(fds[1], c.text.data(), c.text.size()), static_cast<ssize_t>(c.text.size()));
      CancelledRead job(fds[0], plain);
      pthread_t thread;
      ASSERT_EQ(pthread_create(&thread, nullptr, readFromPipe, &job), 0);
      while (!job.started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(pthread_cancel(thread), 0);
      void* result = nullptr;
      ASSERT_EQ(pthread_join(thread, &result), 0);
      EXPECT_EQ(result, PTHREAD_CANCELED);
      states[plain] = stateName(job.is.rdstate());
      close(fds[0]);
      close(fds[1]);
    }
    EXPECT_EQ(states[0], states[1]) << c.name;
    EXPECT_EQ(states[0], "bad ") << c.name;
  }
}
#endif

// Keeps what it is given in a put area of `chunk` characters, or with
// `chunk` 0 without one, one character per overflow(). After `limit`
// characters it refuses more, or throws.
class ScriptedSink : public std::streambuf {
 public:
  ScriptedSink(std::size_t chunk, std::size_t limit, AtLimit atLimit)
      : chunk_(chunk), limit_(limit), atLimit_(atLimit), area_(std::max<std::size_t>(chunk, 1)) {
    resetArea();
  }

  std::string text() const { return taken_ + std::string(pbase(), pptr()); }

 protected:
  int_type overflow(int_type c) override {
    taken_.append(pbase(), pptr());
    resetArea();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (taken_.size() >= limit_) {
      if (atLimit_ == AtLimit::Throws) throw BufferError();
      return traits_type::eof();
    }
    taken_ += traits_type::to_char_type(c);
    resetArea();
    return c;
  }

 private:
  void resetArea() {
    const std::size_t room = limit_ > taken_.size() ? limit_ - taken_.size() : 0;
    const std::size_t n = std::min(chunk_, room);
    setp(area_.data(), area_.data() + n);
  }

  std::size_t chunk_;
  std::size_t limit_;
  AtLimit atLimit_;
  std::vector<char> area_;
  std::string taken_;
};

// As a file buffer on a device that takes `capacity` characters: a put area
// of `chunk` characters, passed on when full and at sync(), which fail once
// the device is full.
class DeviceSink : public std::streambuf {
 public:
  DeviceSink(std::size_t chunk, std::size_t capacity) : area_(chunk), capacity_(capacity) {
    setp(area_.data(), area_.data() + area_.size());
  }
  std::string text() const { return device_ + "|" + std::string(pbase(), pptr()); }

 protected:
  int_type overflow(int_type c) override {
    if (!passOn()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override { return passOn() ? 0 : -1; }

 private:
  bool passOn() {
    const std::string pending(pbase(), pptr());
    setp(area_.data(), area_.data() + area_.size());
    const std::size_t fits = std::min(pending.size(), capacity_ - std::min(capacity_, device_.size()));
    device_ += pending.substr(0, fits);
    return fits == pending.size();
  }

  std::vector<char> area_;
  std::size_t capacity_;
  std::string device_;
};

template <class Sink>
std::string writeTo(ColorRaster& image, Sink& sink, std::ios_base::iostate exceptions, bool plain,
                    bool unitbuf = false) {
  std::ostream os(&sink);
  if (plain) os.imbue(classicCopy());
  if (unitbuf) os << std::unitbuf;
  const std::string escaped = escapes([&] {
    os.exceptions(exceptions);
    image.write(os);
  });
  os.exceptions(std::ios_base::goodbit);
  return "escapes: " + escaped + "\nstate: " + stateName(os.rdstate()) + "\ntext: " + sink.text();
}

#if defined(__GLIBCXX__) && defined(__linux__)
// The buffer of std::cout synced with stdio hands each call to fwrite(): on
// a file and on a device that is always full (/dev/full), both paths end in
// the same state and leave the same text, with and without exceptions.
TEST(FastWriter, AgreesWithInsertionThroughStdio) {
  std::mt19937 rng(71);
  ColorRaster small = randomImage(rng, 3, 2);
  ColorRaster large = randomImage(rng, 500, 500);  // several of the writer's blocks
  const testsupport::TempDir dir("colorraster_stdio");
  const std::string path = dir.file("stdio.ppm");
  for (ColorRaster* image : {&small, &large}) {
    for (const char* target : {"file", "/dev/full"}) {
      for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
        std::string results[2];
        for (const bool plain : {false, true}) {
          std::FILE* file = std::fopen(std::strcmp(target, "file") == 0 ? path.c_str() : target, "w");
          ASSERT_NE(file, nullptr) << target;
          std::string escaped;
          std::ios_base::iostate state{};
          {
            __gnu_cxx::stdio_sync_filebuf<char> buffer(file);
            std::ostream os(&buffer);
            if (plain) os.imbue(classicCopy());
            escaped = escapes([&] {
              os.exceptions(mask);
              image->write(os);
            });
            state = os.rdstate();
          }
          std::fclose(file);
          results[plain] = "escapes: " + escaped + "\nstate: " + stateName(state);
          if (std::strcmp(target, "file") == 0) results[plain] += "\ntext: " + testsupport::readFile(path);
        }
        ASSERT_TRUE(testsupport::sameText(results[0], results[1]))
            << image->width() << " x " << image->height() << ", " << target << ", exceptions " << stateName(mask);
      }
    }
  }
}
#endif

std::string writeThrough(ColorRaster& image, std::size_t chunk, std::size_t limit, AtLimit atLimit,
                         std::ios_base::iostate exceptions, bool plain) {
  ScriptedSink sink(chunk, limit, atLimit);
  return writeTo(image, sink, exceptions, plain);
}

TEST(FastWriter, AgreesWithInsertionOnEverySinkCutAndException) {
  std::mt19937 rng(23);
  ColorRaster image = randomImage(rng, 4, 3);
  std::ostringstream whole;
  image.write(whole);
  const std::size_t length = whole.str().size();
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
    for (std::size_t limit = 0; limit <= length + 1; ++limit) {
      for (const AtLimit atLimit : {AtLimit::Ends, AtLimit::Throws}) {
        for (const std::ios_base::iostate mask : kExceptionMasks) {
          ASSERT_EQ(writeThrough(image, chunk, limit, atLimit, mask, false),
                    writeThrough(image, chunk, limit, atLimit, mask, true))
              << "chunk " << chunk << ", limit " << limit << (atLimit == AtLimit::Throws ? " (throws)" : " (ends)")
              << ", exceptions " << stateName(mask);
        }
      }
    }
  }
}

// A buffer that fails only when it passes its put area on, with and without
// unitbuf, which passes it on after every insertion.
TEST(FastWriter, AgreesWithInsertionOnADeviceThatFills) {
  std::mt19937 rng(43);
  ColorRaster image = randomImage(rng, 4, 3);
  std::ostringstream whole;
  image.write(whole);
  const std::size_t length = whole.str().size();
  for (const std::size_t chunk : {std::size_t{8}, std::size_t{4096}}) {
    for (std::size_t capacity = 0; capacity <= length + 1; ++capacity) {
      for (const bool unitbuf : {false, true}) {
        std::string results[2];
        for (const bool plain : {false, true}) {
          DeviceSink sink(chunk, capacity);
          results[plain] = writeTo(image, sink, std::ios_base::goodbit, plain, unitbuf);
        }
        ASSERT_EQ(results[0], results[1])
            << "chunk " << chunk << ", capacity " << capacity << (unitbuf ? ", unitbuf" : "");
      }
    }
  }
}

// An image whose text takes several of the writer's blocks: the sink fails
// in the first, at a block's edge and in the last block.
TEST(FastWriter, AgreesWithInsertionWhenALaterBlockFails) {
  std::mt19937 rng(29);
  ColorRaster image = randomImage(rng, 500, 500);
  std::ostringstream whole;
  image.write(whole);
  const std::size_t length = whole.str().size();
  const std::size_t block = std::size_t{1} << 20;
  ASSERT_GT(length, 2 * block + 1);
  const std::size_t limits[] = {5,          4000,       block - 3000, block - 20, block,     block + 7, 2 * block + 1,
                                length - 3, length - 2, length - 1,   length,     length + 1};
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{4096}}) {
    for (const std::size_t limit : limits) {
      for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::failbit}) {
        ASSERT_TRUE(testsupport::sameText(writeThrough(image, chunk, limit, AtLimit::Ends, mask, false),
                                          writeThrough(image, chunk, limit, AtLimit::Ends, mask, true)))
            << "chunk " << chunk << ", limit " << limit << " of " << length << ", exceptions " << stateName(mask);
      }
    }
  }
}

// On a full device std::filebuf fails when it passes characters on: where
// the insertions fill its buffer, at the insertion that finds it full, and
// otherwise at the caller's flush. The fast path fails at the same places,
// with unitbuf set as well, and the states agree before and after that flush.
TEST(FastWriter, FullDeviceLeavesTheStateOfInsertion) {
  std::ofstream probe("/dev/full");
  if (!probe.is_open()) GTEST_SKIP() << "no /dev/full";
  std::mt19937 rng(31);
  std::vector<ColorRaster> images;
  for (const auto& size :
       {std::make_pair(1u, 1u), std::make_pair(30u, 20u), std::make_pair(60u, 60u), std::make_pair(300u, 250u)}) {
    images.push_back(randomImage(rng, size.first, size.second));
  }
  // Texts that end one byte before the end of the file buffer's put area, on
  // it, and one byte after it: the buffer holds 8191 characters.
  for (const std::size_t total : {8190u, 8191u, 8192u}) {
    ColorRaster image(1, 1300);  // black: 6 bytes per pixel, 14 of header
    std::size_t length = 14 + 6 * 1300;
    for (RGBColor* p = image.begin(); length + 2 <= total; ++p, length += 2) p->set(100, 0, 0);
    if (length < total) image[1299].set(0, 0, 10);
    images.push_back(image);
  }
  for (ColorRaster& image : images) {
    std::ostringstream text;
    image.write(text);
    for (const bool unitbuf : {false, true}) {
      SCOPED_TRACE(std::to_string(text.str().size()) + " bytes" + (unitbuf ? ", unitbuf" : ""));
      std::string states[2];
      for (const bool plain : {false, true}) {
        std::ofstream out("/dev/full");
        if (plain) out.imbue(classicCopy());
        if (unitbuf) out << std::unitbuf;
        image.write(out);
        states[plain] = stateName(out.rdstate());
        out.flush();
        states[plain] += "then " + stateName(out.rdstate());
      }
      EXPECT_EQ(states[0], states[1]);
      EXPECT_NE(states[0].find("bad"), std::string::npos);
    }
  }
}

// A stream that is already failed takes nothing, on either path.
TEST(FastWriter, StreamThatIsNotGoodBeforehand) {
  std::mt19937 rng(41);
  ColorRaster image = randomImage(rng, 5, 4);
  for (const std::ios_base::iostate before : {std::ios_base::eofbit, std::ios_base::failbit, std::ios_base::badbit}) {
    std::string results[2];
    for (const bool plain : {false, true}) {
      ScriptedSink sink(4096, kNoLimit, AtLimit::Ends);
      std::ostream os(&sink);
      if (plain) os.imbue(classicCopy());
      os.setstate(before);
      image.write(os);
      results[plain] = stateName(os.rdstate()) + " " + sink.text();
    }
    EXPECT_EQ(results[0], results[1]) << stateName(before);
    EXPECT_EQ(results[0].find("P3"), std::string::npos) << stateName(before);
  }
}

// Without a put area, passing on at most `perCall` characters per call and
// saying how many it took, as a buffer making one write(2) per call on a pipe
// that takes a part. After `limit` characters it takes nothing, or throws.
class PartialSink : public std::streambuf {
 public:
  PartialSink(std::size_t perCall, std::size_t limit, AtLimit atLimit)
      : perCall_(perCall), limit_(limit), atLimit_(atLimit) {}
  std::string text() const { return taken_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::size_t k = std::min(static_cast<std::size_t>(n), perCall_);
    if (taken_.size() + k > limit_) {
      k = limit_ - std::min(limit_, taken_.size());
      if (k == 0 && atLimit_ == AtLimit::Throws) throw BufferError();
    }
    taken_.append(s, k);
    return static_cast<std::streamsize>(k);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t perCall_;
  std::size_t limit_;
  AtLimit atLimit_;
  std::string taken_;
};

TEST(FastWriter, PassesOnEverythingABufferTakesInParts) {
  std::mt19937 rng(47);
  ColorRaster small = randomImage(rng, 4, 3);
  ColorRaster large = randomImage(rng, 500, 500);  // several of the writer's blocks
  for (ColorRaster* image : {&small, &large}) {
    std::ostringstream whole;
    image->write(whole);
    const std::size_t length = whole.str().size();
    std::vector<std::size_t> limits = {kNoLimit, 0, 5, length - 2, length - 1, length};
    if (image == &small) {
      for (std::size_t limit = 0; limit <= length; ++limit) limits.push_back(limit);
    } else {
      limits.insert(limits.end(), {4095, 4096, 4097, std::size_t{1} << 20, (std::size_t{1} << 20) + 3});
    }
    // Insertion hands over "P3\n" and "255\n" in one call each: a buffer that
    // takes fewer per call fails both paths in the header.
    for (const std::size_t perCall : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{4096}}) {
      for (const std::size_t limit : limits) {
        for (const AtLimit atLimit : {AtLimit::Ends, AtLimit::Throws}) {
          for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
            std::string results[2];
            for (const bool plain : {false, true}) {
              PartialSink sink(perCall, limit, atLimit);
              results[plain] = writeTo(*image, sink, mask, plain);
            }
            ASSERT_TRUE(testsupport::sameText(results[0], results[1]))
                << length << " bytes, " << perCall << " per call, limit " << limit
                << (atLimit == AtLimit::Throws ? " (throws)" : " (ends)") << ", exceptions " << stateName(mask);
            if (limit == kNoLimit && perCall >= 4) {
              ASSERT_TRUE(testsupport::sameText(results[0], "escapes: nothing\nstate: good\ntext: " + whole.str()));
            }
          }
        }
      }
    }
  }
}

// Takes every character through overflow(); hears of each, and from `syncFailsAt`
// characters on its sync() fails or throws.
class WatchedSink : public std::streambuf {
 public:
  enum class Sync { Fails, Throws };
  WatchedSink(std::size_t syncFailsAt, Sync mode) : syncFailsAt_(syncFailsAt), mode_(mode) {}
  std::function<void(std::size_t)> onPut;
  std::string text() const { return taken_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    taken_ += traits_type::to_char_type(c);
    if (onPut) onPut(taken_.size());
    return c;
  }
  int sync() override {
    if (taken_.size() < syncFailsAt_) return 0;
    if (mode_ == Sync::Throws) throw BufferError();
    return -1;
  }

 private:
  std::size_t syncFailsAt_;
  Sync mode_;
  std::string taken_;
};

// unitbuf syncs after every insertion, and a tie is flushed before every
// insertion: each that starts failing part-way through the pixels is seen
// where insertion sees it.
TEST(FastWriter, UnitbufAndTiedStreamsFailWhereInsertionFails) {
  std::mt19937 rng(53);
  ColorRaster image = randomImage(rng, 3, 2);
  std::ostringstream whole;
  image.write(whole);
  const std::size_t length = whole.str().size();
  for (std::size_t at = 0; at <= length + 1; ++at) {
    // The sync of unitbuf runs in a destructor: a sync that throws, or a
    // badbit that throws, would end the program on either path.
    for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::failbit}) {
      std::string results[2];
      for (const bool plain : {false, true}) {
        WatchedSink sink(at, WatchedSink::Sync::Fails);
        results[plain] = writeTo(image, sink, mask, plain, true);
      }
      ASSERT_EQ(results[0], results[1]) << "unitbuf, sync fails from " << at << ", exceptions " << stateName(mask);
    }
    for (const TieSink::Mode mode : {TieSink::Mode::Fails, TieSink::Mode::Throws}) {
      for (const std::ios_base::iostate mask : kExceptionMasks) {
        std::string results[2];
        for (const bool plain : {false, true}) {
          TieSink tieSink(mode);
          std::ostream tie(&tieSink);
          tie.exceptions(mask);
          WatchedSink out(kNoLimit, WatchedSink::Sync::Fails);
          out.onPut = [&](std::size_t taken) { tieSink.armed = tieSink.armed || taken >= at; };
          std::ostream os(&out);
          if (plain) os.imbue(classicCopy());
          os.tie(&tie);
          const std::string escaped = escapes([&] { image.write(os); });
          results[plain] = "escapes: " + escaped + "\nstate: " + stateName(os.rdstate()) +
                           "\ntie: " + stateName(tie.rdstate()) + " after " + std::to_string(tieSink.syncs) +
                           " flushes\ntext: " + out.text();
        }
        ASSERT_EQ(results[0], results[1]) << "tie armed at " << at << ", tie exceptions " << stateName(mask)
                                          << (mode == TieSink::Mode::Throws ? ", sync throws" : ", sync fails");
      }
    }
  }
}

// A stream without a buffer takes nothing, and the writer must not touch the
// missing buffer.
TEST(FastWriter, StreamWithoutABuffer) {
  std::mt19937 rng(59);
  ColorRaster image = randomImage(rng, 2, 2);
  std::string states[2];
  for (const bool plain : {false, true}) {
    std::ostream os(nullptr);
    if (plain) os.imbue(classicCopy());
    image.write(os);
    states[plain] = stateName(os.rdstate());
  }
  EXPECT_EQ(states[0], states[1]);
  EXPECT_NE(states[0].find("bad"), std::string::npos);
}

// Plain insertion, as the writer must behave on any stream.
std::string insertedPlainly(const ColorRaster& image, const std::function<void(std::ostream&)>& configure) {
  std::ostringstream os;
  configure(os);
  os << "P3\n"
     << image.width() << " " << image.height() << "\n"
     << "255\n";
  for (const RGBColor& p : image) {
    os << static_cast<unsigned>(p.red()) << "\n"
       << static_cast<unsigned>(p.green()) << "\n"
       << static_cast<unsigned>(p.blue()) << "\n";
  }
  return os.str();
}

TEST(PathSelection, StreamsThatInsertionAloneWrites) {
  COLORRASTER_SKIP_WITHOUT_RTTI();
  struct Case {
    const char* name;
    std::function<void(std::ostream&)> configure;
  };
  const Case cases[] = {
      {"default", [](std::ostream&) {}},
      {"grouping every digit",
       [](std::ostream& os) { os.imbue(std::locale(std::locale::classic(), new GroupsOfOne)); }},
      {"hex", [](std::ostream& os) { os << std::hex; }},
      {"hex, upper case, with base", [](std::ostream& os) { os << std::hex << std::uppercase << std::showbase; }},
      {"oct", [](std::ostream& os) { os << std::oct; }},
      {"number base cleared", [](std::ostream& os) { os.unsetf(std::ios_base::basefield); }},
      {"showpos", [](std::ostream& os) { os << std::showpos; }},
      {"field width set before", [](std::ostream& os) { os.width(9); }},
      {"field width, fill and left", [](std::ostream& os) { os << std::left << std::setfill('*') << std::setw(7); }},
  };
  std::mt19937 rng(37);
  ColorRaster image = randomImage(rng, 17, 5);
  image[0] = RGBColor(255, 100, 10);
  for (const Case& c : cases) {
    std::ostringstream os;
    c.configure(os);
    image.write(os);
    EXPECT_EQ(os.str(), insertedPlainly(image, c.configure)) << c.name;
  }
  std::ostringstream grouped;
  grouped.imbue(std::locale(std::locale::classic(), new GroupsOfOne));
  image.write(grouped);
  EXPECT_EQ(grouped.str().substr(0, 20), "P3\n1.7 5\n255\n2.5.5\n1");
}

}  // namespace
