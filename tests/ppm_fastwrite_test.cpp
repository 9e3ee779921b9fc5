// SPDX-License-Identifier: MIT
// The fast writer against standard insertion, on the same stream buffers:
// put areas of every size or none, buffers that refuse or throw part-way,
// take part of each call, fill like a device, sync after every insertion,
// or flush a tie; C stdio underneath. A stream whose locale is an unnamed
// copy of the classic one takes the plain path; both must agree in what
// escapes, the stream's state and the text, at every level of the kernels.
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

using testsupport::AtLimit;
using testsupport::BufferError;
using testsupport::classicCopy;
using testsupport::escapes;
using testsupport::kNoLimit;
using testsupport::pathsAgree;
using testsupport::randomImage;
using testsupport::stateName;
using testsupport::DeviceSink;
using testsupport::GroupsOfOne;
using testsupport::PartialSink;
using testsupport::ScriptedSink;
using testsupport::TieSink;
using testsupport::WatchedSink;

const std::ios_base::iostate kExceptionMasks[] = {std::ios_base::goodbit, std::ios_base::badbit, std::ios_base::failbit,
                                                  std::ios_base::badbit | std::ios_base::failbit};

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
          ASSERT_TRUE(pathsAgree([&](bool plain) { return writeThrough(image, chunk, limit, atLimit, mask, plain); }))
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
        ASSERT_TRUE(pathsAgree([&](bool plain) {
          DeviceSink sink(chunk, capacity);
          return writeTo(image, sink, std::ios_base::goodbit, plain, unitbuf);
        }))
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
        ASSERT_TRUE(
            pathsAgree([&](bool plain) { return writeThrough(image, chunk, limit, AtLimit::Ends, mask, plain); }))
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
    std::string fast;
    EXPECT_TRUE(pathsAgree([&](bool plain) {
      ScriptedSink sink(4096, kNoLimit, AtLimit::Ends);
      std::ostream os(&sink);
      if (plain) os.imbue(classicCopy());
      os.setstate(before);
      image.write(os);
      const std::string outcome = stateName(os.rdstate()) + " " + sink.text();
      if (!plain) fast = outcome;
      return outcome;
    })) << stateName(before);
    EXPECT_EQ(fast.find("P3"), std::string::npos) << stateName(before);
  }
}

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
            std::string fast;
            ASSERT_TRUE(pathsAgree([&](bool plain) {
              PartialSink sink(perCall, limit, atLimit);
              const std::string outcome = writeTo(*image, sink, mask, plain);
              if (!plain) fast = outcome;
              return outcome;
            }))
                << length << " bytes, " << perCall << " per call, limit " << limit
                << (atLimit == AtLimit::Throws ? " (throws)" : " (ends)") << ", exceptions " << stateName(mask);
            if (limit == kNoLimit && perCall >= 4) {
              ASSERT_TRUE(testsupport::sameText(fast, "escapes: nothing\nstate: good\ntext: " + whole.str()));
            }
          }
        }
      }
    }
  }
}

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
      ASSERT_TRUE(pathsAgree([&](bool plain) {
        WatchedSink sink(at, WatchedSink::Sync::Fails);
        return writeTo(image, sink, mask, plain, true);
      })) << "unitbuf, sync fails from " << at << ", exceptions " << stateName(mask);
    }
    for (const TieSink::Mode mode : {TieSink::Mode::Fails, TieSink::Mode::Throws}) {
      for (const std::ios_base::iostate mask : kExceptionMasks) {
        ASSERT_TRUE(pathsAgree([&](bool plain) {
          TieSink tieSink(mode);
          std::ostream tie(&tieSink);
          tie.exceptions(mask);
          WatchedSink out(kNoLimit, WatchedSink::Sync::Fails);
          out.onPut = [&](std::size_t taken) { tieSink.armed = tieSink.armed || taken >= at; };
          std::ostream os(&out);
          if (plain) os.imbue(classicCopy());
          os.tie(&tie);
          const std::string escaped = escapes([&] { image.write(os); });
          return "escapes: " + escaped + "\nstate: " + stateName(os.rdstate()) +
                 "\ntie: " + stateName(tie.rdstate()) + " after " + std::to_string(tieSink.syncs) +
                 " flushes\ntext: " + out.text();
        })) << "tie armed at " << at << ", tie exceptions " << stateName(mask)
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
