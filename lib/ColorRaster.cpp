// SPDX-License-Identifier: MIT
// ColorRaster: storage, resizing, and the steps of the P3 reader and writer.
// Their fast paths live in ppm/ (docs/HACKING.md).
#include "ColorRaster.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <istream>
#include <new>
#include <ostream>
#include <utility>

#include "ppm/BlockWriter.h"
#include "ppm/Levels.h"
#include "ppm/Paths.h"
#include "ppm/Reader.h"
#include "ppm/StreamRules.h"

namespace {

const char* const kNoMemory = "Not enough memory available to store image";

// Null when the allocation fails. The nothrow form covers both ways an
// allocator reports failure: a replaced nothrow operator returns null, and the
// standard one turns a std::bad_alloc from the throwing operator into null.
template <class T>
T* tryAllocateArray(std::uint32_t count) noexcept {
  return new (std::nothrow) T[count];
}

// Longest run of comment text taken in one step, the '#' included.
constexpr std::streamsize kCommentChunk = 10000;
constexpr std::uint32_t kMaxChannel = 255;

}  // namespace

std::istream& eatWsAndComments(std::istream& s) {
  for (;;) {
    s >> std::ws;
    if (s.peek() != '#') return s;
    s.ignore(kCommentChunk, '\n');
  }
}

ColorRaster::ColorRaster()
    : _width(0), _height(0), _size(0), _pixels(nullptr), _pixelsEnd(nullptr), _rowStart(nullptr) {}

// The other constructors delegate to the default one: the object is then
// complete before they resize or read, so when those throw, the destructor
// runs and releases whatever was allocated.
ColorRaster::ColorRaster(std::uint32_t width, std::uint32_t height) : ColorRaster() { resize(width, height); }

ColorRaster::ColorRaster(std::istream& is) : ColorRaster() { read(is); }

ColorRaster::ColorRaster(const ColorRaster& image) : ColorRaster() { *this = image; }

ColorRaster::ColorRaster(ColorRaster&& image) noexcept
    : _width(image._width),
      _height(image._height),
      _size(image._size),
      _pixels(image._pixels),
      _pixelsEnd(image._pixelsEnd),
      _rowStart(image._rowStart) {
  image._width = image._height = image._size = 0;
  image._pixels = image._pixelsEnd = nullptr;
  image._rowStart = nullptr;
}

ColorRaster::~ColorRaster() { release(); }

ColorRaster& ColorRaster::operator=(const ColorRaster& image) {
  if (this == &image) return *this;
  resize(image._width, image._height);
  std::copy(image._pixels, image._pixelsEnd, _pixels);
  return *this;
}

ColorRaster& ColorRaster::operator=(ColorRaster&& image) noexcept {
  std::swap(_width, image._width);
  std::swap(_height, image._height);
  std::swap(_size, image._size);
  std::swap(_pixels, image._pixels);
  std::swap(_pixelsEnd, image._pixelsEnd);
  std::swap(_rowStart, image._rowStart);
  return *this;
}

void ColorRaster::release() noexcept {
  delete[] _pixels;
  delete[] _rowStart;
  _width = _height = _size = 0;
  _pixels = _pixelsEnd = nullptr;
  _rowStart = nullptr;
}

void ColorRaster::resize(std::uint32_t width, std::uint32_t height) {
  if (width > MAX_DIMENSION || height > MAX_DIMENSION) throw MyError("Desired dimensions are too large");
  if (width == 0 || height == 0) width = height = 0;
  if (width == _width && height == _height) return;

  // At most 16384 * 16384, which fits in 32 bits.
  const std::uint32_t newSize = width * height;
  _width = width;

  // After a failed allocation the image is emptied completely, so that no
  // counter or pointer refers to storage it no longer holds.
  if (newSize != _size) {
    delete[] _pixels;
    _pixels = _pixelsEnd = nullptr;
    _size = 0;
    if (newSize != 0) {
      _pixels = tryAllocateArray<RGBColor>(newSize);
      if (_pixels == nullptr) {
        release();
        throw MyError(kNoMemory);
      }
    }
    _pixelsEnd = _pixels + newSize;
    _size = newSize;
  }

  if (height != _height) {
    delete[] _rowStart;
    _rowStart = nullptr;
    _height = 0;
    if (height != 0) {
      _rowStart = tryAllocateArray<RGBColor*>(height);
      if (_rowStart == nullptr) {
        release();
        throw MyError(kNoMemory);
      }
    }
    _height = height;
  }

  RGBColor* row = _pixels;
  for (std::uint32_t y = 0; y < _height; ++y, row += _width) _rowStart[y] = row;
}

void ColorRaster::read(std::istream& is) {
  colorraster_ppm::TripleReader triples(is, colorraster_ppm::activeLevel());
  std::string header;
  is >> std::setw(3) >> header;
  if (!is.good()) throw ReadError("Error while reading P3");
  if (header != "P3") throw ReadError("Unknown header " + header + ", expected P3");

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t maxVal = 0;
  is >> eatWsAndComments >> width;
  if (!is.good()) throw ReadError("error while reading image width");
  is >> eatWsAndComments >> height;
  if (!is.good()) throw ReadError("error while reading image height\n");
  is >> eatWsAndComments >> maxVal;
  if (!is.good() || maxVal > static_cast<std::int32_t>(kMaxChannel)) {
    throw ReadError("only maxVal<=255 supported");
  }

  // A negative dimension turns into one far above the limit, which resize()
  // rejects.
  resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));

  RGBColor* pixel = _pixels;
  while (pixel != _pixelsEnd) {
    if (!is.good()) throw ReadError("error while reading image pixels");
    pixel = triples.scan(pixel, _pixelsEnd);
    if (pixel == _pixelsEnd) break;
    std::uint32_t r = 0;
    std::uint32_t g = 0;
    std::uint32_t b = 0;
    triples.extract(r, g, b);
    // An overflowing value fails the extraction and stores the largest
    // unsigned value, so it is reported as too large rather than unreadable.
    if (r > kMaxChannel || g > kMaxChannel || b > kMaxChannel) {
      throw ReadError("color channel value to large");
    }
    // Failure flags only: a last value that ends the input sets end of file
    // and is still a good value.
    if (is.fail()) throw ReadError("error while reading image pixels");
    pixel->set(static_cast<RGBColor::uchar>(r), static_cast<RGBColor::uchar>(g), static_cast<RGBColor::uchar>(b));
    ++pixel;
  }

  is >> eatWsAndComments;
}

void ColorRaster::write(std::ostream& os) { static_cast<const ColorRaster&>(*this).write(os); }

void ColorRaster::write(std::ostream& os) const {
  const colorraster_ppm::FormatKernel format = colorraster_ppm::activeLevel().format;
  os << "P3\n"
     << _width << " " << _height << "\n"
     << "255\n";
  if (colorraster_ppm::insertsPlainDecimal(os) &&
      colorraster_ppm::writeDecimalChannels(os, _pixels, _pixelsEnd, format)) {
    return;
  }
  colorraster_ppm::countPath(colorraster_ppm::Path::WriteByInsertion);
  for (const RGBColor* pixel = _pixels; pixel != _pixelsEnd; ++pixel) {
    os << static_cast<unsigned>(pixel->red()) << "\n"
       << static_cast<unsigned>(pixel->green()) << "\n"
       << static_cast<unsigned>(pixel->blue()) << "\n";
  }
}
