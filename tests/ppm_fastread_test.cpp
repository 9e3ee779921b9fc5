// SPDX-License-Identifier: MIT
// The fast reader against standard extraction, on the same stream buffers:
// one character at a time, a few at a time, none at all, buffers that end or
// throw part-way, tied streams whose flush fails, a cancelled reading
// thread. A stream whose locale is an unnamed copy of the classic one takes
// the plain path; both must agree in what escapes, the image, the stream's
// state and what is left in it, at every level of the kernels.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <ios>
#include <iostream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ColorRaster.h"
#include "programs.h"
#include "support.h"

#if defined(__GLIBCXX__) && defined(__linux__)
#include <ext/stdio_sync_filebuf.h>
#endif

namespace {

using testsupport::AtLimit;
using testsupport::BufferError;
using testsupport::classicCopy;
using testsupport::EndsOnce;
using testsupport::escapes;
using testsupport::GroupsOfOne;
using testsupport::kNoLimit;
using testsupport::pathsAgree;
using testsupport::randomImage;
using testsupport::ScriptedInput;
using testsupport::stateName;
using testsupport::TieSink;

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
            ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, setup, plain); }))
                << describe(setup) << "\ninput: " << text;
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
        std::string fast;
        ASSERT_TRUE(pathsAgree([&](bool plain) {
          const std::string outcome = readThrough(text, setup, plain);
          if (!plain) fast = outcome;
          return outcome;
        })) << describe(setup);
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
        ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, setup, plain); }))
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
        ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, setup, plain); }))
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
          ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, setup, plain); }))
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
        ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, setup, plain); }))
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
      ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, setup, plain); }))
          << "byte " << (static_cast<int>(byte) & 0xff) << " at " << at << ", chunk " << chunk;
    }
  }
}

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
    std::string fast;
    EXPECT_TRUE(pathsAgree([&](bool plain) {
      EndsOnce buffer(c.first, c.second);
      std::istream is(&buffer);
      if (plain) is.imbue(classicCopy());
      ColorRaster image;
      const std::string escaped = escapes([&] { image.read(is); });
      std::ostringstream out;
      out << escaped << ", " << image.width() << " x " << image.height() << ", state " << stateName(is.rdstate());
      for (const RGBColor& p : image) out << " " << int{p.red()} << "," << int{p.green()} << "," << int{p.blue()};
      if (!plain) fast = out.str();
      return out.str();
    })) << c.first;
    EXPECT_EQ(fast.find("ReadError \"error while reading image pixels\""), 0u) << fast;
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
      ASSERT_TRUE(pathsAgree([&](bool plain) { return readThrough(text, ReadSetup{}, plain); }))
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

TEST(FastReader, TiedStreamFlushedAsExtractionFlushesIt) {
  const std::string text = "P3\n2 1\n255\n1 2 3\n4 5 6\n";
  // Extraction flushes the tied stream before every value; the fast path
  // flushes it up to the first triple's last value and not again. Arming the
  // tie by then must give the same outcome on both paths.
  const std::size_t lastFlushShared = text.find("2 3") + 1;
  for (const TieSink::Mode mode : {TieSink::Mode::Fails, TieSink::Mode::Throws}) {
    for (const std::ios_base::iostate tieExceptions : {std::ios_base::goodbit, std::ios_base::badbit}) {
      for (std::size_t armAt = 0; armAt <= lastFlushShared; ++armAt) {
        ASSERT_TRUE(pathsAgree([&](bool plain) {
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
          return outcome(image, is, buffer, escaped) + "\ntied: " + stateName(tied.rdstate());
        })) << "armed at "
            << armAt << ", tie exceptions " << stateName(tieExceptions)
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
#if defined(__linux__)  // the thread's state, from /proc
// The stream lives outside the reading thread, so that its state can be
// looked at after the thread is gone.
struct CancelledRead {
  explicit CancelledRead(int fd, bool plain) : buffer(fd), is(&buffer) {
    if (plain) is.imbue(classicCopy());
  }
  testsupport::PipeInput buffer;
  std::istream is;
  std::atomic<pid_t> tid{0};
};

void* readFromPipe(void* arg) {
  auto* job = static_cast<CancelledRead*>(arg);
  ColorRaster image;
  job->tid = static_cast<pid_t>(syscall(SYS_gettid));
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
      while (job.tid == 0) std::this_thread::yield();
      testsupport::untilAsleep(testsupport::threadStat(job.tid), [&] { return testsupport::unreadOn(fds[0]) == 0; });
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

}  // namespace
