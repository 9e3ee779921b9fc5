#include "ColorRaster.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <istream>
#include <locale>
#include <new>
#include <ostream>
#include <utility>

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

// The pixel loops have a fast path for streams whose numbers are plain
// decimal in the classic locale: there, every value is formatted or parsed
// directly, instead of through a sentry and the locale's facets per number.
// Any other stream takes the plain path, which is standard insertion and
// extraction.
bool usesClassicLocale(const std::ios_base& s) { return s.getloc() == std::locale::classic(); }

bool insertsPlainDecimal(const std::ostream& os) {
  const std::ios_base::fmtflags base = os.flags() & std::ios_base::basefield;
  return (base == std::ios_base::dec || base == std::ios_base::fmtflags{}) && !(os.flags() & std::ios_base::showpos) &&
         usesClassicLocale(os);
}

bool extractsPlainDecimal(const std::istream& is) {
  // With stream exceptions enabled, the plain path alone decides what is thrown.
  return (is.flags() & std::ios_base::basefield) == std::ios_base::dec && (is.flags() & std::ios_base::skipws) &&
         is.exceptions() == std::ios_base::goodbit && usesClassicLocale(is);
}

bool isClassicSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What `is >> value` does for an unsigned 32-bit value on a stream that
// extractsPlainDecimal() accepts: skip whitespace, an optional sign, decimal
// digits; no digits gives 0 and failure, overflow the largest value and
// failure, a minus sign the value negated modulo 2^32.
void extractDecimal(std::istream& is, std::streambuf& buffer, std::uint32_t& value) {
  if (!is.good()) {
    is.setstate(std::ios_base::failbit);
    return;
  }
  using Traits = std::char_traits<char>;
  const Traits::int_type end = Traits::eof();
  std::ios_base::iostate state = std::ios_base::goodbit;
  try {
    Traits::int_type c = buffer.sgetc();
    while (c != end && isClassicSpace(c)) c = buffer.snextc();
    if (c == end) {
      is.setstate(std::ios_base::eofbit | std::ios_base::failbit);
      return;
    }
    const bool negative = c == '-';
    if (negative || c == '+') c = buffer.snextc();
    bool digits = false;
    bool overflow = false;
    std::uint32_t result = 0;
    for (; c != end && c >= '0' && c <= '9'; c = buffer.snextc()) {
      digits = true;
      const auto digit = static_cast<std::uint32_t>(c - '0');
      if (result > UINT32_MAX / 10 || result * 10 > UINT32_MAX - digit) {
        overflow = true;
      } else {
        result = result * 10 + digit;
      }
    }
    if (!digits) {
      value = 0;
      state = std::ios_base::failbit;
    } else if (overflow) {
      value = UINT32_MAX;
      state = std::ios_base::failbit;
    } else {
      value = negative ? 0u - result : result;
    }
    if (c == end) state |= std::ios_base::eofbit;
  } catch (...) {
    state |= std::ios_base::badbit;  // as extraction does when the buffer throws
  }
  if (state != std::ios_base::goodbit) is.setstate(state);
}

// "0\n" to "255\n", for the writer's fast path.
struct ChannelText {
  char text[4];
  std::size_t length;
};

struct ChannelTable {
  ChannelText entries[256];
};

constexpr ChannelTable makeChannelTable() {
  ChannelTable table{};
  for (unsigned v = 0; v < 256; ++v) {
    ChannelText& entry = table.entries[v];
    std::size_t n = 0;
    if (v >= 100) entry.text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) entry.text[n++] = static_cast<char>('0' + v / 10 % 10);
    entry.text[n++] = static_cast<char>('0' + v % 10);
    entry.text[n++] = '\n';
    entry.length = n;
  }
  return table;
}

constexpr ChannelTable kChannelTable = makeChannelTable();

void writeDecimalChannels(std::ostream& os, const RGBColor* begin, const RGBColor* end) {
  char buffer[4096];
  std::size_t used = 0;
  const auto append = [&](RGBColor::uchar v) {
    const ChannelText& entry = kChannelTable.entries[v];
    std::memcpy(buffer + used, entry.text, 4);  // always 4 bytes; the next append overwrites the excess
    used += entry.length;
  };
  for (const RGBColor* pixel = begin; pixel != end; ++pixel) {
    append(pixel->red());
    append(pixel->green());
    append(pixel->blue());
    if (used > sizeof buffer - 12) {
      os.write(buffer, static_cast<std::streamsize>(used));
      used = 0;
    }
  }
  if (used != 0) os.write(buffer, static_cast<std::streamsize>(used));
}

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

  const bool fast = extractsPlainDecimal(is);
  std::streambuf* const buffer = is.rdbuf();
  // Extraction flushes the tied stream first; once is enough for the loop.
  if (fast && is.tie() != nullptr) is.tie()->flush();
  for (RGBColor* pixel = _pixels; pixel != _pixelsEnd; ++pixel) {
    if (!is.good()) throw ReadError("error while reading image pixels");
    std::uint32_t r = 0;
    std::uint32_t g = 0;
    std::uint32_t b = 0;
    if (fast) {
      extractDecimal(is, *buffer, r);
      extractDecimal(is, *buffer, g);
      extractDecimal(is, *buffer, b);
    } else {
      is >> r >> g >> b;
    }
    // An overflowing value fails the extraction and stores the largest
    // unsigned value, so it is reported as too large rather than unreadable.
    if (r > kMaxChannel || g > kMaxChannel || b > kMaxChannel) {
      throw ReadError("color channel value to large");
    }
    // Failure flags only: a last value that ends the input sets end of file
    // and is still a good value.
    if (is.fail()) throw ReadError("error while reading image pixels");
    pixel->set(static_cast<RGBColor::uchar>(r), static_cast<RGBColor::uchar>(g), static_cast<RGBColor::uchar>(b));
  }

  is >> eatWsAndComments;
}

void ColorRaster::write(std::ostream& os) {
  os << "P3\n"
     << _width << " " << _height << "\n"
     << "255\n";
  if (insertsPlainDecimal(os)) {
    writeDecimalChannels(os, _pixels, _pixelsEnd);
    return;
  }
  for (const RGBColor* pixel = _pixels; pixel != _pixelsEnd; ++pixel) {
    os << static_cast<unsigned>(pixel->red()) << "\n"
       << static_cast<unsigned>(pixel->green()) << "\n"
       << static_cast<unsigned>(pixel->blue()) << "\n";
  }
}
