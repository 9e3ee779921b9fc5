// SPDX-License-Identifier: MIT
// Helpers shared by the test suites.
#ifndef COLORRASTER_TESTS_SUPPORT_H
#define COLORRASTER_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <locale>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ColorRaster.h"
#include "common.h"
#include "streams.h"

// Test output shows colours as (r, g, b).
inline void PrintTo(const RGBColor& c, std::ostream* os) {
  *os << "(" << int{c.red()} << ", " << int{c.green()} << ", " << int{c.blue()} << ")";
}

// Facets of the tests' own (a ctype, a numpunct) are looked up by their type,
// which the standard library cannot do without RTTI.
#if defined(__GXX_RTTI) || defined(_CPPRTTI)
#define COLORRASTER_SKIP_WITHOUT_RTTI() static_cast<void>(0)
#else
#define COLORRASTER_SKIP_WITHOUT_RTTI() GTEST_SKIP() << "facets of the tests' own need RTTI"
#endif

namespace testsupport {

// A numpunct that groups every digit, with '.' between the groups.
struct GroupsOfOne : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\1"; }
};

// A colour that differs for every index below 2^24.
inline RGBColor colorFor(std::size_t i) {
  return RGBColor(static_cast<RGBColor::uchar>(i), static_cast<RGBColor::uchar>(i >> 8),
                  static_cast<RGBColor::uchar>((i >> 16) ^ 0x5a));
}

inline void fillDistinct(ColorRaster& image, std::size_t salt = 0) {
  std::size_t i = salt;
  for (RGBColor* p = image.begin(); p != image.end(); ++p) *p = colorFor(i++);
}

inline std::vector<RGBColor> pixelsOf(const ColorRaster& image) { return {image.begin(), image.end()}; }

// Every view of the storage agrees: counters, end pointer, and every (x, y)
// is the pixel at y * width + x.
inline ::testing::AssertionResult isConsistent(const ColorRaster& image) {
  if (image.size() != std::size_t{image.width()} * image.height()) {
    return ::testing::AssertionFailure() << "size " << image.size() << " for " << image.width() << " x "
                                         << image.height();
  }
  if (image.end() - image.begin() != static_cast<std::ptrdiff_t>(image.size())) {
    return ::testing::AssertionFailure() << "end is " << image.end() - image.begin() << " pixels after begin";
  }
  if ((image.width() == 0) != (image.height() == 0)) {
    return ::testing::AssertionFailure() << "one dimension zero: " << image.width() << " x " << image.height();
  }
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      if (&image(x, y) != &image[std::size_t{y} * image.width() + x]) {
        return ::testing::AssertionFailure() << "row table wrong at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh directory of its own under the test temporary directory, removed
// with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& stem) {
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::string candidate = ::testing::TempDir() + stem + "." + std::to_string(rng() % 1000000000);
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline ::testing::AssertionResult sameImage(const ColorRaster& a, const ColorRaster& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.width() << " x " << a.height() << " vs " << b.width() << " x "
                                         << b.height();
  }
  if (pixelsOf(a) != pixelsOf(b)) return ::testing::AssertionFailure() << "pixels differ";
  return ::testing::AssertionSuccess();
}

// Texts of images compared without GoogleTest's line diff, which takes time
// and memory quadratic in the number of lines: the first difference, with
// a little of each text around it.
inline ::testing::AssertionResult sameText(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin()).first -
      a.begin());
  const std::size_t from = at < 16 ? 0 : at - 16;
  return ::testing::AssertionFailure() << "lengths " << a.size() << " and " << b.size() << ", first difference at byte "
                                       << at << ": \"" << a.substr(from, 32) << "\" against \"" << b.substr(from, 32)
                                       << "\"";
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

// Runs a case on the fast path (`run(false)`) and on the plain one
// (`run(true)`, a stream whose locale is an unnamed copy of the classic one)
// and reports the first difference of the outcomes they describe.
template <class Run>
::testing::AssertionResult pathsAgree(Run run) {
  const std::string fast = run(false);
  const std::string plain = run(true);
  ::testing::AssertionResult same = sameText(fast, plain);
  if (!same) same << " (fast path against plain)";
  return same;
}

enum class ErrorKind { Read, PlainMyError };

// Runs `action` and checks that it throws exactly a ReadError, or exactly a
// MyError that is not a ReadError, with `message`.
template <class Action>
::testing::AssertionResult throwsError(Action action, ErrorKind kind, const std::string& message) {
  const char* const wanted = kind == ErrorKind::Read ? "ReadError" : "MyError";
  try {
    action();
  } catch (const ColorRaster::ReadError& e) {
    if (kind != ErrorKind::Read || e.msg() != message) {
      return ::testing::AssertionFailure()
             << "threw ReadError \"" << e.msg() << "\", want " << wanted << " \"" << message << "\"";
    }
    return ::testing::AssertionSuccess();
  } catch (const MyError& e) {
    if (kind != ErrorKind::PlainMyError || e.msg() != message) {
      return ::testing::AssertionFailure()
             << "threw MyError \"" << e.msg() << "\", want " << wanted << " \"" << message << "\"";
    }
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "threw nothing, want " << wanted << " \"" << message << "\"";
}

}  // namespace testsupport

#endif
