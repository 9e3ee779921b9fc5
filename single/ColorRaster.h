// SPDX-License-Identifier: MIT
// ColorRaster 1.1.0, the library in two files: ColorRaster.h and
// ColorRaster.cpp. Generated from lib/ by cmake -P cmake/Amalgamate.cmake;
// edit lib/ and run it again, not this file.
// ---- lib/RGBColor.h

// SPDX-License-Identifier: MIT
// RGBColor: a 24-bit colour value, three 8-bit channels stored as exactly three
// bytes (red, green, blue), so that an array of colours is a packed RGB buffer.
#ifndef COLORRASTER_RGBCOLOR_H
#define COLORRASTER_RGBCOLOR_H

#include <cstdint>

// ---- lib/ColorRasterExport.h
// SPDX-License-Identifier: MIT
// COLORRASTER_API marks what a shared ColorRaster library exports. The build
// defines COLORRASTER_SHARED for a shared library, for itself and for its
// users (the CMake package and the pkg-config file carry it), and
// COLORRASTER_BUILDING while it compiles the library; a static library needs
// neither, so that the sources also compile by hand.
#ifndef COLORRASTER_COLORRASTEREXPORT_H
#define COLORRASTER_COLORRASTEREXPORT_H

#if defined(COLORRASTER_SHARED)
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(COLORRASTER_BUILDING)
#define COLORRASTER_API __declspec(dllexport)
#else
#define COLORRASTER_API __declspec(dllimport)
#endif
#else
#define COLORRASTER_API __attribute__((visibility("default")))
#endif
#else
#define COLORRASTER_API
#endif

// The standard library the headers are compiled with, as a symbol that only
// a library built with the same one defines: the library's classes hold
// that library's strings and streams, so a program built with another fails
// to link, with an undefined reference that names the library it needs
// (colorraster_library_built_with_libcxx, say).
#include <cstddef>
#if defined(_LIBCPP_VERSION)
#define COLORRASTER_STDLIB colorraster_library_built_with_libcxx
#elif defined(__GLIBCXX__)
#define COLORRASTER_STDLIB colorraster_library_built_with_libstdcxx
#elif defined(_MSVC_STL_VERSION)
#define COLORRASTER_STDLIB colorraster_library_built_with_msvc_stl
#else
#define COLORRASTER_STDLIB colorraster_library_built_with_another_standard_library
#endif
extern "C" {
COLORRASTER_API extern const char COLORRASTER_STDLIB;
}
#if defined(__GNUC__) || defined(__clang__)
// Kept in every object that includes the headers, so that the reference
// reaches the linker.
__attribute__((used, unused)) static const char* const colorraster_stdlib_check = &COLORRASTER_STDLIB;
#endif

#endif


class COLORRASTER_API RGBColor {
 public:
  using uchar = std::uint8_t;

  static const RGBColor White;
  static const RGBColor Red;
  static const RGBColor Green;
  static const RGBColor Blue;
  static const RGBColor Black;
  static const RGBColor Yellow;
  static const RGBColor Magenta;
  static const RGBColor Cyan;

  // Black.
  RGBColor();
  RGBColor(uchar red, uchar green, uchar blue);
  // A grey level: all three channels set to `grey`.
  explicit RGBColor(uchar grey);

  uchar red() const;
  uchar green() const;
  uchar blue() const;
  void set(uchar red, uchar green, uchar blue);

  // Writes "(rrr, ggg, bbb)" to standard output: each channel right-aligned in
  // a field of width 3, in the number base and fill character std::cout has.
  void print() const;

  bool operator==(const RGBColor& other) const;
  bool operator!=(const RGBColor& other) const;

  // Channel arithmetic saturates: each channel is clamped to 0..255 instead of
  // wrapping, so White += Red stays White and Black -= Red stays Black.
  RGBColor& operator+=(const RGBColor& other);
  RGBColor& operator+=(uchar value);
  RGBColor& operator-=(const RGBColor& other);
  RGBColor& operator-=(uchar value);
  // Multiplies each channel by `factor`, rounds to nearest (halves away from
  // zero) and clamps to 0..255; a negative or NaN factor gives 0.
  RGBColor& operator*=(float factor);

 protected:
  uchar rc;
  uchar gc;
  uchar bc;

 private:
  // Lets the constants be constant-initialised, so that they hold their
  // values before any dynamic initialisation runs, in every translation unit.
  struct Constant {};
  constexpr RGBColor(uchar red, uchar green, uchar blue, Constant) : rc(red), gc(green), bc(blue) {}
};

// ---- lib/RGBColor.inl
// SPDX-License-Identifier: MIT
// Inline definitions of RGBColor; included by RGBColor.h only.

namespace colorraster_detail {

inline RGBColor::uchar saturate(int value) {
  return static_cast<RGBColor::uchar>(value < 0 ? 0 : value > 255 ? 255 : value);
}

inline RGBColor::uchar scale(RGBColor::uchar channel, float factor) {
  // The product of an 8-bit value and a float is exact in a double, and so is
  // that product plus 0.5 below 256: truncating it rounds halves up, with no
  // second rounding.
  const double product = channel * static_cast<double>(factor);
  if (!(product >= 0.5)) return 0;  // also catches NaN
  if (product >= 254.5) return 255;
  return static_cast<RGBColor::uchar>(product + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

}  // namespace colorraster_detail

inline RGBColor::uchar RGBColor::red() const { return rc; }
inline RGBColor::uchar RGBColor::green() const { return gc; }
inline RGBColor::uchar RGBColor::blue() const { return bc; }

inline void RGBColor::set(uchar red, uchar green, uchar blue) {
  rc = red;
  gc = green;
  bc = blue;
}

inline bool RGBColor::operator==(const RGBColor& other) const {
  return rc == other.rc && gc == other.gc && bc == other.bc;
}

inline bool RGBColor::operator!=(const RGBColor& other) const { return !(*this == other); }

inline RGBColor& RGBColor::operator+=(const RGBColor& other) {
  rc = colorraster_detail::saturate(rc + other.rc);
  gc = colorraster_detail::saturate(gc + other.gc);
  bc = colorraster_detail::saturate(bc + other.bc);
  return *this;
}

inline RGBColor& RGBColor::operator+=(uchar value) { return *this += RGBColor(value, value, value); }

inline RGBColor& RGBColor::operator-=(const RGBColor& other) {
  rc = colorraster_detail::saturate(rc - other.rc);
  gc = colorraster_detail::saturate(gc - other.gc);
  bc = colorraster_detail::saturate(bc - other.bc);
  return *this;
}

inline RGBColor& RGBColor::operator-=(uchar value) { return *this -= RGBColor(value, value, value); }

inline RGBColor& RGBColor::operator*=(float factor) {
  rc = colorraster_detail::scale(rc, factor);
  gc = colorraster_detail::scale(gc, factor);
  bc = colorraster_detail::scale(bc, factor);
  return *this;
}

#endif
// ---- lib/MyError.h

// SPDX-License-Identifier: MIT
// MyError: the one exception family of the library. Every failure the library
// detects is thrown as a MyError (or a class derived from it) carrying a message.
#ifndef COLORRASTER_MYERROR_H
#define COLORRASTER_MYERROR_H

#include <string>
#include <utility>

// ColorRasterExport.h: above

// Exported with the library, so that a MyError thrown inside a shared
// library is the one its users catch.
class COLORRASTER_API MyError {
 public:
  explicit MyError(std::string message) : _message(std::move(message)) {}

  const std::string& msg() const { return _message; }

 private:
  std::string _message;
};

#endif
// ---- lib/ColorRaster.h

// SPDX-License-Identifier: MIT
// ColorRaster: a width x height image of RGBColor pixels held in one contiguous
// array, row 0 first, with a table of row starts for (x, y) access, and its
// reading and writing as plain-text PPM ("P3").
#ifndef COLORRASTER_COLORRASTER_H
#define COLORRASTER_COLORRASTER_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// ColorRasterExport.h: above

// MyError.h: above

// RGBColor.h: above


// Skips whitespace and '#' comments (from the '#' through the end of its line)
// in `s`; used as a manipulator: `is >> eatWsAndComments`. A comment is
// consumed at most 10000 characters at a time; the rest of a longer one is
// left in the stream.
COLORRASTER_API std::istream& eatWsAndComments(std::istream& s);

class COLORRASTER_API ColorRaster {
 public:
  // Thrown by read() for input that is not a plain PPM image it accepts.
  class ReadError : public MyError {
   public:
    explicit ReadError(const std::string& message) : MyError(message) {}
  };

  // Reserved for write failures; nothing throws it at present.
  class WriteError : public MyError {
   public:
    explicit WriteError(const std::string& message) : MyError(message) {}
  };

  // The empty image: 0 x 0, no storage.
  ColorRaster();
  // A width x height image, all black; throws what resize() throws.
  ColorRaster(std::uint32_t width, std::uint32_t height);
  // Reads the image from `is`; throws what read() throws.
  explicit ColorRaster(std::istream& is);
  // Deep copies: the new image has its own pixel array.
  ColorRaster(const ColorRaster& image);
  ColorRaster& operator=(const ColorRaster& image);
  // Moves take the storage over and leave `image` empty (construction) or with
  // the target's former contents (assignment); they never allocate.
  ColorRaster(ColorRaster&& image) noexcept;
  ColorRaster& operator=(ColorRaster&& image) noexcept;
  ~ColorRaster();

  // Changes the dimensions. Either dimension above 16384 throws MyError
  // "Desired dimensions are too large" and changes nothing; a zero dimension
  // gives the empty image. The same dimensions keep every pixel; the same
  // pixel count keeps the pixel array, which is then read under the new width;
  // any other count gives a new, all-black pixel array. If storage cannot be
  // allocated, throws MyError "Not enough memory available to store image"
  // and leaves the image empty.
  void resize(std::uint32_t width, std::uint32_t height);

  // Replaces dimensions and pixels with a P3 image read from `is`. Numbers are
  // read with the stream's own settings. On success the stream stands after
  // the whitespace and comments that follow the pixels. Throws ReadError for
  // malformed input and the MyError of resize() for oversized dimensions.
  void read(std::istream& is);
  // Writes the image to `os` as P3 text: "P3", "width height", "255", then
  // one channel value per line, as insertion does: a failing stream ends with
  // the state bits insertion leaves (docs/api.md). Writing changes nothing in
  // the image; both overloads do the same.
  void write(std::ostream& os) const;
  void write(std::ostream& os);

  // No access operation checks its arguments: keep x < width(), y < height()
  // and n < size().
  RGBColor& operator()(std::uint32_t x, std::uint32_t y);
  const RGBColor& operator()(std::uint32_t x, std::uint32_t y) const;
  RGBColor& operator[](std::size_t n);
  const RGBColor& operator[](std::size_t n) const;

  std::uint32_t width() const;
  std::uint32_t height() const;
  std::size_t size() const;

  RGBColor* begin();
  const RGBColor* begin() const;
  RGBColor* end();
  const RGBColor* end() const;

 private:
  static constexpr std::uint32_t MAX_DIMENSION = 16384;

  // Releases both arrays and returns to the empty state.
  void release() noexcept;

  std::uint32_t _width;
  std::uint32_t _height;
  std::uint32_t _size;
  RGBColor* _pixels;
  RGBColor* _pixelsEnd;
  RGBColor** _rowStart;
};

// ---- lib/ColorRaster.inl
// SPDX-License-Identifier: MIT
// Inline definitions of ColorRaster's accessors; included by ColorRaster.h only.

inline RGBColor& ColorRaster::operator()(std::uint32_t x, std::uint32_t y) { return _rowStart[y][x]; }

inline const RGBColor& ColorRaster::operator()(std::uint32_t x, std::uint32_t y) const { return _rowStart[y][x]; }

inline RGBColor& ColorRaster::operator[](std::size_t n) { return _pixels[n]; }

inline const RGBColor& ColorRaster::operator[](std::size_t n) const { return _pixels[n]; }

inline std::uint32_t ColorRaster::width() const { return _width; }

inline std::uint32_t ColorRaster::height() const { return _height; }

inline std::size_t ColorRaster::size() const { return _size; }

inline RGBColor* ColorRaster::begin() { return _pixels; }

inline const RGBColor* ColorRaster::begin() const { return _pixels; }

inline RGBColor* ColorRaster::end() { return _pixelsEnd; }

inline const RGBColor* ColorRaster::end() const { return _pixelsEnd; }

#endif
// ---- ColorRasterVersion.h (from cmake/ColorRasterVersion.h.in)
// SPDX-License-Identifier: MIT
// The version of the ColorRaster library these headers belong to, generated
// by the build. COLORRASTER_VERSION is MAJOR * 10000 + MINOR * 100 + PATCH,
// for comparisons in the preprocessor.
#ifndef COLORRASTER_COLORRASTERVERSION_H
#define COLORRASTER_COLORRASTERVERSION_H

#define COLORRASTER_VERSION_MAJOR 1
#define COLORRASTER_VERSION_MINOR 1
#define COLORRASTER_VERSION_PATCH 0
#define COLORRASTER_VERSION \
  (COLORRASTER_VERSION_MAJOR * 10000 + COLORRASTER_VERSION_MINOR * 100 + COLORRASTER_VERSION_PATCH)
#define COLORRASTER_VERSION_STRING "1.1.0"

#endif
