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

#include "ColorRasterExport.h"
#include "MyError.h"
#include "RGBColor.h"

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

#include "ColorRaster.inl"

#endif
