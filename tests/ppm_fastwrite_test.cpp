// SPDX-License-Identifier: MIT
// The fast writer against standard insertion, on the same stream buffers:
// put areas of every size or none, buffers that refuse or throw part-way,
// take part of each call, fill like a device, sync after every insertion,
// or flush a tie; C stdio underneath. A stream whose locale is an unnamed
// copy of the classic one takes the plain path; both must agree in what
// escapes, the stream's state and the text, at every level of the kernels.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <ios>
#include <locale>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ColorRaster.h"
#include "ppm/Paths.h"
#include "programs.h"
#include "support.h"

#if defined(__GLIBCXX__) && defined(__GLIBC__) && defined(__GXX_RTTI)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ext/stdio_sync_filebuf.h>
#include <iostream>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define COLORRASTER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLORRASTER_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(COLORRASTER_ADDRESS_SANITIZER)
#define COLORRASTER_ADDRESS_SANITIZER 0
#endif

namespace {

using testsupport::AtLimit;
using testsupport::BufferError;
using testsupport::classicCopy;
using testsupport::DeviceSink;
using testsupport::escapes;
using testsupport::FixedArea;
using testsupport::GroupsOfOne;
using testsupport::kNoLimit;
using testsupport::PartialSink;
using testsupport::pathsAgree;
using testsupport::randomImage;
using testsupport::ScriptedSink;
using testsupport::stateName;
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

#if defined(__GLIBCXX__) && defined(__GLIBC__) && defined(__GXX_RTTI)
// libstdc++'s buffer of the standard streams synced with stdio hands each
// call to fwrite(); what reaches the device, and when, depends on the FILE's
// buffering. Both paths must leave the same state, let the same exception
// escape, and leave the device holding the same bytes before and after the
// caller's fflush().
struct Buffering {
  int mode;
  std::size_t size;
  const char* name;
};
const Buffering kBufferings[] = {
    {_IOFBF, 4096, "fully buffered, 4096"},
    {_IOFBF, 1, "fully buffered, 1"},
    {_IOFBF, 100, "fully buffered, 100"},
    {_IOFBF, 127, "fully buffered, 127"},
    {_IOFBF, 128, "fully buffered, 128"},
    {_IOFBF, std::size_t{1} << 20, "fully buffered, 1 MiB"},
    {_IOLBF, 4096, "line buffered, 4096"},
    {_IOLBF, 100, "line buffered, 100"},
    {_IONBF, 0, "unbuffered"},
};

// Writes `image` to `file` through the synced buffer; `held` tells what the
// device holds.
template <class Held>
std::string writeThroughStdio(const ColorRaster& image, std::FILE* file, std::ios_base::iostate mask, bool plain,
                              Held held) {
  __gnu_cxx::stdio_sync_filebuf<char> buffer(file);
  std::ostream os(&buffer);
  if (plain) os.imbue(classicCopy());
  const std::string escaped = escapes([&] {
    os.exceptions(mask);
    image.write(os);
  });
  os.exceptions(std::ios_base::goodbit);
  std::string outcome = "escapes: " + escaped + "\nstate: " + stateName(os.rdstate()) + "\nbefore fflush: " + held();
  const int flushed = std::fflush(file);
  outcome += "\nfflush: " + std::to_string(flushed) + ", ferror " + std::to_string(std::ferror(file) != 0) +
             "\nafter fflush: " + held();
  return outcome;
}

// A device behind a cookie FILE: takes at most `perCall` bytes a call (glibc
// counts a short write as an error), and fails after `limit` bytes.
struct CookieDevice {
  std::size_t perCall;
  std::size_t limit;
  std::string held;

  static ssize_t write(void* cookie, const char* data, std::size_t n) {
    auto& device = *static_cast<CookieDevice*>(cookie);
    if (device.held.size() >= device.limit) return -1;
    const std::size_t k = std::min({n, device.perCall, device.limit - device.held.size()});
    device.held.append(data, k);
    return static_cast<ssize_t>(k);
  }
};

std::FILE* withBuffering(std::FILE* file, const Buffering& b, std::vector<char>& storage) {
  if (file == nullptr) return nullptr;
  storage.assign(std::max<std::size_t>(b.size, 1), '\0');
  if (std::setvbuf(file, b.mode == _IONBF ? nullptr : storage.data(), b.mode, b.size) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

TEST(FastWriter, AgreesWithInsertionThroughStdioOnCookieFiles) {
  std::mt19937 rng(71);
  const ColorRaster small = randomImage(rng, 3, 2);
  const ColorRaster medium = randomImage(rng, 60, 40);
  // More than one of the writer's blocks, for the FILEs it hands whole
  // buffers (a block's edge in a buffer smaller than 128 bytes is a call per
  // line as anywhere: AgreesWithInsertionWhenALaterBlockFails).
  const ColorRaster large = randomImage(rng, 330, 330);
  const std::size_t block = std::size_t{1} << 20;
  for (const ColorRaster* image : {&small, &medium, &large}) {
    std::ostringstream whole;
    image->write(whole);
    const std::size_t length = whole.str().size();
    std::vector<std::size_t> limits = {kNoLimit, 0, 5, 4095, 4096, 4097, length - 1};
    if (image == &large) limits = {kNoLimit, block - 1, block, block + 1, length - 1};
    for (const Buffering& b : kBufferings) {
      if (image == &large && (b.mode != _IOFBF || b.size < 128)) continue;
      for (const std::size_t perCall : {kNoLimit, std::size_t{7}, std::size_t{4096}}) {
        for (const std::size_t limit : limits) {
          for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
            ASSERT_TRUE(pathsAgree([&](bool plain) {
              CookieDevice device{perCall, limit, {}};
              std::vector<char> storage;
              std::FILE* const file = withBuffering(
                  fopencookie(&device, "w", cookie_io_functions_t{nullptr, CookieDevice::write, nullptr, nullptr}), b,
                  storage);
              if (file == nullptr) return std::string("no cookie FILE");
              const std::string outcome = writeThroughStdio(*image, file, mask, plain, [&] { return device.held; });
              std::fclose(file);
              return outcome;
            })) << length
                << " bytes, " << b.name << ", " << perCall << " a call, limit " << limit << ", exceptions "
                << stateName(mask);
          }
        }
      }
    }
  }
}

// FILEs on a file descriptor: a regular file, and /dev/full, which fails
// every write.
TEST(FastWriter, AgreesWithInsertionThroughStdioOnFilesAndAFullDevice) {
  std::mt19937 rng(73);
  const ColorRaster small = randomImage(rng, 2, 2);
  const ColorRaster medium = randomImage(rng, 60, 40);
  const ColorRaster large = randomImage(rng, 330, 330);
  const testsupport::TempDir dir("colorraster_stdio");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("stdio.ppm");
  for (const ColorRaster* image : {&small, &medium, &large}) {
    for (const char* target : {"file", "/dev/full"}) {
      const bool isFile = std::strcmp(target, "file") == 0;
      for (const Buffering& b : kBufferings) {
        // A large image a token a write(2) is slow and shows nothing new.
        if (image == &large && isFile && (b.mode != _IOFBF || b.size < 128)) continue;
        for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
          ASSERT_TRUE(pathsAgree([&](bool plain) {
            std::vector<char> storage;
            std::FILE* const file = withBuffering(std::fopen(isFile ? path.c_str() : target, "w"), b, storage);
            if (file == nullptr) return std::string("cannot open ") + target;
            const std::string outcome =
                writeThroughStdio(*image, file, mask, plain, [&] { return isFile ? testsupport::readFile(path) : ""; });
            std::fclose(file);
            return outcome;
          })) << image->width()
              << " x " << image->height() << ", " << target << ", " << b.name << ", exceptions " << stateName(mask);
        }
      }
    }
  }
}

// A class derived from the synced buffer may pass calls on otherwise: this
// one takes at most 5 characters a call, which insertion never exceeds.
class FiveAtATime : public __gnu_cxx::stdio_sync_filebuf<char> {
 public:
  using stdio_sync_filebuf::stdio_sync_filebuf;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return stdio_sync_filebuf::xsputn(s, std::min<std::streamsize>(n, 5));
  }
};

TEST(FastWriter, ClassDerivedFromTheSyncedBufferGetsTheCallsOfInsertion) {
  std::mt19937 rng(79);
  const ColorRaster image = randomImage(rng, 20, 9);
  std::ostringstream whole;
  image.write(whole);
  const testsupport::TempDir dir("colorraster_derived");
  ASSERT_TRUE(dir.ok());
  for (const bool inMemory : {false, true}) {
    std::string fast;
    ASSERT_TRUE(pathsAgree([&](bool plain) {
      char* text = nullptr;
      std::size_t size = 0;
      std::FILE* const file = inMemory ? open_memstream(&text, &size) : std::fopen(dir.file("derived").c_str(), "w");
      if (file == nullptr) return std::string("no FILE");
      std::string outcome;
      {
        FiveAtATime buffer(file);
        std::ostream os(&buffer);
        if (plain) os.imbue(classicCopy());
        image.write(os);
        outcome = stateName(os.rdstate());
      }
      std::fclose(file);
      outcome += "\n" + (inMemory ? std::string(text, size) : testsupport::readFile(dir.file("derived")));
      std::free(text);
      if (!plain) fast = outcome;
      return outcome;
    })) << (inMemory ? "memory stream" : "file");
    EXPECT_TRUE(testsupport::sameText(fast, "good\n" + whole.str())) << (inMemory ? "memory stream" : "file");
  }
}

// A 1 x n image whose text is exactly `length` bytes: black pixels, then
// channels of 10 and 100 for the bytes beyond.
ColorRaster imageOfTextLength(std::size_t length) {
  for (std::uint32_t n = 1;; ++n) {
    ColorRaster image(1, n);
    std::ostringstream text;
    image.write(text);
    const std::size_t base = text.str().size();
    if (base > length) return ColorRaster();
    std::size_t extra = length - base;
    if (extra > 6 * std::size_t{n}) continue;
    auto* channel = reinterpret_cast<RGBColor::uchar*>(image.begin());
    for (; extra != 0; ++channel) {
      *channel = extra >= 2 ? 100 : 10;
      extra -= extra >= 2 ? 2 : 1;
    }
    return image;
  }
}

// Texts of every length over two buffers' worth: wherever the text ends
// within the FILE's buffer, the file holds what insertion leaves in it.
TEST(FastWriter, SyncedBufferHoldsWhatInsertionHoldsAtEveryLength) {
  const testsupport::TempDir dir("colorraster_lengths");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("lengths.ppm");
  for (const std::size_t size : {std::size_t{128}, std::size_t{200}}) {
    for (std::size_t length = 3000; length <= 3000 + 2 * size; ++length) {
      const ColorRaster image = imageOfTextLength(length);
      ASSERT_TRUE(pathsAgree([&](bool plain) {
        std::vector<char> storage;
        std::FILE* const file = withBuffering(std::fopen(path.c_str(), "w"), Buffering{_IOFBF, size, ""}, storage);
        if (file == nullptr) return std::string("cannot open ") + path;
        const std::string outcome =
            writeThroughStdio(image, file, std::ios_base::goodbit, plain, [&] { return testsupport::readFile(path); });
        std::fclose(file);
        return outcome;
      })) << length
          << " bytes, a buffer of " << size;
    }
  }
}

// std::cout itself, synced, in a child process whose standard output is
// /dev/full, a pipe whose reader has gone (SIGPIPE ignored), or a
// pseudo-terminal whose master was closed, after setvbuf() of each mode.
std::string coutInAChild(const ColorRaster& image, int target, const Buffering& b, std::ios_base::iostate mask,
                         bool plain) {
  return testsupport::inAChild([&] {
    std::signal(SIGPIPE, SIG_IGN);
    dup2(target, STDOUT_FILENO);
    static std::vector<char> storage;
    storage.assign(std::max<std::size_t>(b.size, 1), '\0');
    std::setvbuf(stdout, b.mode == _IONBF ? nullptr : storage.data(), b.mode, b.size);
    if (plain) std::cout.imbue(classicCopy());
    std::cout.clear();
    const std::string escaped = escapes([&] {
      std::cout.exceptions(mask);
      image.write(std::cout);
    });
    std::cout.exceptions(std::ios_base::goodbit);
    std::string outcome = "escapes: " + escaped + "\nstate: " + stateName(std::cout.rdstate());
    const int flushed = std::fflush(stdout);
    outcome += "\nfflush: " + std::to_string(flushed) + ", ferror " + std::to_string(std::ferror(stdout) != 0);
    return outcome;
  });
}

TEST(FastWriter, SyncedCoutAgreesWithInsertionOnFailingDevices) {
  std::mt19937 rng(83);
  const ColorRaster small = randomImage(rng, 2, 2);
  const ColorRaster large = randomImage(rng, 300, 300);
  const Buffering bufferings[] = {
      {_IOFBF, 4096, "fully buffered, 4096"},
      {_IOFBF, 100, "fully buffered, 100"},
      {_IOFBF, std::size_t{1} << 20, "fully buffered, 1 MiB"},
      {_IOLBF, 4096, "line buffered"},
      {_IONBF, 0, "unbuffered"},
  };
  for (const char* device : {"/dev/full", "pipe", "pseudo-terminal"}) {
    int target = -1;
    int other = -1;
    if (std::strcmp(device, "/dev/full") == 0) {
      target = open("/dev/full", O_WRONLY);
    } else if (std::strcmp(device, "pipe") == 0) {
      int fds[2];
      if (pipe(fds) == 0) {
        close(fds[0]);
        target = fds[1];
      }
    } else {
      other = posix_openpt(O_RDWR | O_NOCTTY);
      if (other >= 0 && grantpt(other) == 0 && unlockpt(other) == 0) target = open(ptsname(other), O_WRONLY | O_NOCTTY);
      if (other >= 0) close(other);
    }
    if (target < 0) {
      std::printf("%s not available here: left out\n", device);
      continue;
    }
    for (const ColorRaster* image : {&small, &large}) {
      for (const Buffering& b : bufferings) {
        for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
          std::string fast;
          EXPECT_TRUE(pathsAgree([&](bool plain) {
            const std::string outcome = coutInAChild(*image, target, b, mask, plain);
            if (!plain) fast = outcome;
            return outcome;
          })) << device
              << ", " << image->width() << " x " << image->height() << ", " << b.name << ", exceptions "
              << stateName(mask);
          EXPECT_EQ(fast.find("the child"), std::string::npos) << fast;
        }
      }
    }
    close(target);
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

// Images of one value, where a value's text grows a digit (9, 10, 99, 100,
// 255), into fixed put areas of every size from a digit a channel short of
// the text to past it: the writer fills the area in place only where the
// whole text fits, and never writes past it.
TEST(FastWriter, FixedAreasOfEverySizeAroundTheText) {
  using colorraster_ppm::Path;
  for (const int value : {9, 10, 99, 100, 255}) {
    ColorRaster image(5, 4);
    const auto v = static_cast<RGBColor::uchar>(value);
    for (RGBColor& pixel : image) pixel.set(v, v, v);
    std::ostringstream whole;
    image.write(whole);
    const std::size_t length = whole.str().size();
    for (std::size_t size = length - 3 * image.size() - 2; size <= length + 2; ++size) {
      for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
        const unsigned long inPlace = colorraster_ppm::pathTaken(Path::WriteInPlace);
        std::string fast;
        ASSERT_TRUE(pathsAgree([&](bool plain) {
          FixedArea sink(size);
          const std::string outcome = writeTo(image, sink, mask, plain);
          if (!plain) fast = outcome;
          return outcome;
        })) << "value "
            << value << ", an area of " << size << " for " << length << ", exceptions " << stateName(mask);
        if (size >= length) {
          EXPECT_EQ(colorraster_ppm::pathTaken(Path::WriteInPlace), inPlace + 1) << "value " << value << ", " << size;
          EXPECT_EQ(fast, "escapes: nothing\nstate: good\ntext: " + whole.str()) << "value " << value << ", " << size;
        }
      }
    }
  }
}

// An image of three-digit values over several blocks, to a file stream:
// each block is filled to the formatter's overrun past the text, which
// AddressSanitizer watches.
TEST(FastWriter, ThreeDigitValuesOverSeveralBlocksToAFile) {
  std::mt19937 rng(61);
  std::uniform_int_distribution<int> channel(100, 255);
  ColorRaster image(600, 400);
  for (RGBColor& pixel : image) {
    pixel.set(static_cast<RGBColor::uchar>(channel(rng)), static_cast<RGBColor::uchar>(channel(rng)),
              static_cast<RGBColor::uchar>(channel(rng)));
  }
  std::ostringstream inserted;
  inserted.imbue(classicCopy());
  image.write(inserted);
  const testsupport::TempDir dir("colorraster_blocks");
  ASSERT_TRUE(dir.ok());
  {
    std::ofstream out(dir.file("image.ppm"), std::ios::binary);
    image.write(out);
    EXPECT_TRUE(out.good());
  }
  EXPECT_TRUE(testsupport::sameText(testsupport::readFile(dir.file("image.ppm")), inserted.str()));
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
        })) << "chunk "
            << chunk << ", capacity " << capacity << (unitbuf ? ", unitbuf" : "");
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
        ASSERT_TRUE(pathsAgree([&](bool plain) {
          return writeThrough(image, chunk, limit, AtLimit::Ends, mask, plain);
        })) << "chunk "
            << chunk << ", limit " << limit << " of " << length << ", exceptions " << stateName(mask);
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
            })) << length
                << " bytes, " << perCall << " per call, limit " << limit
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
      })) << "unitbuf, sync fails from "
          << at << ", exceptions " << stateName(mask);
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
          return "escapes: " + escaped + "\nstate: " + stateName(os.rdstate()) + "\ntie: " + stateName(tie.rdstate()) +
                 " after " + std::to_string(tieSink.syncs) + " flushes\ntext: " + out.text();
        })) << "tie armed at "
            << at << ", tie exceptions " << stateName(mask)
            << (mode == TieSink::Mode::Throws ? ", sync throws" : ", sync fails");
      }
    }
  }
}

#if defined(__linux__)  // the thread's state, from /proc
// The stream lives outside the writing thread, so that its state can be
// looked at after the thread is gone.
struct CancelledWrite {
  CancelledWrite(std::unique_ptr<std::streambuf> sink, bool plain, std::ios_base::iostate mask,
                 const ColorRaster& picture)
      : buffer(std::move(sink)), os(buffer.get()), image(picture) {
    if (plain) os.imbue(classicCopy());
    os.exceptions(mask);
  }
  std::unique_ptr<std::streambuf> buffer;
  std::ostream os;
  const ColorRaster& image;
  std::atomic<pid_t> tid{0};
};

void* writeToPipe(void* arg) {
  auto* job = static_cast<CancelledWrite*>(arg);
  job->tid = static_cast<pid_t>(syscall(SYS_gettid));
  try {
    job->image.write(job->os);  // waits in write(2) on a pipe that nobody reads
  } catch (const std::ios_base::failure&) {
  }
  return nullptr;
}

// The unwinding of a cancelled writer passes through the writer, with and
// without badbit among the stream's exceptions, and leaves badbit as
// insertion does.
TEST(FastWriter, ThreadCancelledWhileWaitingEndsCleanly) {
#if defined(_LIBCPP_VERSION)
  GTEST_SKIP() << "thread cancellation under libc++ and glibc";
#endif
#if COLORRASTER_ADDRESS_SANITIZER
  // glibc unwinds the cancelled thread without telling AddressSanitizer,
  // which then takes its own frames in the unwound stack for overflows.
  GTEST_SKIP() << "thread cancellation under AddressSanitizer";
#endif
  std::mt19937 rng(89);
  const ColorRaster image = randomImage(rng, 200, 200);  // more than a pipe holds
  // The file buffer passes what it holds on when it goes, after the reader.
  struct IgnoreSigpipe {
    IgnoreSigpipe() : before(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoreSigpipe() { std::signal(SIGPIPE, before); }
    void (*before)(int);
  } ignore;
  for (const char* sink : {"put area", "no put area", "file buffer"}) {
    for (const std::ios_base::iostate mask : {std::ios_base::goodbit, std::ios_base::badbit}) {
      std::string fast;
      EXPECT_TRUE(pathsAgree([&](bool plain) {
        int fds[2];
        if (pipe(fds) != 0) return std::string("no pipe");
        std::unique_ptr<std::streambuf> buffer;
        if (std::strcmp(sink, "file buffer") != 0) {
          buffer.reset(new testsupport::PipeOutput(fds[1], std::strcmp(sink, "put area") == 0));
        } else {
          auto* file = new std::filebuf;
          buffer.reset(file);
          if (file->open("/dev/fd/" + std::to_string(fds[1]), std::ios_base::out) == nullptr) {
            return std::string("cannot open the pipe as a file");
          }
        }
        CancelledWrite job(std::move(buffer), plain, mask, image);
        pthread_t thread;
        if (pthread_create(&thread, nullptr, writeToPipe, &job) != 0) return std::string("no thread");
        while (job.tid == 0) std::this_thread::yield();
        testsupport::untilAsleep(testsupport::threadStat(job.tid), [&] { return testsupport::unreadOn(fds[0]) > 0; });
        pthread_cancel(thread);
        void* result = nullptr;
        pthread_join(thread, &result);
        close(fds[0]);
        close(fds[1]);
        const std::string outcome = std::string(result == PTHREAD_CANCELED ? "cancelled" : "not cancelled") + ", " +
                                    stateName(job.os.rdstate());
        if (!plain) fast = outcome;
        return outcome;
      })) << sink
          << ", exceptions " << stateName(mask);
      EXPECT_EQ(fast, "cancelled, bad ") << sink << ", exceptions " << stateName(mask);
    }
  }
}
#endif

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

#if defined(__GLIBC__) && (defined(__GLIBCXX__) || defined(_LIBCPP_VERSION)) && \
    (defined(__GXX_RTTI) || defined(__cpp_rtti))
// std::cout, std::clog and std::cerr over a fully buffered FILE take the
// writer's path through the FILE (pieces that fit its buffer), on libstdc++
// synced with stdio and on libc++: without it the text would be the same,
// only slower. std::cerr, unit-buffered and tied to std::cout, is freed of
// both first, as a user who writes images to it does.
TEST(PathSelection, StandardStreamsWriteThroughTheirFile) {
  using colorraster_ppm::Path;
  std::mt19937 rng(62);
  const ColorRaster image = randomImage(rng, 40, 30);
  std::ostringstream whole;
  image.write(whole);
  const struct {
    const char* name;
    std::ostream* os;
    std::FILE* file;
    int fd;
  } streams[] = {
      {"std::cout", &std::cout, stdout, 1}, {"std::clog", &std::clog, stderr, 2}, {"std::cerr", &std::cerr, stderr, 2}};
  for (const auto& stream : streams) {
    const std::string outcome = testsupport::inAChild([&] {
      const testsupport::TempDir dir("colorraster_paths");
      const int fd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, stream.fd) < 0) return std::string("no file");
      close(fd);
      std::setvbuf(stream.file, nullptr, _IOFBF, BUFSIZ);
      stream.os->unsetf(std::ios_base::unitbuf);
      stream.os->tie(nullptr);
      const unsigned long before = colorraster_ppm::pathTaken(Path::WriteToStdio);
      image.write(*stream.os);
      stream.os->flush();
      const bool through = colorraster_ppm::pathTaken(Path::WriteToStdio) > before;
      const bool same = testsupport::readFile(dir.file("out")) == whole.str();
      return std::string(through ? "through the FILE" : "another path") + ", " + (same ? "the text" : "another text");
    });
    EXPECT_EQ(outcome, "through the FILE, the text") << stream.name;
  }
}
#endif

}  // namespace
