// Helpers shared by the test suites.
#ifndef COLORRASTER_TESTS_SUPPORT_H
#define COLORRASTER_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstddef>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

#include "ColorRaster.h"

// Test output shows colours as (r, g, b).
inline void PrintTo(const RGBColor& c, std::ostream* os) {
  *os << "(" << int{c.red()} << ", " << int{c.green()} << ", " << int{c.blue()} << ")";
}

namespace testsupport {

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

// A locale that formats and parses numbers exactly as the classic one does,
// but is not equal to it.
inline std::locale classicCopy() { return std::locale(std::locale::classic(), new std::numpunct<char>()); }

inline ::testing::AssertionResult sameImage(const ColorRaster& a, const ColorRaster& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.width() << " x " << a.height() << " vs " << b.width() << " x "
                                         << b.height();
  }
  if (pixelsOf(a) != pixelsOf(b)) return ::testing::AssertionFailure() << "pixels differ";
  return ::testing::AssertionSuccess();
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
