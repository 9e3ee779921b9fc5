// SPDX-License-Identifier: MIT
// ColorRaster 1.1.0, the library in two files: ColorRaster.h and
// ColorRaster.cpp. Generated from lib/ by cmake -P cmake/Amalgamate.cmake;
// edit lib/ and run it again, not this file.
#include "ColorRaster.h"
// ---- lib/ColorRaster.cpp

// SPDX-License-Identifier: MIT
// ColorRaster: storage, resizing, and the steps of the P3 reader and writer.
// Their fast paths live in ppm/ (docs/HACKING.md).
// ColorRaster.h: in ColorRaster.h


#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <istream>
#include <new>
#include <ostream>
#include <utility>

// ---- lib/ppm/BlockWriter.h

// SPDX-License-Identifier: MIT
// Internal: the writer's fast path, which formats the channels into large
// blocks and hands them to the stream buffer.
#ifndef COLORRASTER_PPM_BLOCKWRITER_H
#define COLORRASTER_PPM_BLOCKWRITER_H

#include <iosfwd>

// ---- lib/ppm/Kernels.h

// SPDX-License-Identifier: MIT
// Internal: the contracts of the kernels, and the kernels each level has,
// defined in Scan.cpp and Format.cpp and gathered into the table of levels by
// Levels.cpp. Each is compiled for its level's instruction sets: call it
// only where the processor has them (Levels.h).
#ifndef COLORRASTER_PPM_KERNELS_H
#define COLORRASTER_PPM_KERNELS_H

#include <cstddef>

// ---- lib/ppm/LevelTable.h
// SPDX-License-Identifier: MIT
// Internal: the vector levels of the kernels, best first, one row each: the
// level's name and the instruction sets its kernels are compiled for, which
// are also what the processor must have (Levels.cpp asks for each). The
// portable level, plain C++, comes after them everywhere. Adding a level is a
// row here and its kernels in Scan.cpp and Format.cpp (docs/HACKING.md).
#ifndef COLORRASTER_PPM_LEVELTABLE_H
#define COLORRASTER_PPM_LEVELTABLE_H

// x86 levels need the GNU function attributes that compile one function for
// an instruction set the rest of the build does not assume.
#if !defined(COLORRASTER_NO_SIMD) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#define COLORRASTER_LEVEL_avx512 "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
#define COLORRASTER_LEVEL_avx2 "avx2,bmi,bmi2,popcnt"
#define COLORRASTER_LEVEL_sse42 "sse4.2,popcnt"
#define COLORRASTER_LEVEL_sse2 "sse2"
#define COLORRASTER_VECTOR_LEVELS(X) X(avx512) X(avx2) X(sse42) X(sse2)
#define COLORRASTER_HAS_VECTOR_LEVELS 1

#define COLORRASTER_TARGET(level) __attribute__((target(COLORRASTER_LEVEL_##level)))

// Every AArch64 processor has NEON (Advanced SIMD): nothing to ask for.
#elif !defined(COLORRASTER_NO_SIMD) && (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
#include <arm_neon.h>

#define COLORRASTER_LEVEL_neon ""
#define COLORRASTER_VECTOR_LEVELS(X) X(neon)
#define COLORRASTER_HAS_VECTOR_LEVELS 1

#define COLORRASTER_TARGET(level)

#else
#define COLORRASTER_VECTOR_LEVELS(X)
#define COLORRASTER_HAS_VECTOR_LEVELS 0
#endif

#endif

// RGBColor.h: in ColorRaster.h

#define COLORRASTER_DECLARE_KERNELS(level)                                              \
  namespace level_##level {                                                             \
    std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end); \
    char* format(const unsigned char* channels, std::size_t count, char* out);          \
  }

namespace colorraster_ppm {

// The shortest text that holds a whole triple: "0 0 0 " with the whitespace
// after it. A get area with less is not worth scanning.
constexpr std::size_t kShortestTriple = 6;

// Reads whole triples from the `n` bytes at `text` into [pixel, end),
// advancing `pixel` past the pixels it sets, and returns how many bytes it
// took. It takes a triple only where extraction could not do anything else:
// each value 1 to 3 digits and at most 255, the values separated by classic
// whitespace, and a whitespace byte after the third, all within the `n`
// bytes. It stops before anything else (a sign, a fourth digit, a larger
// value, any other byte, the end of the text); the bytes it took end with
// the last digit of its last triple, or with whitespace it skipped before
// the next number. It reads nothing outside the text and writes nothing but
// the pixels it sets.
using ScanKernel = std::size_t (*)(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end);

// Writes "v\n" for each of the `count` channel values at `channels`, as
// insertion of the value and a line break would (decimal, no leading
// zeros), to `out`, and returns the end of that text. Reads nothing past the
// channels; may store up to kFormatOverrun bytes past the text, so `out`
// must have room for 4 * count + kFormatOverrun bytes.
using FormatKernel = char* (*)(const unsigned char* channels, std::size_t count, char* out);

// The most any formatter stores past its text: the shuffle levels store 16
// bytes for four channels' text, which is at least 8 ("0\n" four times).
constexpr std::size_t kFormatOverrun = 8;

COLORRASTER_VECTOR_LEVELS(COLORRASTER_DECLARE_KERNELS)
COLORRASTER_DECLARE_KERNELS(portable)
}  // namespace colorraster_ppm

#undef COLORRASTER_DECLARE_KERNELS

#endif

// RGBColor.h: in ColorRaster.h

namespace colorraster_ppm {

// The channels of [begin, end), one value and a line break each, on a stream
// that insertsPlainDecimal() accepted, leaving it in the state the run of
// insertions would leave it. Returns false, having written nothing, when
// there is no memory for a block.
bool writeDecimalChannels(std::ostream& os, const RGBColor* begin, const RGBColor* end, FormatKernel format);

}  // namespace colorraster_ppm

#endif

// ---- lib/ppm/Levels.h

// SPDX-License-Identifier: MIT
// Internal: the instruction-set levels of this build, each with its
// kernels, and the choice of the level in use.
#ifndef COLORRASTER_PPM_LEVELS_H
#define COLORRASTER_PPM_LEVELS_H

#include <cstddef>
#include <string>

// Kernels.h: above

namespace colorraster_ppm {

struct Level {
  const char* name;
  const char* target;  // the instruction sets its kernels use, comma-separated
  ScanKernel scan;
  FormatKernel format;
};

// Every level this build has, best first; the last is "portable".
struct LevelList {
  const Level* first;
  const Level* last;
  const Level* begin() const { return first; }
  const Level* end() const { return last; }
};
LevelList levels();

// Whether the processor has every instruction set of the level's target.
bool supported(const Level& level);

// Whether the processor has one instruction set named as in a target
// string; Unknown for a name the CPU test does not know.
enum class Feature { Present, Missing, Unknown };
Feature processorFeature(const std::string& name);

// The level a forced name chooses (null or empty: none forced): the best
// supported level, or the one named; `error` says why there is none, naming
// the valid levels.
struct Choice {
  const Level* level;
  std::string error;
};
Choice chooseLevel(const char* forced);

// The level in use, chosen at the first call from the environment variable
// COLORRASTER_SIMD_LEVEL (chooseLevel()). Throws MyError with the choice's
// error where it names no level of this build, or one this processor lacks.
const Level& activeLevel();

// Makes `level` the one in use, for tests, fuzzing and benchmarks that
// compare the levels in one process; returns the one it replaces, null
// before the first choice. Not for use while another thread reads or
// writes.
const Level* useLevel(const Level& level);

}  // namespace colorraster_ppm

#endif

// ---- lib/ppm/Paths.h
// SPDX-License-Identifier: MIT
// Internal: how many reads and writes took each path, for the tests. A fast
// path that stops being taken changes no byte of the output, only the speed,
// so only a count shows it.
#ifndef COLORRASTER_PPM_PATHS_H
#define COLORRASTER_PPM_PATHS_H

#include <atomic>

namespace colorraster_ppm {

enum class Path : unsigned {
  ReadByExtraction,     // a read whose triples all go through extraction
  ReadInGetArea,        // one that scans the get area in place
  ReadInStdioBuffer,    // one that scans the buffer of the FILE under std::cin
  WriteByInsertion,     // a write whose values all go through insertion
  WriteInPlace,         // one whose whole text goes into the put area
  WriteThroughPutArea,  // a block sent through the put area and overflow()
  WriteToStdio,         // a block sent in pieces that fit the FILE's buffer
  WriteByLines,         // a block sent a number and a line break a call
  Count
};

inline std::atomic<unsigned long> gPathsTaken[static_cast<unsigned>(Path::Count)];

inline void countPath(Path path) { gPathsTaken[static_cast<unsigned>(path)].fetch_add(1, std::memory_order_relaxed); }
inline unsigned long pathTaken(Path path) {
  return gPathsTaken[static_cast<unsigned>(path)].load(std::memory_order_relaxed);
}

}  // namespace colorraster_ppm

#endif

// ---- lib/ppm/Reader.h

// SPDX-License-Identifier: MIT
// Internal: the pixel triples of an image from a stream, whole triples in
// place in the get area, or in the C library's buffer under the standard
// input, where the stream allows it, every other one by extraction.
#ifndef COLORRASTER_PPM_READER_H
#define COLORRASTER_PPM_READER_H

#include <cstdint>
#include <cstdio>
#include <iosfwd>

// Levels.h: above

// RGBColor.h: in ColorRaster.h

namespace colorraster_ppm {

// A triple whose first characters were taken from a FILE's buffer in place,
// as extraction takes them, when the reader stopped: the values complete,
// and the digits of the one under way.
struct CutTriple {
  std::uint32_t values[3] = {0, 0, 0};  // values[done] the digits so far, where there are any
  int done = 0;
  int digits = 0;
  bool pending = false;  // extraction finishes it

  void reset() {
    values[0] = values[1] = values[2] = 0;
    done = digits = 0;
    pending = false;
  }
};

class TripleReader {
 public:
  // Decides once whether the stream's numbers may be read in place.
  TripleReader(std::istream& is, const Level& level);

  // Sets the whole triples that the get area holds, from `pixel` on, where
  // the fast path may run here; returns the first pixel not set.
  RGBColor* scan(RGBColor* pixel, RGBColor* end);
  // One triple as `is >> r >> g >> b` reads it (what is left of it, where
  // scan() stopped inside one).
  void extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b);

 private:
  RGBColor* scanFile(RGBColor* pixel, RGBColor* end);
  void finishValue(int index, int done, int digits, std::uint32_t taken, std::uint32_t& value);

  std::istream& is_;
  ScanKernel scan_;  // null where only extraction may read
  // The FILE under a standard-stream buffer that takes a getc() a character,
  // whose own read buffer is scanned in place; null for any other buffer.
  std::FILE* stdio_ = nullptr;
  CutTriple cut_;
  // The first triple goes through extraction, whose sentry flushes a tied
  // stream; flushing it again before each later value changes nothing.
  bool first_ = true;
};

}  // namespace colorraster_ppm

#endif

// ---- lib/ppm/StreamRules.h
// SPDX-License-Identifier: MIT
// Internal: what standard extraction and insertion do to a stream on the
// paths the fast reader and writer stand in for: which streams they may
// take, and the state a failing, throwing or cancelled buffer leaves, per
// standard library (StreamRules.cpp keeps each library's rule at its top).
#ifndef COLORRASTER_PPM_STREAMRULES_H
#define COLORRASTER_PPM_STREAMRULES_H

#include <cstdint>
#include <iosfwd>

namespace colorraster_ppm {

// Whether insertion of an unsigned number into `os` gives plain decimal
// text, with nothing else to do around it: a good stream with a buffer, no
// tie, no unitbuf, decimal without showpos, the classic locale.
bool insertsPlainDecimal(std::ostream& os);

// Whether extraction of an unsigned number from `is` reads plain decimal
// text and alone decides what is thrown: decimal, skipws, no exceptions(),
// the classic locale.
bool extractsPlainDecimal(const std::istream& is);

bool isClassicSpace(int c);

// Inside a handler: sets badbit as the streams' own handlers do, and passes
// the exception on where badbit is among the stream's exceptions, and always
// for the unwinding of a cancelled thread, which is not ours to stop.
void setBadbitInHandler(std::ios& s);

// What a formatted insertion does when the buffer takes less than it is
// given.
void refuseInsertion(std::ostream& os);

// What `is >> value` does for an unsigned 32-bit value on a stream that
// extractsPlainDecimal() accepts, without the sentry's flush of a tied
// stream (the first triple of an image goes through extraction, which
// flushes it).
void extractDecimal(std::istream& is, std::uint32_t& value);

// The rest of that extraction where the number's first digits, of value
// `taken`, are already taken from the buffer, on a good stream.
void finishDecimal(std::istream& is, std::uint32_t taken, std::uint32_t& value);

}  // namespace colorraster_ppm

#endif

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
// ---- lib/RGBColor.cpp

// SPDX-License-Identifier: MIT
// RGBColor: the out-of-line constructors, the colour constants and the console printer.
// RGBColor.h: in ColorRaster.h

#include <iomanip>
#include <iostream>

static_assert(sizeof(RGBColor) == 3, "RGBColor must be three packed bytes");

// The standard library this library is built with (ColorRasterExport.h).
extern "C" const char COLORRASTER_STDLIB = 0;

const RGBColor RGBColor::White(255, 255, 255, Constant{});
const RGBColor RGBColor::Red(255, 0, 0, Constant{});
const RGBColor RGBColor::Green(0, 255, 0, Constant{});
const RGBColor RGBColor::Blue(0, 0, 255, Constant{});
const RGBColor RGBColor::Black(0, 0, 0, Constant{});
const RGBColor RGBColor::Yellow(255, 255, 0, Constant{});
const RGBColor RGBColor::Magenta(255, 0, 255, Constant{});
const RGBColor RGBColor::Cyan(0, 255, 255, Constant{});

RGBColor::RGBColor() : rc(0), gc(0), bc(0) {}

RGBColor::RGBColor(uchar red, uchar green, uchar blue) : rc(red), gc(green), bc(blue) {}

RGBColor::RGBColor(uchar grey) : rc(grey), gc(grey), bc(grey) {}

void RGBColor::print() const {
  // Widened so that the channels print as numbers, not as characters.
  std::cout << "(" << std::setw(3) << static_cast<unsigned>(rc) << ", " << std::setw(3) << static_cast<unsigned>(gc)
            << ", " << std::setw(3) << static_cast<unsigned>(bc) << ")";
}
// ---- lib/ppm/BlockWriter.cpp

// SPDX-License-Identifier: MIT
// The block writer and the sink it sends blocks to.
// BlockWriter.h: above


#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

// ---- lib/ppm/Buffers.h
// SPDX-License-Identifier: MIT
// Internal: the get and put areas of a stream buffer, which are protected; a
// derived class may name their members, and a pointer to them applies to any
// std::streambuf.
#ifndef COLORRASTER_PPM_BUFFERS_H
#define COLORRASTER_PPM_BUFFERS_H

#include <climits>
#include <cstddef>
#include <cstring>
#include <streambuf>

namespace colorraster_ppm {

struct GetArea : std::streambuf {
  static char* next(std::streambuf& b) { return (b.*&GetArea::gptr)(); }
  static char* end(std::streambuf& b) { return (b.*&GetArea::egptr)(); }
  static std::size_t size(std::streambuf& b) { return static_cast<std::size_t>(end(b) - next(b)); }
  static void advanceTo(std::streambuf& b, char* next) { (b.*&GetArea::setg)((b.*&GetArea::eback)(), next, end(b)); }
};

struct PutArea : std::streambuf {
  static std::ptrdiff_t room(std::streambuf& b) { return (b.*&PutArea::epptr)() - (b.*&PutArea::pptr)(); }
  static bool exists(std::streambuf& b) { return (b.*&PutArea::epptr)() != (b.*&PutArea::pbase)(); }
  // As sputc() for each character, where room() is at least `n`.
  static void put(std::streambuf& b, const char* text, std::size_t n) {
    std::memcpy((b.*&PutArea::pptr)(), text, n);
    for (; n > INT_MAX; n -= INT_MAX) (b.*&PutArea::pbump)(INT_MAX);
    (b.*&PutArea::pbump)(static_cast<int>(n));
  }
};

}  // namespace colorraster_ppm

#endif

// Paths.h: above

// ---- lib/ppm/StdioFile.h
// SPDX-License-Identifier: MIT
// Internal: the C library's FILE under the standard streams' buffers, as far
// as the fast paths may use it. Everything the library knows of a C
// library's FILE, and of the standard libraries' classes over stdin, stdout
// and stderr, is in StdioFile.cpp, its facts at the top.
#ifndef COLORRASTER_PPM_STDIOFILE_H
#define COLORRASTER_PPM_STDIOFILE_H

#include <cstddef>
#include <cstdio>
#include <iosfwd>

namespace colorraster_ppm {
namespace stdio {

// The FILE whose characters `buffer` takes one getc() at a time (uflow() a
// getc(), underflow() a getc() and an ungetc() of it), where `buffer` is
// that exact class over stdin: libstdc++'s stdio_sync_filebuf<char> on
// glibc (std::cin synced with stdio), libc++'s __stdinbuf<char> on glibc
// (std::cin). Null for every other buffer and platform.
std::FILE* readsThrough(std::streambuf& buffer);

// The FILE to which `buffer` hands each sputn() as one fwrite(), where
// `buffer` is that exact class over stdout or stderr: libstdc++'s
// stdio_sync_filebuf<char>, libc++'s __stdoutbuf<char>, on glibc. Null
// otherwise.
std::FILE* writesThrough(std::streambuf& buffer);

// A FILE's lock, as flockfile() and funlockfile() take and give it back.
void lock(std::FILE* file);
void unlock(std::FILE* file);

// The characters of `file`'s own buffer that the next getc()s take without
// a refill; empty (next == end) where there are none. Only under the lock,
// and only for a FILE readsThrough() gave.
struct Readable {
  char* next;
  char* end;
};
Readable readable(std::FILE* file);

// As the getc()s that take the characters from readable().next up to `to`.
void takeUpTo(std::FILE* file, char* to);

// Whether glibc writes an fwrite() to `file` that fits the free room of its
// buffer, or is less than a whole buffer into an empty one, as the same
// text in small fwrite()s: a FILE on a descriptor, fully buffered, with a
// buffer of at least 128 bytes. Only for a FILE writesThrough() gave.
bool writesWholeBuffers(std::FILE* file);

// How much of the text the next fwrite() to such a FILE may take.
std::size_t writeRoom(std::FILE* file);

}  // namespace stdio
}  // namespace colorraster_ppm

#endif

// StreamRules.h: above

namespace colorraster_ppm {
namespace {

// The length of the channels' text.
std::size_t textLength(const RGBColor* begin, const RGBColor* end) {
  const auto lineLength = [](RGBColor::uchar v) { return std::size_t{2} + (v >= 10) + (v >= 100); };
  std::size_t length = 0;
  for (const RGBColor* pixel = begin; pixel != end; ++pixel) {
    length += lineLength(pixel->red()) + lineLength(pixel->green()) + lineLength(pixel->blue());
  }
  return length;
}

// The FILE under a standard-stream buffer that hands each call to
// fwrite(), where glibc writes pieces that fit its buffer exactly as it
// writes the run of insertions (docs/HACKING.md, "The sink"). Null otherwise.
std::FILE* stdioFile(std::streambuf& sink) {
  std::FILE* const file = stdio::writesThrough(sink);
  return file != nullptr && stdio::writesWholeBuffers(file) ? file : nullptr;
}

// As os.write(text, n) on a stream that insertsPlainDecimal() accepted, the
// text being whole lines of channel values, with the buffer called as the
// run of insertions would call it, and the stream left as the insertion it
// stopped in would leave it.
void sendAll(std::ostream& os, const char* text, std::size_t n) {
  if (!os.good()) {
    os.write(text, static_cast<std::streamsize>(n));  // its sentry fails as an insertion's does
    return;
  }
  std::streambuf& sink = *os.rdbuf();
  const auto send = [&sink](const char* from, const char* to) { return sink.sputn(from, to - from) == to - from; };
  bool taken = true;
  const char* const end = text + n;
  try {
    if (PutArea::exists(sink)) {
      // Text goes through the put area and overflow(): a short count means
      // that overflow() failed, as it would have in the insertion under way.
      countPath(Path::WriteThroughPutArea);
      taken = send(text, end);
    } else if (std::FILE* const file = stdioFile(sink)) {
      countPath(Path::WriteToStdio);
      while (taken && text != end) {
        const char* const next = text + std::min(stdio::writeRoom(file), static_cast<std::size_t>(end - text));
        taken = send(text, next);
        text = next;
      }
    } else {
      // One call per number and per line break, as from insertion: a buffer
      // without a put area may take part of a call (one write(2) on a pipe
      // takes what fits).
      countPath(Path::WriteByLines);
      while (taken && text != end) {
        const char* lineBreak = static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
        if (lineBreak == nullptr) lineBreak = end;
        const char* const next = lineBreak == text ? text + 1 : lineBreak;
        taken = send(text, next);
        text = next;
      }
    }
  } catch (...) {
    setBadbitInHandler(os);
    return;
  }
  if (!taken) refuseInsertion(os);
}

}  // namespace

// Blocks of up to 1 MiB (measured 8-15 % faster to a file than 256 KiB),
// each sent so that the stream ends as insertion leaves it (docs/HACKING.md,
// "The block writer").
bool writeDecimalChannels(std::ostream& os, const RGBColor* begin, const RGBColor* end, FormatKernel format) {
  constexpr std::size_t kLeastPerPixel = 6;  // "0\n" three times
  constexpr std::size_t kMostPerPixel = 12;  // "255\n" three times
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::size_t pixels = static_cast<std::size_t>(end - begin);
  if (pixels == 0) return true;
  std::streambuf& sink = *os.rdbuf();
  const auto room = static_cast<std::size_t>(std::max<std::ptrdiff_t>(PutArea::room(sink), 0));
  const bool inPlace =
      room >= pixels * kLeastPerPixel && (room > pixels * kMostPerPixel || textLength(begin, end) <= room);
  if (inPlace) countPath(Path::WriteInPlace);

  const std::size_t perBlock = std::min((kBlock - kFormatOverrun) / kMostPerPixel, pixels);
  const std::size_t capacity = perBlock * kMostPerPixel + kFormatOverrun;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[capacity]);
  if (!block) return false;
  char* const buffer = block.get();
  const auto emit = [&](const char* text, std::size_t n) {
    if (inPlace) {
      PutArea::put(sink, text, n);
    } else {
      sendAll(os, text, n);
    }
  };
  // Each block is filled to within the text of a few hundred pixels.
  constexpr std::size_t kLeastStep = 256;
  std::size_t used = 0;
  for (const RGBColor* pixel = begin;;) {
    const auto left = static_cast<std::size_t>(end - pixel);
    if (left == 0) break;
    std::size_t n = (capacity - kFormatOverrun - used) / kMostPerPixel;
    if (n < std::min(kLeastStep, left)) {
      emit(buffer, used);
      used = 0;
      n = perBlock;
    }
    n = std::min(n, left);
    static_assert(sizeof(RGBColor) == 3, "a pixel is its three channels");
    const char* const text = format(reinterpret_cast<const unsigned char*>(pixel), 3 * n, buffer + used);
    used = static_cast<std::size_t>(text - buffer);
    pixel += n;
  }
  // `used` is at least 6 here.
  emit(buffer, used - 1);
  sendAll(os, buffer + used - 1, 1);
  return true;
}

}  // namespace colorraster_ppm
// ---- lib/ppm/Format.cpp

// SPDX-License-Identifier: MIT
// The formatters of every level: a line table for the portable level and the
// levels without a byte shuffle, and the kernel of FormatKernel.inl for the
// x86 levels with one.
#include <cstdint>
#include <cstring>

// Kernels.h: above


namespace colorraster_ppm {
namespace {

// "0\n" to "255\n", each padded to 4 bytes, with its length.
struct Line {
  char text[4];
  std::uint32_t length;
};

struct LineTable {
  Line lines[256];
};

constexpr LineTable makeLineTable() {
  LineTable table{};
  for (unsigned v = 0; v < 256; ++v) {
    Line& line = table.lines[v];
    unsigned n = 0;
    if (v >= 100) line.text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) line.text[n++] = static_cast<char>('0' + v / 10 % 10);
    line.text[n++] = static_cast<char>('0' + v % 10);
    line.text[n++] = '\n';
    line.length = n;
  }
  return table;
}

constexpr LineTable kLineTable = makeLineTable();

char* formatByTable(const unsigned char* channels, std::size_t count, char* out) {
  const auto put = [&out](unsigned char v) {
    std::memcpy(out, kLineTable.lines[v].text, 4);  // always 4 bytes; the next line overwrites the excess
    out += kLineTable.lines[v].length;
  };
  std::size_t i = 0;
  // Three channels loaded before any text is stored: a store through a char
  // pointer may alias them, and would make the compiler reload after each.
  for (; i + 3 <= count; i += 3) {
    const unsigned char a = channels[i];
    const unsigned char b = channels[i + 1];
    const unsigned char c = channels[i + 2];
    put(a);
    put(b);
    put(c);
  }
  for (; i < count; ++i) put(channels[i]);
  return out;
}

#if defined(COLORRASTER_LEVEL_sse42) || defined(COLORRASTER_LEVEL_avx2) || defined(COLORRASTER_LEVEL_avx512)
// For four channels' slots "h t o \n", keyed by bit i for channel i >= 10
// and bit 4 + i for channel i >= 100: the shuffle that keeps each channel's
// significant digits and line break, in order, and the length of the text.
struct SlotTable {
  alignas(16) unsigned char shuffles[256][16];
  unsigned char length[256];
};

constexpr SlotTable makeSlotTable() {
  SlotTable table{};
  for (unsigned key = 0; key < 256; ++key) {
    unsigned n = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned slot = 4 * i;
      if (key >> (4 + i) & 1) table.shuffles[key][n++] = static_cast<unsigned char>(slot);
      if (key >> i & 1) table.shuffles[key][n++] = static_cast<unsigned char>(slot + 1);
      table.shuffles[key][n++] = static_cast<unsigned char>(slot + 2);
      table.shuffles[key][n++] = static_cast<unsigned char>(slot + 3);
    }
    table.length[key] = static_cast<unsigned char>(n);
    for (; n < 16; ++n) table.shuffles[key][n] = 0x80;
  }
  return table;
}

alignas(64) constexpr SlotTable kSlotTable = makeSlotTable();
#endif

}  // namespace

namespace level_portable {
char* format(const unsigned char* channels, std::size_t count, char* out) {
  return formatByTable(channels, count, out);
}
}  // namespace level_portable

#if defined(COLORRASTER_LEVEL_sse2)
namespace level_sse2 {
char* format(const unsigned char* channels, std::size_t count, char* out) {
  return formatByTable(channels, count, out);
}
}  // namespace level_sse2
#endif

#if defined(COLORRASTER_LEVEL_sse42)
namespace level_sse42 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(sse42)
namespace {
// ---- lib/ppm/FormatKernel.inl
// SPDX-License-Identifier: MIT
// The formatter of the x86 levels with a byte shuffle, 16 channels a step:
// digits by multiplication, four 4-byte slots "h t o \n" a vector, and one
// shuffle per four channels, chosen by which of them reach 10 and 100, to
// drop the leading zeros. Format.cpp includes it inside each such level's
// namespace, after defining COLORRASTER_KERNEL_TARGET. Each shuffle stores 16
// bytes for at least 8 of text ("0\n" four times): at most kFormatOverrun
// past it.
COLORRASTER_KERNEL_TARGET inline char* putSlots(char* out, __m128i slots, unsigned key) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotTable.shuffles[key]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, order));
  return out + kSlotTable.length[key];
}
COLORRASTER_KERNEL_TARGET char* formatSteps(const unsigned char* channels, std::size_t count, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i zeroChar = _mm_set1_epi8('0');
  const __m128i lineBreak = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels + i));
    const __m128i reach10 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(10)), v);
    const __m128i reach100 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(100)), v);
    const auto bits10 = static_cast<unsigned>(_mm_movemask_epi8(reach10));
    const auto bits100 = static_cast<unsigned>(_mm_movemask_epi8(reach100));
    __m128i digits[2][3];
    const __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (int h = 0; h < 2; ++h) {
      // v / 10 and v / 100, exact for v < 256
      const __m128i tens = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(6554));
      const __m128i hundreds = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(656));
      digits[h][0] = hundreds;
      digits[h][1] = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));
      digits[h][2] = _mm_sub_epi16(halves[h], _mm_mullo_epi16(tens, ten));
    }
    const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(digits[0][0], digits[1][0]), zeroChar);
    const __m128i tens = _mm_add_epi8(_mm_packus_epi16(digits[0][1], digits[1][1]), zeroChar);
    const __m128i ones = _mm_add_epi8(_mm_packus_epi16(digits[0][2], digits[1][2]), zeroChar);
    const __m128i ht[2] = {_mm_unpacklo_epi8(hundreds, tens), _mm_unpackhi_epi8(hundreds, tens)};
    const __m128i ob[2] = {_mm_unpacklo_epi8(ones, lineBreak), _mm_unpackhi_epi8(ones, lineBreak)};
    for (int h = 0; h < 2; ++h) {
      const unsigned low10 = bits10 >> (8 * h);
      const unsigned low100 = bits100 >> (8 * h);
      out = putSlots(out, _mm_unpacklo_epi16(ht[h], ob[h]), (low10 & 15) | (low100 & 15) << 4);
      out = putSlots(out, _mm_unpackhi_epi16(ht[h], ob[h]), (low10 >> 4 & 15) | (low100 >> 4 & 15) << 4);
    }
  }
  return formatByTable(channels + i, count - i, out);
}

}  // namespace
char* format(const unsigned char* channels, std::size_t count, char* out) { return formatSteps(channels, count, out); }
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse42
#endif

#if defined(COLORRASTER_LEVEL_avx2)
namespace level_avx2 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx2)
namespace {
// ---- lib/ppm/FormatKernel.inl
// SPDX-License-Identifier: MIT
// The formatter of the x86 levels with a byte shuffle, 16 channels a step:
// digits by multiplication, four 4-byte slots "h t o \n" a vector, and one
// shuffle per four channels, chosen by which of them reach 10 and 100, to
// drop the leading zeros. Format.cpp includes it inside each such level's
// namespace, after defining COLORRASTER_KERNEL_TARGET. Each shuffle stores 16
// bytes for at least 8 of text ("0\n" four times): at most kFormatOverrun
// past it.
COLORRASTER_KERNEL_TARGET inline char* putSlots(char* out, __m128i slots, unsigned key) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotTable.shuffles[key]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, order));
  return out + kSlotTable.length[key];
}
COLORRASTER_KERNEL_TARGET char* formatSteps(const unsigned char* channels, std::size_t count, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i zeroChar = _mm_set1_epi8('0');
  const __m128i lineBreak = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels + i));
    const __m128i reach10 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(10)), v);
    const __m128i reach100 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(100)), v);
    const auto bits10 = static_cast<unsigned>(_mm_movemask_epi8(reach10));
    const auto bits100 = static_cast<unsigned>(_mm_movemask_epi8(reach100));
    __m128i digits[2][3];
    const __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (int h = 0; h < 2; ++h) {
      // v / 10 and v / 100, exact for v < 256
      const __m128i tens = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(6554));
      const __m128i hundreds = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(656));
      digits[h][0] = hundreds;
      digits[h][1] = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));
      digits[h][2] = _mm_sub_epi16(halves[h], _mm_mullo_epi16(tens, ten));
    }
    const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(digits[0][0], digits[1][0]), zeroChar);
    const __m128i tens = _mm_add_epi8(_mm_packus_epi16(digits[0][1], digits[1][1]), zeroChar);
    const __m128i ones = _mm_add_epi8(_mm_packus_epi16(digits[0][2], digits[1][2]), zeroChar);
    const __m128i ht[2] = {_mm_unpacklo_epi8(hundreds, tens), _mm_unpackhi_epi8(hundreds, tens)};
    const __m128i ob[2] = {_mm_unpacklo_epi8(ones, lineBreak), _mm_unpackhi_epi8(ones, lineBreak)};
    for (int h = 0; h < 2; ++h) {
      const unsigned low10 = bits10 >> (8 * h);
      const unsigned low100 = bits100 >> (8 * h);
      out = putSlots(out, _mm_unpacklo_epi16(ht[h], ob[h]), (low10 & 15) | (low100 & 15) << 4);
      out = putSlots(out, _mm_unpackhi_epi16(ht[h], ob[h]), (low10 >> 4 & 15) | (low100 >> 4 & 15) << 4);
    }
  }
  return formatByTable(channels + i, count - i, out);
}

}  // namespace
char* format(const unsigned char* channels, std::size_t count, char* out) { return formatSteps(channels, count, out); }
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx2
#endif

// The AVX-512 level formats with the 16-channel kernel: a wider one gained
// little to a file and nothing to a string stream.
#if defined(COLORRASTER_LEVEL_avx512)
namespace level_avx512 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx512)
namespace {
// ---- lib/ppm/FormatKernel.inl
// SPDX-License-Identifier: MIT
// The formatter of the x86 levels with a byte shuffle, 16 channels a step:
// digits by multiplication, four 4-byte slots "h t o \n" a vector, and one
// shuffle per four channels, chosen by which of them reach 10 and 100, to
// drop the leading zeros. Format.cpp includes it inside each such level's
// namespace, after defining COLORRASTER_KERNEL_TARGET. Each shuffle stores 16
// bytes for at least 8 of text ("0\n" four times): at most kFormatOverrun
// past it.
COLORRASTER_KERNEL_TARGET inline char* putSlots(char* out, __m128i slots, unsigned key) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotTable.shuffles[key]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, order));
  return out + kSlotTable.length[key];
}
COLORRASTER_KERNEL_TARGET char* formatSteps(const unsigned char* channels, std::size_t count, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i zeroChar = _mm_set1_epi8('0');
  const __m128i lineBreak = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels + i));
    const __m128i reach10 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(10)), v);
    const __m128i reach100 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(100)), v);
    const auto bits10 = static_cast<unsigned>(_mm_movemask_epi8(reach10));
    const auto bits100 = static_cast<unsigned>(_mm_movemask_epi8(reach100));
    __m128i digits[2][3];
    const __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (int h = 0; h < 2; ++h) {
      // v / 10 and v / 100, exact for v < 256
      const __m128i tens = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(6554));
      const __m128i hundreds = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(656));
      digits[h][0] = hundreds;
      digits[h][1] = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));
      digits[h][2] = _mm_sub_epi16(halves[h], _mm_mullo_epi16(tens, ten));
    }
    const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(digits[0][0], digits[1][0]), zeroChar);
    const __m128i tens = _mm_add_epi8(_mm_packus_epi16(digits[0][1], digits[1][1]), zeroChar);
    const __m128i ones = _mm_add_epi8(_mm_packus_epi16(digits[0][2], digits[1][2]), zeroChar);
    const __m128i ht[2] = {_mm_unpacklo_epi8(hundreds, tens), _mm_unpackhi_epi8(hundreds, tens)};
    const __m128i ob[2] = {_mm_unpacklo_epi8(ones, lineBreak), _mm_unpackhi_epi8(ones, lineBreak)};
    for (int h = 0; h < 2; ++h) {
      const unsigned low10 = bits10 >> (8 * h);
      const unsigned low100 = bits100 >> (8 * h);
      out = putSlots(out, _mm_unpacklo_epi16(ht[h], ob[h]), (low10 & 15) | (low100 & 15) << 4);
      out = putSlots(out, _mm_unpackhi_epi16(ht[h], ob[h]), (low10 >> 4 & 15) | (low100 >> 4 & 15) << 4);
    }
  }
  return formatByTable(channels + i, count - i, out);
}
}  // namespace
char* format(const unsigned char* channels, std::size_t count, char* out) { return formatSteps(channels, count, out); }
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx512
#endif

#if defined(COLORRASTER_LEVEL_neon)
namespace level_neon {
char* format(const unsigned char* channels, std::size_t count, char* out) {
  return formatByTable(channels, count, out);
}
}  // namespace level_neon
#endif

}  // namespace colorraster_ppm
// ---- lib/ppm/Levels.cpp

// SPDX-License-Identifier: MIT
// The table of levels, built from the rows of LevelTable.h, and the choice
// of the level in use.
// Levels.h: above


#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

// Kernels.h: above

// MyError.h: in ColorRaster.h

namespace colorraster_ppm {
namespace {

#define COLORRASTER_LEVEL_ROW(level) {#level, COLORRASTER_LEVEL_##level, level_##level::scan, level_##level::format},
const Level kLevels[] = {
    COLORRASTER_VECTOR_LEVELS(COLORRASTER_LEVEL_ROW){"portable", "", level_portable::scan, level_portable::format},
};
#undef COLORRASTER_LEVEL_ROW

std::string validNames() {
  std::string names;
  for (const Level& level : levels()) {
    if (!names.empty()) names += ", ";
    names += level.name;
  }
  return names;
}

std::atomic<const Level*> active{nullptr};

}  // namespace

LevelList levels() { return {kLevels, kLevels + sizeof kLevels / sizeof kLevels[0]}; }

// __builtin_cpu_supports() takes only a literal name, and also checks that
// the operating system saves the registers the set uses. Each name is
// written once, as the key and as the question, so that the two cannot
// drift apart; a name the compiler does not know fails the build.
Feature processorFeature(const std::string& feature) {
#if COLORRASTER_HAS_VECTOR_LEVELS && (defined(__x86_64__) || defined(__i386__))
#define COLORRASTER_FEATURE_ROW(name) {name, __builtin_cpu_supports(name) != 0},
  static const struct {
    const char* name;
    bool present;
  } kFeatures[] = {
      // clang-format off
      COLORRASTER_FEATURE_ROW("sse2")
      COLORRASTER_FEATURE_ROW("sse4.2")
      COLORRASTER_FEATURE_ROW("popcnt")
      COLORRASTER_FEATURE_ROW("avx2")
      COLORRASTER_FEATURE_ROW("bmi")
      COLORRASTER_FEATURE_ROW("bmi2")
      COLORRASTER_FEATURE_ROW("avx512f")
      COLORRASTER_FEATURE_ROW("avx512bw")
      COLORRASTER_FEATURE_ROW("avx512vbmi2")
      // clang-format on
  };
#undef COLORRASTER_FEATURE_ROW
  for (const auto& known : kFeatures) {
    if (feature == known.name) return known.present ? Feature::Present : Feature::Missing;
  }
#else
  static_cast<void>(feature);
#endif
  return Feature::Unknown;
}

bool supported(const Level& level) {
  const std::string target = level.target;
  for (std::size_t from = 0; from < target.size();) {
    std::size_t comma = target.find(',', from);
    if (comma == std::string::npos) comma = target.size();
    // A set the table above does not know counts as missing; the level
    // test fails on it (Levels.EveryInstructionSetIsKnown).
    if (processorFeature(target.substr(from, comma - from)) != Feature::Present) return false;
    from = comma + 1;
  }
  return true;
}

Choice chooseLevel(const char* forced) {
  const bool any = forced == nullptr || *forced == '\0';
  for (const Level& level : levels()) {
    if (!any && std::strcmp(forced, level.name) != 0) continue;
    if (supported(level)) return {&level, {}};
    if (!any) {
      return {nullptr, std::string("COLORRASTER_SIMD_LEVEL: level \"") + forced + "\" needs " + level.target +
                           ", which this processor lacks (levels of this build: " + validNames() + ")"};
    }
  }
  if (any) return {&levels().end()[-1], {}};
  return {nullptr, std::string("COLORRASTER_SIMD_LEVEL: no level \"") + forced +
                       "\" (levels of this build: " + validNames() + ")"};
}

const Level& activeLevel() {
  const Level* level = active.load(std::memory_order_acquire);
  if (level != nullptr) return *level;
  static const Choice choice = chooseLevel(std::getenv("COLORRASTER_SIMD_LEVEL"));
  if (choice.level == nullptr) throw MyError(choice.error);
  // A level chosen by useLevel() meanwhile stays.
  active.compare_exchange_strong(level, choice.level, std::memory_order_acq_rel);
  return *active.load(std::memory_order_acquire);
}

const Level* useLevel(const Level& level) { return active.exchange(&level, std::memory_order_acq_rel); }

}  // namespace colorraster_ppm
// ---- lib/ppm/Reader.cpp

// SPDX-License-Identifier: MIT
// Reader.h: above


#include <istream>

// Buffers.h: above

// Paths.h: above

// StdioFile.h: above

// StreamRules.h: above

namespace colorraster_ppm {

namespace {

enum class Cut { Whole, Stopped, AtEnd };
struct Followed {
  char* at;
  Cut step;
};

// Takes the characters of the triple under way from `at` on as extraction
// takes them, while they are classic whitespace and values of up to three
// digits: to the end of the third value (Whole, its terminator not taken),
// to the end of the text (AtEnd), or to anything else, which extraction
// decides on (Stopped: a sign, a fourth digit, any other byte).
Followed follow(CutTriple& triple, char* at, const char* end) {
  for (; at != end; ++at) {
    const char c = *at;
    if (c >= '0' && c <= '9') {
      if (triple.digits == 3) return {at, Cut::Stopped};
      triple.values[triple.done] = triple.values[triple.done] * 10 + static_cast<std::uint32_t>(c - '0');
      ++triple.digits;
    } else if (triple.digits != 0) {
      ++triple.done;
      triple.digits = 0;
      if (triple.done == 3) return {at, Cut::Whole};
      if (!isClassicSpace(static_cast<unsigned char>(c))) return {at, Cut::Stopped};
    } else if (!isClassicSpace(static_cast<unsigned char>(c))) {
      return {at, Cut::Stopped};
    }
  }
  return {at, Cut::AtEnd};
}

// What extraction leaves where the input ends inside the triple: the value
// under way ends there; the next one, which extract() takes, finds nothing.
void endOfInput(CutTriple& triple, std::istream& is) {
  if (triple.digits != 0) {
    ++triple.done;
    triple.digits = 0;
  }
  is.setstate(std::ios_base::eofbit);
}

bool fitsChannels(const CutTriple& triple) {
  return triple.values[0] <= 255 && triple.values[1] <= 255 && triple.values[2] <= 255;
}

// The kernel on a FILE's buffer, in a frame of its own: the frames that a
// cancelled read(2) unwinds hold nothing whose address is taken (nor a
// temporary), which the forced unwinding would leave poisoned for
// AddressSanitizer.
struct Scanned {
  RGBColor* pixel;
  char* at;
};
#if defined(__GNUC__)
__attribute__((noinline))
#endif
Scanned
scanText(ScanKernel scan, char* text, const char* end, RGBColor* pixel, RGBColor* last) {
  const auto available = static_cast<std::size_t>(end - text);
  const std::size_t taken = available < kShortestTriple ? 0 : scan(text, available, pixel, last);
  return {pixel, text + taken};
}

// Takes the character before `at` again through the buffer, which remembers
// it for sungetc() as it does after each getc().
void retake(std::FILE* file, std::streambuf& buffer, char* at) {
  stdio::takeUpTo(file, at - 1);
  buffer.sbumpc();
}

}  // namespace

TripleReader::TripleReader(std::istream& is, const Level& level)
    : is_(is), scan_(extractsPlainDecimal(is) ? level.scan : nullptr) {
  if (scan_ != nullptr && is.rdbuf() != nullptr) stdio_ = stdio::readsThrough(*is.rdbuf());
  countPath(scan_ == nullptr    ? Path::ReadByExtraction
            : stdio_ != nullptr ? Path::ReadInStdioBuffer
                                : Path::ReadInGetArea);
}

RGBColor* TripleReader::scan(RGBColor* pixel, RGBColor* end) {
  if (scan_ == nullptr || first_) return pixel;
  if (stdio_ != nullptr) return scanFile(pixel, end);
  std::streambuf& buffer = *is_.rdbuf();
  const std::size_t available = GetArea::size(buffer);
  if (available < kShortestTriple) return pixel;
  char* const next = GetArea::next(buffer);
  const std::size_t taken = scan_(next, available, pixel, end);
  if (taken != 0) GetArea::advanceTo(buffer, next + taken);
  return pixel;
}

// The FILE's buffered characters, scanned in place while it is locked (one
// buffer at a time, so that another thread's getc() gets in between), as
// getc() would take them. Where the buffer ends inside a triple, the triple
// is followed as extraction follows it, and the refill is glibc's own, made
// by the getc() that extraction makes next, at the same character. The last
// character taken is taken again through the buffer, which remembers it for
// sungetc() as it does after each getc(). Whatever extraction alone decides
// (a sign, a fourth digit, the end of the input) is left in cut_ for it.
RGBColor* TripleReader::scanFile(RGBColor* pixel, RGBColor* end) {
  using Traits = std::char_traits<char>;
  std::streambuf& buffer = *is_.rdbuf();
  std::FILE* const file = stdio_;
  try {
    while (pixel != end && !cut_.pending) {
      stdio::lock(file);
      try {
        stdio::Readable text = stdio::readable(file);
        if (text.next == text.end) {
          stdio::unlock(file);
          break;
        }
        const Scanned scanned = scanText(scan_, text.next, text.end, pixel, end);
        pixel = scanned.pixel;
        char* at = scanned.at;
        if (pixel != end) {
          cut_.reset();
          for (;;) {
            const Followed followed = follow(cut_, at, text.end);
            at = followed.at;
            if (followed.step == Cut::Whole && fitsChannels(cut_)) {
              pixel->set(static_cast<RGBColor::uchar>(cut_.values[0]), static_cast<RGBColor::uchar>(cut_.values[1]),
                         static_cast<RGBColor::uchar>(cut_.values[2]));
              ++pixel;
              break;
            }
            if (followed.step != Cut::AtEnd) {
              cut_.pending = true;
              break;
            }
            retake(file, buffer, at);
            if (Traits::eq_int_type(buffer.sgetc(), Traits::eof())) {
              endOfInput(cut_, is_);
              cut_.pending = true;
              text.next = text.end = at = nullptr;
              break;
            }
            text = stdio::readable(file);
            at = text.next;
            if (text.next == text.end) {
              cut_.pending = true;
              break;
            }
          }
        }
        if (at != text.next) retake(file, buffer, at);
      } catch (...) {
        stdio::unlock(file);
        throw;
      }
      stdio::unlock(file);
    }
  } catch (...) {
    // A read cancelled: badbit, as extraction's handler leaves the stream,
    // and the unwinding goes on. The value under way is not stored.
    cut_.digits = 0;
    cut_.pending = true;
    setBadbitInHandler(is_);
  }
  return pixel;
}

void TripleReader::extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b) {
  if (scan_ == nullptr || first_) {
    first_ = false;
    is_ >> r >> g >> b;
    return;
  }
  // Plain values, none of whose addresses is taken (scanText() says why).
  const bool pending = cut_.pending;
  const int done = pending ? cut_.done : 0;
  const int digits = pending ? cut_.digits : 0;
  const std::uint32_t v0 = cut_.values[0];
  const std::uint32_t v1 = cut_.values[1];
  const std::uint32_t v2 = cut_.values[2];
  cut_.reset();
  finishValue(0, done, digits, v0, r);
  finishValue(1, done, digits, v1, g);
  finishValue(2, done, digits, v2, b);
}

// Value `index` of a triple of which `done` values were taken in place, and
// the next one's first digits where `digits` is not 0.
void TripleReader::finishValue(int index, int done, int digits, std::uint32_t taken, std::uint32_t& value) {
  if (index < done) {
    value = taken;
  } else if (index == done && digits != 0) {
    finishDecimal(is_, taken, value);
  } else {
    extractDecimal(is_, value);
  }
}

}  // namespace colorraster_ppm
// ---- lib/ppm/Scan.cpp

// SPDX-License-Identifier: MIT
// The scanners of every level: the portable one, which parses number by
// number; the SSE2, SSE4.2, AVX2 and NEON levels, each the kernel of
// ScanKernel.inl compiled with that level's operations; and the AVX-512
// level, which has a kernel of its own (at the end of this file).
#include <cstdint>
#include <cstring>
#include <type_traits>

// ---- lib/ppm/Bits.h
// SPDX-License-Identifier: MIT
// Internal: the bit operations of the kernels on the masks of a window, one
// bit a byte. A mask is as wide as a general register (Mask): where
// registers are 32 bits wide, a 64-bit count is a library call (__ctzdi2)
// and every other operation two.
#ifndef COLORRASTER_PPM_BITS_H
#define COLORRASTER_PPM_BITS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace colorraster_ppm {

constexpr bool kWideRegisters = sizeof(std::size_t) >= 8;

// One bit a byte of a window as wide as a general register.
using Mask = std::conditional_t<kWideRegisters, std::uint64_t, std::uint32_t>;

// The position of the lowest set bit; `bits` is not 0.
inline int lowestBit(Mask bits) {
#if defined(__GNUC__)
  return kWideRegisters ? __builtin_ctzll(bits) : __builtin_ctz(static_cast<unsigned>(bits));
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index = 0;
  _BitScanForward64(&index, bits);
  return static_cast<int>(index);
#elif defined(_MSC_VER)
  unsigned long index = 0;
  _BitScanForward(&index, bits);
  return static_cast<int>(index);
#else
  int n = 0;
  for (; !(bits & 1); bits >>= 1) ++n;
  return n;
#endif
}

// The position of the highest set bit; `bits` is not 0.
inline int highestBit(Mask bits) {
  constexpr int kTop = 8 * sizeof(Mask) - 1;
#if defined(__GNUC__)
  return kTop - (kWideRegisters ? __builtin_clzll(bits) : __builtin_clz(static_cast<unsigned>(bits)));
#else
  int n = kTop;
  for (; !(bits >> kTop); bits <<= 1) --n;
  return n;
#endif
}

inline int bitCount(Mask bits) {
#if defined(__GNUC__)
  return kWideRegisters ? __builtin_popcountll(bits) : __builtin_popcount(static_cast<unsigned>(bits));
#else
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
#endif
}

// Bits 0 to n - 1, for n from 0 to one less than the mask's width.
template <class M>
M lowBitsBelow(int n) {
  return static_cast<M>((M{1} << n) - 1);
}

// The position of set bit number `index` (from 0, lowest first) of `bits`.
inline int nthBit(Mask bits, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) bits &= bits - 1;
  return lowestBit(bits);
}

// The position of the set bit of `bits` that has `above` set bits above it,
// for `above` 0, 1 or 2: the highest, cleared up to twice by masks.
// Compilers turn a conditional choice here into a branch, which is
// mispredicted on most windows.
inline int bitBelowTop(Mask bits, std::size_t above) {
  const auto first = static_cast<Mask>(Mask{0} - static_cast<Mask>(above >= 1));
  const auto second = static_cast<Mask>(Mask{0} - static_cast<Mask>(above >= 2));
  bits &= static_cast<Mask>(~((Mask{1} << highestBit(bits)) & first));
  bits &= static_cast<Mask>(~((Mask{1} << highestBit(bits)) & second));
  return highestBit(bits);
}

}  // namespace colorraster_ppm

#endif

// Kernels.h: above


namespace colorraster_ppm {
namespace {

// The levels but AVX-512 walk the text in windows of as many bytes as a
// general register has bits, so that each class of a window is one
// register.
constexpr std::size_t kWindow = 8 * sizeof(Mask);

struct Classes {
  Mask digits;
  Mask spaces;
};

// The bytes of a word with the first in the low byte. Assembled byte by
// byte, the word cost as much as all the tests on it.
template <class Word>
inline Word littleEndianWord(const unsigned char* bytes) {
  Word word = 0;
#if (defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || \
    defined(_MSC_VER)
  std::memcpy(&word, bytes, sizeof word);
#elif defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  std::memcpy(&word, bytes, sizeof word);
  if (sizeof word == 8) {
    word = static_cast<Word>(__builtin_bswap64(word));
  } else {
    word = static_cast<Word>(__builtin_bswap32(static_cast<std::uint32_t>(word)));
  }
#else
  for (std::size_t j = sizeof word; j-- != 0;) word = static_cast<Word>(word << 8 | bytes[j]);
#endif
  return word;
}

// The classes of a window a general register at a time: on 32-bit builds,
// 64-bit words would take every operation twice, and a multiply three times.
inline Classes classify(const unsigned char* window) {
  using Word = Mask;
  constexpr std::size_t kBytes = sizeof(Word);
  constexpr Word kOnes = static_cast<Word>(~Word{0} / 0xff);
  constexpr Word kHigh = static_cast<Word>(kOnes * 0x80);
  // Bit 7 of byte j, shifted to bit 0 of it, is multiplied to bit 7 * kBytes
  // + j, and no two products meet: the top byte's low bits are the bytes in
  // order.
  constexpr Word kGather = kBytes == 8 ? static_cast<Word>(0x0102040810204080u) : static_cast<Word>(0x10204080u);
  constexpr int kGatherShift = 7 * static_cast<int>(kBytes);
  Classes classes{0, 0};
  for (std::size_t i = 0; i < kWindow / kBytes; ++i) {
    const Word word = littleEndianWord<Word>(window + kBytes * i);
    const Word ascii = ~word & kHigh;  // bytes below 0x80
    const Word low = word & ~kHigh;
    const auto atLeast = [&](unsigned c) { return static_cast<Word>((low + (0x80 - c) * kOnes) & kHigh); };
    const auto atMost = [&](unsigned c) { return static_cast<Word>(~(low + (0x7f - c) * kOnes) & kHigh); };
    const Word blank = low ^ static_cast<Word>(' ' * kOnes);
    const Word isBlank = ~((blank + 0x7f * kOnes) | blank) & kHigh;
    const Word digit = atLeast('0') & atMost('9') & ascii;
    const Word space = (isBlank | (atLeast('\t') & atMost('\r'))) & ascii;
    classes.digits |= static_cast<Word>(static_cast<Word>((digit >> 7) * kGather) >> kGatherShift << (kBytes * i));
    classes.spaces |= static_cast<Word>(static_cast<Word>((space >> 7) * kGather) >> kGatherShift << (kBytes * i));
  }
  return classes;
}

// The value of the 1 to 3 digits at `text`.
inline std::uint32_t digitValue(const unsigned char* text, int length) {
  // The bytes after the digits may borrow when '0' is taken off, but only
  // from bytes that the shift pushes out of the three kept.
  const std::uint32_t word = (std::uint32_t{text[0]} | std::uint32_t{text[1]} << 8 | std::uint32_t{text[2]} << 16 |
                              std::uint32_t{text[3]} << 24) -
                             0x30303030u;
  const std::uint32_t aligned = word << (8 * (3 - length));
  return (aligned & 0xff) * 100 + (aligned >> 8 & 0xff) * 10 + (aligned >> 16 & 0xff);
}

// Sets pixels from the whole triples at the start of one window and returns
// how many bytes they took, up to the last digit of the last triple; sets
// `blocked` when what follows in the window is something only extraction may
// handle.
inline std::size_t takeTriples(const unsigned char* window, const Classes& classes, RGBColor*& pixel,
                               RGBColor* const end, bool& blocked) {
  const Mask digits = classes.digits;
  const Mask starts = digits & ~(digits << 1);
  // Cut before the first byte that is neither digit nor whitespace, and
  // before a number of four or more digits; the window starts outside a
  // number, so such a run starts in it.
  int cut = static_cast<int>(kWindow);
  const Mask other = ~(digits | classes.spaces);
  if (other != 0) cut = lowestBit(other);
  const Mask longRun = digits & digits >> 1 & digits >> 2 & digits >> 3;
  if (longRun != 0) {
    const int at = lowestBit(longRun);
    if (at < cut) cut = at;
  }
  blocked = cut < static_cast<int>(kWindow);
  // A number is complete when the byte after its last digit lies before the
  // cut: that byte is then whitespace.
  const Mask before = cut == 0 ? 0 : lowBitsBelow<Mask>(cut - 1);
  Mask ends = digits & ~(digits >> 1) & before;
  Mask first = starts;
  std::size_t taken = 0;
  while (pixel != end) {
    const Mask afterOne = ends & (ends - 1);
    if ((afterOne & (afterOne - 1)) == 0) break;  // fewer than three complete numbers
    std::uint32_t values[3];
    int last = 0;
    for (std::uint32_t& value : values) {
      const int start = lowestBit(first);
      last = lowestBit(ends);
      first &= first - 1;
      ends &= ends - 1;
      value = digitValue(window + start, last - start + 1);
    }
    if ((values[0] | values[1] | values[2]) > 255) {
      blocked = true;
      return taken;
    }
    pixel->set(static_cast<RGBColor::uchar>(values[0]), static_cast<RGBColor::uchar>(values[1]),
               static_cast<RGBColor::uchar>(values[2]));
    ++pixel;
    taken = static_cast<std::size_t>(last) + 1;
  }
  return taken;
}

inline std::size_t scanNumbers(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* const end) {
  // digitValue() reads four bytes from a number's first digit, at most two
  // bytes before the end of a window for a number that ends in it: the
  // furthest read is two bytes past the window.
  constexpr std::size_t kDirect = kWindow + 2;
  std::size_t next = 0;
  while (pixel != end) {
    const std::size_t available = n - next;
    if (available < kShortestTriple) break;
    // Near the end the window is a copy padded with zero bytes, which are
    // neither digits nor whitespace.
    unsigned char padded[kWindow + 8];
    const unsigned char* window = reinterpret_cast<const unsigned char*>(text + next);
    if (available < kDirect) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, text + next, available < kWindow ? available : kWindow);
      window = padded;
    }
    const Classes classes = classify(window);
    bool blocked = false;
    std::size_t taken = takeTriples(window, classes, pixel, end, blocked);
    if (taken == 0 && !blocked) {
      // No whole triple in a window of digits and whitespace: skip the
      // whitespace before the next number, as extraction would.
      const Mask starts = classes.digits & ~(classes.digits << 1);
      taken = starts == 0 ? kWindow : static_cast<std::size_t>(lowestBit(starts));
      if (window == padded) taken = 0;
    }
    next += taken;
    if (blocked || taken == 0) break;
  }
  return next;
}

#if COLORRASTER_HAS_VECTOR_LEVELS
// What classify() finds in one window: bit i of `digits` (`spaces`) is set
// when byte i is a decimal digit (classic whitespace), bit i of `large` when
// the digits before byte i make a value above 255; values[i] is that value
// modulo 256.
struct Window {
  Mask digits;
  Mask spaces;
  Mask large;
  alignas(64) unsigned char values[kWindow];
};

// The terminators before the first of the `cuts`, and whether there is one.
inline Mask terminatorsBeforeCut(Mask terminators, Mask cuts, bool& cut) {
  cut = cuts != 0;
  return cut ? terminators & lowBitsBelow<Mask>(lowestBit(cuts)) : terminators;
}

// The terminators whose values a window hands over, and whether the window
// is cut (and the scan ends in it). A number is marked by its terminator,
// the whitespace byte after its last digit; the window is cut before the
// first byte that only extraction may read: neither digit nor classic
// whitespace, the fourth digit of a run, the terminator of a value above
// 255. `previous` has the digit bits of the window before, none before the
// text.
inline Mask takenTerminators(Mask digits, Mask spaces, Mask large, Mask previous, bool& cut) {
  constexpr int kTop = 8 * sizeof(Mask) - 1;
  const auto d1 = static_cast<Mask>(digits << 1 | previous >> kTop);
  const auto d2 = static_cast<Mask>(digits << 2 | previous >> (kTop - 1));
  const auto d3 = static_cast<Mask>(digits << 3 | previous >> (kTop - 2));
  const Mask terminators = spaces & d1;
  const auto cuts = static_cast<Mask>(~(digits | spaces) | (digits & d1 & d2 & d3) | (large & terminators));
  return terminatorsBeforeCut(terminators, cuts, cut);
}

// Copies the `n` bytes of whole triples to the pixels (at most 33 from one
// window) in a few fixed-size, overlapping steps, writing no byte past them:
// the pixels not read yet keep their values. A loop or a call to memcpy of a
// varying size costs more than the rest of a window, in mispredicted
// branches.
inline void copyTriples(RGBColor* pixel, const unsigned char* bytes, std::size_t n) {
  static_assert(sizeof(RGBColor) == 3, "a pixel is its three channels");
  auto* const out = reinterpret_cast<unsigned char*>(pixel);
  if (n >= 16) {
    const std::size_t middle = n < 32 ? n - 16 : 16;
    std::memcpy(out, bytes, 16);
    std::memcpy(out + middle, bytes + middle, 16);
    std::memcpy(out + n - 16, bytes + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, bytes, 8);
    std::memcpy(out + n - 8, bytes + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
  }
}

// The vector levels but AVX-512, `kLanes` bytes at a time, each through the
// same few operations: ScanKernel.inl has the code that uses them.

// One value a set bit, for SSE2, which has no byte shuffle.
inline std::size_t gatherEach(const unsigned char* values, Mask mask, unsigned char* out) {
  std::size_t count = 0;
  for (; mask != 0; mask &= mask - 1) out[count++] = values[lowestBit(mask)];
  return count;
}

// For each 8-bit mask, the byte shuffle that moves the bytes at its set bits
// to the front, in order.
struct PackTable {
  unsigned char shuffles[256][8];
};

constexpr PackTable makePackTable() {
  PackTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (mask & (1u << bit)) table.shuffles[mask][n++] = static_cast<unsigned char>(bit);
    }
    for (; n < 8; ++n) table.shuffles[mask][n] = 0x80;  // a zero byte
  }
  return table;
}

alignas(64) constexpr PackTable kPackTable = makePackTable();
#endif

}  // namespace

namespace level_portable {
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanNumbers(text, n, pixel, end);
}
}  // namespace level_portable

// Each vector level: its operations in an unnamed namespace, so that the
// levels' and the formatter's helpers never meet, and the kernel exported
// through a plain function.
#if defined(COLORRASTER_LEVEL_sse2)
namespace level_sse2 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(sse2)
namespace {
// ---- lib/ppm/SseOps.inl
// SPDX-License-Identifier: MIT
// The scanner's vector operations on 16-byte SSE registers, for the SSE2 and
// SSE4.2 levels: Scan.cpp includes it inside each level's namespace, after
// defining COLORRASTER_KERNEL_TARGET.
using V = __m128i;
constexpr std::size_t kLanes = 16;
COLORRASTER_KERNEL_TARGET inline V load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
COLORRASTER_KERNEL_TARGET inline void store(unsigned char* p, V v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V add(V a, V b) { return _mm_add_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V sub(V a, V b) { return _mm_sub_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V both(V a, V b) { return _mm_and_si128(a, b); }
COLORRASTER_KERNEL_TARGET inline V either(V a, V b) { return _mm_or_si128(a, b); }
COLORRASTER_KERNEL_TARGET inline V atMost(V a, V b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
COLORRASTER_KERNEL_TARGET inline V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V greater(V a, V b) { return _mm_cmpgt_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V times8(V a) { return _mm_slli_epi16(a, 3); }
COLORRASTER_KERNEL_TARGET inline std::uint32_t bitsOf(V a) { return static_cast<std::uint16_t>(_mm_movemask_epi8(a)); }

// 100 times a hundreds digit of 0 to 2, and whether the value is above 255,
// by comparisons: SSE2 has no byte shuffle.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return either(both(equal(hundreds, set1(1)), set1(100)), both(equal(hundreds, set1(2)), set1(200)));
}
COLORRASTER_KERNEL_TARGET inline V aboveLimit(V hundreds, V low) {
  return either(greater(hundreds, set1(2)), both(equal(hundreds, set1(2)), greater(low, set1(55))));
}
COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  return gatherEach(values, mask, out);
}
// ---- lib/ppm/ScanKernel.inl
// SPDX-License-Identifier: MIT
// The scanning kernel of the vector levels but AVX-512 (which has its own in
// Scan.cpp), written once and compiled once per instruction-set level:
// Scan.cpp includes it inside each level's namespace, after defining
// COLORRASTER_KERNEL_TARGET (the level's function attribute), its vector
// type V of kLanes bytes with the operations classify() uses, and gather(),
// which appends the values at the set bits of a mask to a buffer (with 8
// bytes of room past them) and returns how many it appended.
//
// The text is walked in windows of kWindow bytes, one mask bit a byte.
// classify() gives for every byte the value of the up to three digits
// before it, and whether they make more than 255; takenTerminators() says
// which numbers the window hands over. The end of the text cuts the last
// window too: it is a copy padded with zero bytes. The values at the
// terminators taken are gathered, and whole triples go to the pixels.

// The values of the digits before each byte. Only the values and the range
// at terminators are used, where the byte before is a digit: the ones are
// taken as they are, the tens and hundreds are 0 where their byte is no
// digit, and the hundreds count only where the tens are a digit too. Ones
// and tens fit a byte (at most 99); with hundreds of 0, 1 or 2 a valid value
// is below 256 and fits one as well, and it is too large where the hundreds
// exceed 2, or are 2 with tens and ones above 55 (aboveLimit()).
COLORRASTER_KERNEL_TARGET inline void classify(const unsigned char* w, Window& win) {
  const V zeroChar = set1('0');
  const V nine = set1(9);
  Mask digits = 0;
  Mask spaces = 0;
  Mask large = 0;
  for (std::size_t k = 0; k < kWindow; k += kLanes) {
    const V bytes = load(w + k);
    const V v0 = sub(bytes, zeroChar);
    const V ones = sub(load(w + k - 1), zeroChar);
    const V v2 = sub(load(w + k - 2), zeroChar);
    const V v3 = sub(load(w + k - 3), zeroChar);
    const auto isDigit2 = atMost(v2, nine);  // a mask where the level has them
    const V tens = both(v2, isDigit2);
    const V hundreds = both(both(v3, atMost(v3, nine)), isDigit2);
    const V low = add(ones, add(times8(tens), add(tens, tens)));
    store(win.values + k, add(low, hundredsValue(hundreds)));
    const auto space = either(equal(bytes, set1(' ')), atMost(sub(bytes, set1('\t')), set1('\r' - '\t')));
    digits |= static_cast<Mask>(Mask{bitsOf(atMost(v0, nine))} << k);
    spaces |= static_cast<Mask>(Mask{bitsOf(space)} << k);
    large |= static_cast<Mask>(Mask{bitsOf(aboveLimit(hundreds, low))} << k);
  }
  win.digits = digits;
  win.spaces = spaces;
  win.large = large;
}

// The triples of a window are copied to the pixels during the next one:
// read back at once, the staged bytes are loaded across the several smaller
// stores that gathered them, which waits until those stores are done
// (copying at once measured 5-10 % slower at every level). The staging
// buffers alternate, the values of a triple not yet whole moving to the
// next.
COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  RGBColor* pixel = pixelOut;
  unsigned char staged[2][2 + kWindow + 8] = {};  // values not yet in a whole triple, then this window's
  unsigned char* current = staged[0];
  std::size_t carried = 0;
  RGBColor* copyTo = pixel;  // the triples gathered but not yet copied
  const unsigned char* copyFrom = current;
  std::size_t copyBytes = 0;
  std::size_t stop = 0;  // just after the last digit of the last triple taken
  Mask previous = 0;     // digit bits of the previous window; none before the text
  alignas(64) unsigned char padded[4 + kWindow];
  for (std::size_t pos = 0; pos < n; pos += kWindow) {
    const std::size_t available = n - pos;
    const unsigned char* w = reinterpret_cast<const unsigned char*>(text) + pos;
    if (pos == 0 || available < kWindow) {
      // Nothing before the text is read: the first window looks back at
      // zero bytes, which are no digits.
      std::memset(padded, 0, sizeof padded);
      if (pos != 0) std::memcpy(padded, w - 4, 4);
      std::memcpy(padded + 4, w, available < kWindow ? available : kWindow);
      w = padded + 4;
    }
    Window win;
    classify(w, win);
    if (copyBytes != 0) {
      copyTriples(copyTo, copyFrom, copyBytes);
      copyBytes = 0;
    }
    bool last = false;
    const Mask taken = takenTerminators(win.digits, win.spaces, win.large, previous, last);
    const std::size_t before = carried;
    const std::size_t count = before + gather(win.values, taken, current + before);
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    bool full = false;
    if (triples >= room) {
      triples = room;
      full = last = true;
    }
    if (triples != 0) {
      copyTo = pixel;
      copyFrom = current;
      copyBytes = 3 * triples;
      pixel += triples;
      carried = count - 3 * triples;
      // Where the image ends, more numbers of this window may follow the
      // last triple it takes (once a read).
      stop =
          pos + static_cast<std::size_t>(full ? nthBit(taken, 3 * triples - 1 - before) : bitBelowTop(taken, carried));
      // Two bytes move whatever `carried` is (0 to 2): no branch.
      unsigned char* const next = current == staged[0] ? staged[1] : staged[0];
      next[0] = current[3 * triples];
      next[1] = current[3 * triples + 1];
      current = next;
    } else {
      carried = count;
    }
    if (last) break;
    previous = win.digits;
  }
  if (copyBytes != 0) copyTriples(copyTo, copyFrom, copyBytes);
  pixelOut = pixel;
  return stop;
}

}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse2
#endif

#if defined(COLORRASTER_LEVEL_sse42)
namespace level_sse42 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(sse42)
namespace {
// ---- lib/ppm/SseOps.inl
// SPDX-License-Identifier: MIT
// The scanner's vector operations on 16-byte SSE registers, for the SSE2 and
// SSE4.2 levels: Scan.cpp includes it inside each level's namespace, after
// defining COLORRASTER_KERNEL_TARGET.
using V = __m128i;
constexpr std::size_t kLanes = 16;
COLORRASTER_KERNEL_TARGET inline V load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
COLORRASTER_KERNEL_TARGET inline void store(unsigned char* p, V v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V add(V a, V b) { return _mm_add_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V sub(V a, V b) { return _mm_sub_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V both(V a, V b) { return _mm_and_si128(a, b); }
COLORRASTER_KERNEL_TARGET inline V either(V a, V b) { return _mm_or_si128(a, b); }
COLORRASTER_KERNEL_TARGET inline V atMost(V a, V b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
COLORRASTER_KERNEL_TARGET inline V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V greater(V a, V b) { return _mm_cmpgt_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V times8(V a) { return _mm_slli_epi16(a, 3); }
COLORRASTER_KERNEL_TARGET inline std::uint32_t bitsOf(V a) { return static_cast<std::uint16_t>(_mm_movemask_epi8(a)); }

COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  return _mm_setr_epi8(static_cast<char>(bytes)...);
}
// ---- lib/ppm/ShuffleDigits.inl
// SPDX-License-Identifier: MIT
// With a byte shuffle, 100 times the hundreds digit (modulo 256) and the
// largest tens and ones each hundreds digit allows are looked up in 16-byte
// tables: 99 and more pass for 0 and 1, 55 for 2, nothing for 3 to 9 (the
// signed comparison takes every low value above -1). Scan.cpp includes it in
// each level with shuffle(), which gives 0 for an index of 16 and above, and
// table(...), which repeats a 16-byte table in each 128-bit lane.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return shuffle(table(0, 100, 200, 44, 144, 244, 88, 188, 32, 132, 0, 0, 0, 0, 0, 0), hundreds);
}
COLORRASTER_KERNEL_TARGET inline auto aboveLimit(V hundreds, V low) {
  return greater(low, shuffle(table(127, 127, 55, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0), hundreds));
}

// ---- lib/ppm/ShuffleGather.inl
// SPDX-License-Identifier: MIT
// gather() for the x86 levels with a byte shuffle (SSSE3 and later): eight
// bytes at a time, one shuffle each, from the table of kPackTable.
COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  std::size_t count = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto bits = static_cast<unsigned>(mask >> g & 0xff);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + g));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffles[bits]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count), _mm_shuffle_epi8(bytes, order));
    count += static_cast<std::size_t>(bitCount(bits));
  }
  return count;
}

// The kernel, on the operations above.
// ---- lib/ppm/ScanKernel.inl
// SPDX-License-Identifier: MIT
// The scanning kernel of the vector levels but AVX-512 (which has its own in
// Scan.cpp), written once and compiled once per instruction-set level:
// Scan.cpp includes it inside each level's namespace, after defining
// COLORRASTER_KERNEL_TARGET (the level's function attribute), its vector
// type V of kLanes bytes with the operations classify() uses, and gather(),
// which appends the values at the set bits of a mask to a buffer (with 8
// bytes of room past them) and returns how many it appended.
//
// The text is walked in windows of kWindow bytes, one mask bit a byte.
// classify() gives for every byte the value of the up to three digits
// before it, and whether they make more than 255; takenTerminators() says
// which numbers the window hands over. The end of the text cuts the last
// window too: it is a copy padded with zero bytes. The values at the
// terminators taken are gathered, and whole triples go to the pixels.

// The values of the digits before each byte. Only the values and the range
// at terminators are used, where the byte before is a digit: the ones are
// taken as they are, the tens and hundreds are 0 where their byte is no
// digit, and the hundreds count only where the tens are a digit too. Ones
// and tens fit a byte (at most 99); with hundreds of 0, 1 or 2 a valid value
// is below 256 and fits one as well, and it is too large where the hundreds
// exceed 2, or are 2 with tens and ones above 55 (aboveLimit()).
COLORRASTER_KERNEL_TARGET inline void classify(const unsigned char* w, Window& win) {
  const V zeroChar = set1('0');
  const V nine = set1(9);
  Mask digits = 0;
  Mask spaces = 0;
  Mask large = 0;
  for (std::size_t k = 0; k < kWindow; k += kLanes) {
    const V bytes = load(w + k);
    const V v0 = sub(bytes, zeroChar);
    const V ones = sub(load(w + k - 1), zeroChar);
    const V v2 = sub(load(w + k - 2), zeroChar);
    const V v3 = sub(load(w + k - 3), zeroChar);
    const auto isDigit2 = atMost(v2, nine);  // a mask where the level has them
    const V tens = both(v2, isDigit2);
    const V hundreds = both(both(v3, atMost(v3, nine)), isDigit2);
    const V low = add(ones, add(times8(tens), add(tens, tens)));
    store(win.values + k, add(low, hundredsValue(hundreds)));
    const auto space = either(equal(bytes, set1(' ')), atMost(sub(bytes, set1('\t')), set1('\r' - '\t')));
    digits |= static_cast<Mask>(Mask{bitsOf(atMost(v0, nine))} << k);
    spaces |= static_cast<Mask>(Mask{bitsOf(space)} << k);
    large |= static_cast<Mask>(Mask{bitsOf(aboveLimit(hundreds, low))} << k);
  }
  win.digits = digits;
  win.spaces = spaces;
  win.large = large;
}

// The triples of a window are copied to the pixels during the next one:
// read back at once, the staged bytes are loaded across the several smaller
// stores that gathered them, which waits until those stores are done
// (copying at once measured 5-10 % slower at every level). The staging
// buffers alternate, the values of a triple not yet whole moving to the
// next.
COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  RGBColor* pixel = pixelOut;
  unsigned char staged[2][2 + kWindow + 8] = {};  // values not yet in a whole triple, then this window's
  unsigned char* current = staged[0];
  std::size_t carried = 0;
  RGBColor* copyTo = pixel;  // the triples gathered but not yet copied
  const unsigned char* copyFrom = current;
  std::size_t copyBytes = 0;
  std::size_t stop = 0;  // just after the last digit of the last triple taken
  Mask previous = 0;     // digit bits of the previous window; none before the text
  alignas(64) unsigned char padded[4 + kWindow];
  for (std::size_t pos = 0; pos < n; pos += kWindow) {
    const std::size_t available = n - pos;
    const unsigned char* w = reinterpret_cast<const unsigned char*>(text) + pos;
    if (pos == 0 || available < kWindow) {
      // Nothing before the text is read: the first window looks back at
      // zero bytes, which are no digits.
      std::memset(padded, 0, sizeof padded);
      if (pos != 0) std::memcpy(padded, w - 4, 4);
      std::memcpy(padded + 4, w, available < kWindow ? available : kWindow);
      w = padded + 4;
    }
    Window win;
    classify(w, win);
    if (copyBytes != 0) {
      copyTriples(copyTo, copyFrom, copyBytes);
      copyBytes = 0;
    }
    bool last = false;
    const Mask taken = takenTerminators(win.digits, win.spaces, win.large, previous, last);
    const std::size_t before = carried;
    const std::size_t count = before + gather(win.values, taken, current + before);
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    bool full = false;
    if (triples >= room) {
      triples = room;
      full = last = true;
    }
    if (triples != 0) {
      copyTo = pixel;
      copyFrom = current;
      copyBytes = 3 * triples;
      pixel += triples;
      carried = count - 3 * triples;
      // Where the image ends, more numbers of this window may follow the
      // last triple it takes (once a read).
      stop =
          pos + static_cast<std::size_t>(full ? nthBit(taken, 3 * triples - 1 - before) : bitBelowTop(taken, carried));
      // Two bytes move whatever `carried` is (0 to 2): no branch.
      unsigned char* const next = current == staged[0] ? staged[1] : staged[0];
      next[0] = current[3 * triples];
      next[1] = current[3 * triples + 1];
      current = next;
    } else {
      carried = count;
    }
    if (last) break;
    previous = win.digits;
  }
  if (copyBytes != 0) copyTriples(copyTo, copyFrom, copyBytes);
  pixelOut = pixel;
  return stop;
}

}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse42
#endif

#if defined(COLORRASTER_LEVEL_avx2)
namespace level_avx2 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx2)
namespace {
using V = __m256i;
constexpr std::size_t kLanes = 32;
COLORRASTER_KERNEL_TARGET inline V load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
COLORRASTER_KERNEL_TARGET inline void store(unsigned char* p, V v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V add(V a, V b) { return _mm256_add_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V both(V a, V b) { return _mm256_and_si256(a, b); }
COLORRASTER_KERNEL_TARGET inline V either(V a, V b) { return _mm256_or_si256(a, b); }
COLORRASTER_KERNEL_TARGET inline V atMost(V a, V b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }
COLORRASTER_KERNEL_TARGET inline V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V greater(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V times8(V a) { return _mm256_slli_epi16(a, 3); }
COLORRASTER_KERNEL_TARGET inline std::uint32_t bitsOf(V a) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
}
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  return _mm256_setr_epi8(static_cast<char>(bytes)..., static_cast<char>(bytes)...);
}
// ---- lib/ppm/ShuffleDigits.inl
// SPDX-License-Identifier: MIT
// With a byte shuffle, 100 times the hundreds digit (modulo 256) and the
// largest tens and ones each hundreds digit allows are looked up in 16-byte
// tables: 99 and more pass for 0 and 1, 55 for 2, nothing for 3 to 9 (the
// signed comparison takes every low value above -1). Scan.cpp includes it in
// each level with shuffle(), which gives 0 for an index of 16 and above, and
// table(...), which repeats a 16-byte table in each 128-bit lane.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return shuffle(table(0, 100, 200, 44, 144, 244, 88, 188, 32, 132, 0, 0, 0, 0, 0, 0), hundreds);
}
COLORRASTER_KERNEL_TARGET inline auto aboveLimit(V hundreds, V low) {
  return greater(low, shuffle(table(127, 127, 55, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0), hundreds));
}

// ---- lib/ppm/ShuffleGather.inl
// SPDX-License-Identifier: MIT
// gather() for the x86 levels with a byte shuffle (SSSE3 and later): eight
// bytes at a time, one shuffle each, from the table of kPackTable.
COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  std::size_t count = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto bits = static_cast<unsigned>(mask >> g & 0xff);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + g));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffles[bits]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count), _mm_shuffle_epi8(bytes, order));
    count += static_cast<std::size_t>(bitCount(bits));
  }
  return count;
}

// The kernel, on the operations above.
// ---- lib/ppm/ScanKernel.inl
// SPDX-License-Identifier: MIT
// The scanning kernel of the vector levels but AVX-512 (which has its own in
// Scan.cpp), written once and compiled once per instruction-set level:
// Scan.cpp includes it inside each level's namespace, after defining
// COLORRASTER_KERNEL_TARGET (the level's function attribute), its vector
// type V of kLanes bytes with the operations classify() uses, and gather(),
// which appends the values at the set bits of a mask to a buffer (with 8
// bytes of room past them) and returns how many it appended.
//
// The text is walked in windows of kWindow bytes, one mask bit a byte.
// classify() gives for every byte the value of the up to three digits
// before it, and whether they make more than 255; takenTerminators() says
// which numbers the window hands over. The end of the text cuts the last
// window too: it is a copy padded with zero bytes. The values at the
// terminators taken are gathered, and whole triples go to the pixels.

// The values of the digits before each byte. Only the values and the range
// at terminators are used, where the byte before is a digit: the ones are
// taken as they are, the tens and hundreds are 0 where their byte is no
// digit, and the hundreds count only where the tens are a digit too. Ones
// and tens fit a byte (at most 99); with hundreds of 0, 1 or 2 a valid value
// is below 256 and fits one as well, and it is too large where the hundreds
// exceed 2, or are 2 with tens and ones above 55 (aboveLimit()).
COLORRASTER_KERNEL_TARGET inline void classify(const unsigned char* w, Window& win) {
  const V zeroChar = set1('0');
  const V nine = set1(9);
  Mask digits = 0;
  Mask spaces = 0;
  Mask large = 0;
  for (std::size_t k = 0; k < kWindow; k += kLanes) {
    const V bytes = load(w + k);
    const V v0 = sub(bytes, zeroChar);
    const V ones = sub(load(w + k - 1), zeroChar);
    const V v2 = sub(load(w + k - 2), zeroChar);
    const V v3 = sub(load(w + k - 3), zeroChar);
    const auto isDigit2 = atMost(v2, nine);  // a mask where the level has them
    const V tens = both(v2, isDigit2);
    const V hundreds = both(both(v3, atMost(v3, nine)), isDigit2);
    const V low = add(ones, add(times8(tens), add(tens, tens)));
    store(win.values + k, add(low, hundredsValue(hundreds)));
    const auto space = either(equal(bytes, set1(' ')), atMost(sub(bytes, set1('\t')), set1('\r' - '\t')));
    digits |= static_cast<Mask>(Mask{bitsOf(atMost(v0, nine))} << k);
    spaces |= static_cast<Mask>(Mask{bitsOf(space)} << k);
    large |= static_cast<Mask>(Mask{bitsOf(aboveLimit(hundreds, low))} << k);
  }
  win.digits = digits;
  win.spaces = spaces;
  win.large = large;
}

// The triples of a window are copied to the pixels during the next one:
// read back at once, the staged bytes are loaded across the several smaller
// stores that gathered them, which waits until those stores are done
// (copying at once measured 5-10 % slower at every level). The staging
// buffers alternate, the values of a triple not yet whole moving to the
// next.
COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  RGBColor* pixel = pixelOut;
  unsigned char staged[2][2 + kWindow + 8] = {};  // values not yet in a whole triple, then this window's
  unsigned char* current = staged[0];
  std::size_t carried = 0;
  RGBColor* copyTo = pixel;  // the triples gathered but not yet copied
  const unsigned char* copyFrom = current;
  std::size_t copyBytes = 0;
  std::size_t stop = 0;  // just after the last digit of the last triple taken
  Mask previous = 0;     // digit bits of the previous window; none before the text
  alignas(64) unsigned char padded[4 + kWindow];
  for (std::size_t pos = 0; pos < n; pos += kWindow) {
    const std::size_t available = n - pos;
    const unsigned char* w = reinterpret_cast<const unsigned char*>(text) + pos;
    if (pos == 0 || available < kWindow) {
      // Nothing before the text is read: the first window looks back at
      // zero bytes, which are no digits.
      std::memset(padded, 0, sizeof padded);
      if (pos != 0) std::memcpy(padded, w - 4, 4);
      std::memcpy(padded + 4, w, available < kWindow ? available : kWindow);
      w = padded + 4;
    }
    Window win;
    classify(w, win);
    if (copyBytes != 0) {
      copyTriples(copyTo, copyFrom, copyBytes);
      copyBytes = 0;
    }
    bool last = false;
    const Mask taken = takenTerminators(win.digits, win.spaces, win.large, previous, last);
    const std::size_t before = carried;
    const std::size_t count = before + gather(win.values, taken, current + before);
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    bool full = false;
    if (triples >= room) {
      triples = room;
      full = last = true;
    }
    if (triples != 0) {
      copyTo = pixel;
      copyFrom = current;
      copyBytes = 3 * triples;
      pixel += triples;
      carried = count - 3 * triples;
      // Where the image ends, more numbers of this window may follow the
      // last triple it takes (once a read).
      stop =
          pos + static_cast<std::size_t>(full ? nthBit(taken, 3 * triples - 1 - before) : bitBelowTop(taken, carried));
      // Two bytes move whatever `carried` is (0 to 2): no branch.
      unsigned char* const next = current == staged[0] ? staged[1] : staged[0];
      next[0] = current[3 * triples];
      next[1] = current[3 * triples + 1];
      current = next;
    } else {
      carried = count;
    }
    if (last) break;
    previous = win.digits;
  }
  if (copyBytes != 0) copyTriples(copyTo, copyFrom, copyBytes);
  pixelOut = pixel;
  return stop;
}

}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx2
#endif

#if defined(COLORRASTER_LEVEL_avx512)
// A window in one register and its classes as masks. The rules are the
// other vector levels' (ScanKernel.inl; worked on the lanes in 32-bit
// code); what AVX-512 changes is where the bytes go. Masked loads read only
// the text, even in the first and last windows, so nothing is copied; the
// values at the taken terminators are compressed in the register, put
// behind the 0 to 2 values carried from the window before by one expand,
// and stored to the pixels by one masked store of whole triples.
namespace level_avx512 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx512)
namespace {
using V = __m512i;
using M = __mmask64;
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm512_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm512_shuffle_epi8(table, index); }
COLORRASTER_KERNEL_TARGET inline M greater(V a, V b) { return _mm512_cmpgt_epi8_mask(a, b); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  // The masked form: the plain one leaves gcc 12 warning of an undefined source.
  return _mm512_maskz_broadcast_i32x4(0xffff, _mm_setr_epi8(static_cast<char>(bytes)...));
}
// ---- lib/ppm/ShuffleDigits.inl
// SPDX-License-Identifier: MIT
// With a byte shuffle, 100 times the hundreds digit (modulo 256) and the
// largest tens and ones each hundreds digit allows are looked up in 16-byte
// tables: 99 and more pass for 0 and 1, 55 for 2, nothing for 3 to 9 (the
// signed comparison takes every low value above -1). Scan.cpp includes it in
// each level with shuffle(), which gives 0 for an index of 16 and above, and
// table(...), which repeats a 16-byte table in each 128-bit lane.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return shuffle(table(0, 100, 200, 44, 144, 244, 88, 188, 32, 132, 0, 0, 0, 0, 0, 0), hundreds);
}
COLORRASTER_KERNEL_TARGET inline auto aboveLimit(V hundreds, V low) {
  return greater(low, shuffle(table(127, 127, 55, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0), hundreds));
}


// A window is the 64 bytes of a register at every word size: what a
// window costs is mostly the same whatever its size, and 32-byte windows
// read at half the speed. Its masks go to general registers a word at a
// time (two in 32-bit code, which has no kmovq between a mask and general
// registers, and where a 64-bit mask otherwise goes through memory).
constexpr std::size_t kLanes = 64;
constexpr std::size_t kWordBits = 8 * sizeof(Mask);
constexpr std::size_t kWords = kLanes / kWordBits;

// The masks of a window as words, lowest lanes first. The conversions are
// templates so that each form is compiled only for its count of words.
template <std::size_t Count>
struct WordsOf {
  Mask word[Count];
};
using Words = WordsOf<kWords>;

template <std::size_t Count = kWords>
COLORRASTER_KERNEL_TARGET inline WordsOf<Count> wordsOf(M lanes) {
  if constexpr (Count == 1) {
    return {{static_cast<Mask>(lanes)}};
  } else {
#if defined(__clang__)
    // clang takes each half through memory too: through a vector of the
    // lanes instead. The masked extract, as in table().
    const V bytes = _mm512_movm_epi8(lanes);
    return {{static_cast<Mask>(_mm256_movemask_epi8(_mm512_castsi512_si256(bytes))),
             static_cast<Mask>(_mm256_movemask_epi8(_mm512_maskz_extracti64x4_epi64(0xf, bytes, 1)))}};
#else
    // A shift by 0 keeps the low half in a mask register: the plain
    // conversion takes the whole mask through memory.
    return {{_cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(lanes, 0))),
             _cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(lanes, 32)))}};
#endif
  }
}

template <std::size_t Count = kWords>
COLORRASTER_KERNEL_TARGET inline M lanesOf(const WordsOf<Count>& words) {
  if constexpr (Count == 1) {
    return static_cast<M>(words.word[0]);
  } else {
    return _mm512_kunpackd(static_cast<M>(_cvtu32_mask32(words.word[1])),
                           static_cast<M>(_cvtu32_mask32(words.word[0])));
  }
}

// Lanes 0 to n - 1, and lanes n on, for n below 64. In 32-bit code a
// 64-bit mask is one load from a table: built from two words, it cost seven
// instructions.
struct LaneTable {
  M below[64];
};

constexpr LaneTable makeLaneTable() {
  LaneTable table{};
  for (std::size_t n = 0; n < 64; ++n) table.below[n] = (M{1} << n) - 1;
  return table;
}

alignas(64) constexpr LaneTable kLaneTable = makeLaneTable();

COLORRASTER_KERNEL_TARGET inline M lanesBelow(std::size_t n) {
  if constexpr (kWords == 1) {
    return lowBitsBelow<M>(static_cast<int>(n));
  } else {
    return kLaneTable.below[n];
  }
}

COLORRASTER_KERNEL_TARGET inline M lanesFrom(std::size_t n) {
  if constexpr (kWords == 1) {
    return static_cast<M>(~M{0} << n);
  } else {
    return _knot_mask64(lanesBelow(n));
  }
}

// The bytes of the window at text + pos and the three before each of them,
// minus '0'; bytes outside the text read as 0 - '0', which is no digit and
// no whitespace, as the zero padding of the other levels.
struct Bytes {
  V at, minus1, minus2, minus3;
};

// Lane i of the load k bytes back reads text[pos + i - k]: inside the text
// for i < available + k, and for i >= k in the first window. clang 14 with
// AddressSanitizer and recoverable UndefinedBehaviorSanitizer crashes where
// it is inlined ("Cannot emit physreg copy instruction"); it runs at the
// ends of the text only, where a call costs nothing that shows.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLORRASTER_LOAD_BACK __attribute__((noinline))
#endif
#endif
#if !defined(COLORRASTER_LOAD_BACK)
#define COLORRASTER_LOAD_BACK inline
#endif
COLORRASTER_KERNEL_TARGET COLORRASTER_LOAD_BACK V loadBack(const unsigned char* text, std::size_t pos, std::size_t n,
                                                           std::size_t k) {
  const std::size_t available = n - pos;
  M inside = available + k >= kLanes ? ~M{0} : lanesBelow(available + k);
  if (pos == 0) inside = _kand_mask64(inside, lanesFrom(k));
  return _mm512_sub_epi8(_mm512_maskz_loadu_epi8(inside, text + pos - k), set1('0'));
}

COLORRASTER_KERNEL_TARGET inline Bytes loadWindow(const unsigned char* text, std::size_t pos, std::size_t n) {
  if (pos != 0 && n - pos >= kLanes) {
    const V zeroChar = set1('0');
    const unsigned char* w = text + pos;
    return {_mm512_sub_epi8(_mm512_loadu_si512(w), zeroChar), _mm512_sub_epi8(_mm512_loadu_si512(w - 1), zeroChar),
            _mm512_sub_epi8(_mm512_loadu_si512(w - 2), zeroChar), _mm512_sub_epi8(_mm512_loadu_si512(w - 3), zeroChar)};
  }
  return {loadBack(text, pos, n, 0), loadBack(text, pos, n, 1), loadBack(text, pos, n, 2), loadBack(text, pos, n, 3)};
}

COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  RGBColor* pixel = pixelOut;
  const V nine = set1(9);
  V carry = _mm512_setzero_si512();  // in its first lanes, the values of a triple not yet whole
  std::size_t carried = 0;
  // The terminator of the last triple taken, found once at the end: set bit
  // `stopIndex` of `stopTaken` in the window at `stopPos`.
  std::size_t stopPos = 0;
  Words stopTaken{};
  std::size_t stopIndex = 0;
  Mask previous = 0;  // with one word, the digit bits of the window before; none before the text
  for (std::size_t pos = 0; pos < n; pos += kLanes) {
    const Bytes b = loadWindow(bytes, pos, n);
    // The value of the up to three digits before each byte, as in
    // ScanKernel.inl's classify().
    const M digit2 = _mm512_cmple_epu8_mask(b.minus2, nine);
    const M digits23 = _mm512_mask_cmple_epu8_mask(digit2, b.minus3, nine);
    const V tens = _mm512_maskz_mov_epi8(digit2, b.minus2);
    const V hundreds = _mm512_maskz_mov_epi8(digits23, b.minus3);
    const V low = _mm512_add_epi8(b.minus1, _mm512_add_epi8(_mm512_slli_epi16(tens, 3), _mm512_add_epi8(tens, tens)));
    const V values = _mm512_add_epi8(low, hundredsValue(hundreds));
    const M digits = _mm512_cmple_epu8_mask(b.at, nine);
    // Classic whitespace: ' ' and '\t' to '\r', less '0' (modulo 256).
    const M spaces = _kor_mask64(_mm512_cmpeq_epi8_mask(b.at, set1(' ' - '0')),
                                 _mm512_cmple_epu8_mask(_mm512_sub_epi8(b.at, set1('\t' - '0')), set1('\r' - '\t')));
    const M large = aboveLimit(hundreds, low);
    bool last = false;
    Words taken{};
    const std::size_t before = carried;
    std::size_t count = before;
    if constexpr (kWords == 1) {
      taken.word[0] = takenTerminators(static_cast<Mask>(digits), static_cast<Mask>(spaces), static_cast<Mask>(large),
                                       previous, last);
      previous = static_cast<Mask>(digits);
      count += static_cast<std::size_t>(bitCount(taken.word[0]));
    } else {
      // The same rule on the lanes, the loads back giving the digits before
      // each byte: no mask crosses from one word to the next, and only two
      // go to general registers. With masks in register pairs the shifts
      // cost more than these compares; in 64-bit code, less.
      const M digit1 = _mm512_cmple_epu8_mask(b.minus1, nine);
      const M terminators = _kand_mask64(spaces, digit1);
      const M fourthDigit = _kand_mask64(_kand_mask64(digits23, digit1), digits);
      const M cuts = _kor_mask64(_kor_mask64(_knot_mask64(_kor_mask64(digits, spaces)), fourthDigit),
                                 _kand_mask64(large, terminators));
      const Words terminatorWords = wordsOf(terminators);
      const Words cutWords = wordsOf(cuts);
#pragma GCC unroll 2
      for (std::size_t h = 0; h < kWords; ++h) {
        taken.word[h] = terminatorsBeforeCut(terminatorWords.word[h], cutWords.word[h], last);
        count += static_cast<std::size_t>(bitCount(taken.word[h]));
        if (last) break;
      }
    }
    // At most 2 + kLanes / 2 values: a terminator needs a digit before it.
    const V all = _mm512_mask_expand_epi8(carry, lanesFrom(before), _mm512_maskz_compress_epi8(lanesOf(taken), values));
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    if (triples >= room) {
      triples = room;
      last = true;
    }
    if (triples != 0) {
      const M whole = lanesBelow(3 * triples);
      _mm512_mask_storeu_epi8(pixel, whole, all);
      pixel += triples;
      carried = count - 3 * triples;
      stopPos = pos;
      stopTaken = taken;
      stopIndex = 3 * triples - 1 - before;
      carry = _mm512_maskz_compress_epi8(_knot_mask64(whole), all);
    } else {
      carried = count;
      carry = all;
    }
    if (last) break;
  }
  pixelOut = pixel;
  for (std::size_t h = 0; h < kWords; ++h) {
    const auto inWord = static_cast<std::size_t>(bitCount(stopTaken.word[h]));
    if (stopIndex < inWord)
      return stopPos + kWordBits * h + static_cast<std::size_t>(nthBit(stopTaken.word[h], stopIndex));
    stopIndex -= inWord;
  }
  return 0;
}
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx512
#endif

#if defined(COLORRASTER_LEVEL_neon)
namespace level_neon {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(neon)
namespace {
using V = uint8x16_t;
constexpr std::size_t kLanes = 16;
inline V load(const unsigned char* p) { return vld1q_u8(p); }
inline void store(unsigned char* p, V v) { vst1q_u8(p, v); }
inline V set1(int c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
inline V add(V a, V b) { return vaddq_u8(a, b); }
inline V sub(V a, V b) { return vsubq_u8(a, b); }
inline V both(V a, V b) { return vandq_u8(a, b); }
inline V either(V a, V b) { return vorrq_u8(a, b); }
inline V atMost(V a, V b) { return vcleq_u8(a, b); }
inline V equal(V a, V b) { return vceqq_u8(a, b); }
inline V greater(V a, V b) { return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b)); }
inline V times8(V a) { return vshlq_n_u8(a, 3); }
// NEON has no movemask: each lane of a comparison keeps its own bit, and
// each half adds up to one byte.
inline std::uint32_t bitsOf(V a) {
  static const std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const V weighted = vandq_u8(a, vld1q_u8(kWeights));
  return std::uint32_t{vaddv_u8(vget_low_u8(weighted))} | std::uint32_t{vaddv_u8(vget_high_u8(weighted))} << 8;
}
// Lanes with an index of 16 and above become 0, as with pshufb.
inline V shuffle(V table, V index) { return vqtbl1q_u8(table, index); }
template <class... Bytes>
inline V table(Bytes... bytes) {
  const std::uint8_t values[16] = {static_cast<std::uint8_t>(bytes)...};
  return vld1q_u8(values);
}
// ---- lib/ppm/ShuffleDigits.inl
// SPDX-License-Identifier: MIT
// With a byte shuffle, 100 times the hundreds digit (modulo 256) and the
// largest tens and ones each hundreds digit allows are looked up in 16-byte
// tables: 99 and more pass for 0 and 1, 55 for 2, nothing for 3 to 9 (the
// signed comparison takes every low value above -1). Scan.cpp includes it in
// each level with shuffle(), which gives 0 for an index of 16 and above, and
// table(...), which repeats a 16-byte table in each 128-bit lane.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return shuffle(table(0, 100, 200, 44, 144, 244, 88, 188, 32, 132, 0, 0, 0, 0, 0, 0), hundreds);
}
COLORRASTER_KERNEL_TARGET inline auto aboveLimit(V hundreds, V low) {
  return greater(low, shuffle(table(127, 127, 55, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0), hundreds));
}

inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  std::size_t count = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto bits = static_cast<unsigned>(mask >> g & 0xff);
    // Indices of 8 and above (0x80 in the table) give 0.
    vst1_u8(out + count, vtbl1_u8(vld1_u8(values + g), vld1_u8(kPackTable.shuffles[bits])));
    count += static_cast<std::size_t>(bitCount(bits));
  }
  return count;
}
// The kernel, on the operations above.
// ---- lib/ppm/ScanKernel.inl
// SPDX-License-Identifier: MIT
// The scanning kernel of the vector levels but AVX-512 (which has its own in
// Scan.cpp), written once and compiled once per instruction-set level:
// Scan.cpp includes it inside each level's namespace, after defining
// COLORRASTER_KERNEL_TARGET (the level's function attribute), its vector
// type V of kLanes bytes with the operations classify() uses, and gather(),
// which appends the values at the set bits of a mask to a buffer (with 8
// bytes of room past them) and returns how many it appended.
//
// The text is walked in windows of kWindow bytes, one mask bit a byte.
// classify() gives for every byte the value of the up to three digits
// before it, and whether they make more than 255; takenTerminators() says
// which numbers the window hands over. The end of the text cuts the last
// window too: it is a copy padded with zero bytes. The values at the
// terminators taken are gathered, and whole triples go to the pixels.

// The values of the digits before each byte. Only the values and the range
// at terminators are used, where the byte before is a digit: the ones are
// taken as they are, the tens and hundreds are 0 where their byte is no
// digit, and the hundreds count only where the tens are a digit too. Ones
// and tens fit a byte (at most 99); with hundreds of 0, 1 or 2 a valid value
// is below 256 and fits one as well, and it is too large where the hundreds
// exceed 2, or are 2 with tens and ones above 55 (aboveLimit()).
COLORRASTER_KERNEL_TARGET inline void classify(const unsigned char* w, Window& win) {
  const V zeroChar = set1('0');
  const V nine = set1(9);
  Mask digits = 0;
  Mask spaces = 0;
  Mask large = 0;
  for (std::size_t k = 0; k < kWindow; k += kLanes) {
    const V bytes = load(w + k);
    const V v0 = sub(bytes, zeroChar);
    const V ones = sub(load(w + k - 1), zeroChar);
    const V v2 = sub(load(w + k - 2), zeroChar);
    const V v3 = sub(load(w + k - 3), zeroChar);
    const auto isDigit2 = atMost(v2, nine);  // a mask where the level has them
    const V tens = both(v2, isDigit2);
    const V hundreds = both(both(v3, atMost(v3, nine)), isDigit2);
    const V low = add(ones, add(times8(tens), add(tens, tens)));
    store(win.values + k, add(low, hundredsValue(hundreds)));
    const auto space = either(equal(bytes, set1(' ')), atMost(sub(bytes, set1('\t')), set1('\r' - '\t')));
    digits |= static_cast<Mask>(Mask{bitsOf(atMost(v0, nine))} << k);
    spaces |= static_cast<Mask>(Mask{bitsOf(space)} << k);
    large |= static_cast<Mask>(Mask{bitsOf(aboveLimit(hundreds, low))} << k);
  }
  win.digits = digits;
  win.spaces = spaces;
  win.large = large;
}

// The triples of a window are copied to the pixels during the next one:
// read back at once, the staged bytes are loaded across the several smaller
// stores that gathered them, which waits until those stores are done
// (copying at once measured 5-10 % slower at every level). The staging
// buffers alternate, the values of a triple not yet whole moving to the
// next.
COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  RGBColor* pixel = pixelOut;
  unsigned char staged[2][2 + kWindow + 8] = {};  // values not yet in a whole triple, then this window's
  unsigned char* current = staged[0];
  std::size_t carried = 0;
  RGBColor* copyTo = pixel;  // the triples gathered but not yet copied
  const unsigned char* copyFrom = current;
  std::size_t copyBytes = 0;
  std::size_t stop = 0;  // just after the last digit of the last triple taken
  Mask previous = 0;     // digit bits of the previous window; none before the text
  alignas(64) unsigned char padded[4 + kWindow];
  for (std::size_t pos = 0; pos < n; pos += kWindow) {
    const std::size_t available = n - pos;
    const unsigned char* w = reinterpret_cast<const unsigned char*>(text) + pos;
    if (pos == 0 || available < kWindow) {
      // Nothing before the text is read: the first window looks back at
      // zero bytes, which are no digits.
      std::memset(padded, 0, sizeof padded);
      if (pos != 0) std::memcpy(padded, w - 4, 4);
      std::memcpy(padded + 4, w, available < kWindow ? available : kWindow);
      w = padded + 4;
    }
    Window win;
    classify(w, win);
    if (copyBytes != 0) {
      copyTriples(copyTo, copyFrom, copyBytes);
      copyBytes = 0;
    }
    bool last = false;
    const Mask taken = takenTerminators(win.digits, win.spaces, win.large, previous, last);
    const std::size_t before = carried;
    const std::size_t count = before + gather(win.values, taken, current + before);
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    bool full = false;
    if (triples >= room) {
      triples = room;
      full = last = true;
    }
    if (triples != 0) {
      copyTo = pixel;
      copyFrom = current;
      copyBytes = 3 * triples;
      pixel += triples;
      carried = count - 3 * triples;
      // Where the image ends, more numbers of this window may follow the
      // last triple it takes (once a read).
      stop =
          pos + static_cast<std::size_t>(full ? nthBit(taken, 3 * triples - 1 - before) : bitBelowTop(taken, carried));
      // Two bytes move whatever `carried` is (0 to 2): no branch.
      unsigned char* const next = current == staged[0] ? staged[1] : staged[0];
      next[0] = current[3 * triples];
      next[1] = current[3 * triples + 1];
      current = next;
    } else {
      carried = count;
    }
    if (last) break;
    previous = win.digits;
  }
  if (copyBytes != 0) copyTriples(copyTo, copyFrom, copyBytes);
  pixelOut = pixel;
  return stop;
}
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_neon
#endif

}  // namespace colorraster_ppm
// ---- lib/ppm/StdioFile.cpp

// SPDX-License-Identifier: MIT
// The C library's FILE under the standard streams: which buffers hand their
// characters to a FILE one getc() or one fwrite() at a time, and what a FILE's
// own buffer holds. Only glibc is known here (docs/HACKING.md says what other
// C libraries would need); everywhere else every answer is "no".
// StdioFile.h: above

#include <streambuf>

#if defined(__GLIBC__) && (defined(__GXX_RTTI) || defined(__cpp_rtti)) && \
    (defined(__GLIBCXX__) || defined(_LIBCPP_VERSION))
#define COLORRASTER_STDIO_GLIBC 1
#include <stdio_ext.h>

#include <cstring>
#include <locale>
#include <typeinfo>
#if defined(__GLIBCXX__)
#include <ext/stdio_sync_filebuf.h>
#endif
#else
#define COLORRASTER_STDIO_GLIBC 0
#endif

namespace colorraster_ppm {
namespace stdio {
namespace {

#if COLORRASTER_STDIO_GLIBC
// glibc: a FILE's read buffer is the public fields _IO_read_ptr to
// _IO_read_end, and getc() takes the character at _IO_read_ptr wherever it
// is below _IO_read_end, whatever the FILE's mode (its push-back area, a
// mapped file, a put mode that has emptied them); past them it calls
// __uflow(), which refills. So the reader takes those characters in place,
// and leaves every refill to the buffer's own getc().
//
// Below this glibc writes an fwrite() past the room straight through, not in
// whole buffers.
constexpr std::size_t kLeastWholeBuffer = 128;

#if defined(_LIBCPP_VERSION)
// libc++ (<__std_stream>): std::cin always reads through __stdinbuf<char>, a
// getc() a character, and std::cout, std::cerr and std::clog write through
// __stdoutbuf<char>, an fwrite() a call; sync_with_stdio(false) changes
// neither. Both are hidden classes: they are known by their mangled names,
// and their FILE by this copy of the start of their layout, held against the
// FILE each is known to have (stdin; stdout or stderr), so that another
// layout turns the fast paths off. A character that sungetc() put back into
// __stdinbuf is taken by the header's extraction, before any scan. Their
// locale's codecvt must convert nothing: each converts through it.
constexpr const char* kStdinbufName = "NSt3__110__stdinbufIcEE";
constexpr const char* kStdoutbufName = "NSt3__111__stdoutbufIcEE";
struct LibcxxStdbuf : std::streambuf {
  std::FILE* file;
};

bool convertsNothing(const std::streambuf& buffer) {
  const auto& facet = std::use_facet<std::codecvt<char, char, std::mbstate_t>>(buffer.getloc());
  return facet.always_noconv() && facet.encoding() == 1;
}
#endif
#endif

}  // namespace

namespace {

// The FILE under `buffer` where it is the standard library's class over
// stdin (`input`) or over stdout and stderr, as readsThrough() and
// writesThrough() say.
std::FILE* standardFile(std::streambuf& buffer, bool input) {
#if COLORRASTER_STDIO_GLIBC && defined(__GLIBCXX__)
  static_cast<void>(input);
  if (typeid(buffer) != typeid(__gnu_cxx::stdio_sync_filebuf<char>)) return nullptr;
  return static_cast<__gnu_cxx::stdio_sync_filebuf<char>&>(buffer).file();
#elif COLORRASTER_STDIO_GLIBC && defined(_LIBCPP_VERSION)
  if (std::strcmp(typeid(buffer).name(), input ? kStdinbufName : kStdoutbufName) != 0) return nullptr;
  std::FILE* const file = static_cast<const LibcxxStdbuf&>(buffer).file;
  const bool known = input ? file == stdin : file == stdout || file == stderr;
  return known && convertsNothing(buffer) ? file : nullptr;
#else
  static_cast<void>(buffer);
  static_cast<void>(input);
  return nullptr;
#endif
}

}  // namespace

std::FILE* readsThrough(std::streambuf& buffer) { return standardFile(buffer, true); }
std::FILE* writesThrough(std::streambuf& buffer) { return standardFile(buffer, false); }

#if COLORRASTER_STDIO_GLIBC
void lock(std::FILE* file) { flockfile(file); }
void unlock(std::FILE* file) { funlockfile(file); }

Readable readable(std::FILE* file) {
  if (file->_IO_read_ptr == nullptr || file->_IO_read_ptr >= file->_IO_read_end) return {nullptr, nullptr};
  return {file->_IO_read_ptr, file->_IO_read_end};
}

void takeUpTo(std::FILE* file, char* to) { file->_IO_read_ptr = to; }

bool writesWholeBuffers(std::FILE* file) {
  return fileno(file) >= 0 && __flbf(file) == 0 && __fbufsize(file) >= kLeastWholeBuffer;
}

std::size_t writeRoom(std::FILE* file) {
  const std::size_t room = __fbufsize(file) - __fpending(file);
  return room != 0 ? room : __fbufsize(file) - 1;
}
#else
void lock(std::FILE*) {}
void unlock(std::FILE*) {}
Readable readable(std::FILE*) { return {nullptr, nullptr}; }
void takeUpTo(std::FILE*, char*) {}
bool writesWholeBuffers(std::FILE*) { return false; }
std::size_t writeRoom(std::FILE*) { return 0; }
#endif

}  // namespace stdio
}  // namespace colorraster_ppm
// ---- lib/ppm/StreamRules.cpp

// SPDX-License-Identifier: MIT
// What extraction and insertion do on the paths the fast reader and writer
// stand in for. Where the standard libraries differ in it, each library's
// rule is chosen here, at the top, by its own macro; the differential tests
// of the reader and the writer judge each.
// StreamRules.h: above

#include <climits>
#include <istream>
#include <locale>
#include <ostream>
#include <streambuf>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace colorraster_ppm {
namespace {

#if defined(_LIBCPP_VERSION)
// libc++ skips whitespace in the sentry, outside the extraction's handler: an
// exception from the buffer there passes through and sets nothing.
constexpr bool kSkipExceptionPassesThrough = true;
// A refused insertion sets badbit and failbit inside the insertion's handler:
// what they throw escapes only where badbit is among the exceptions.
constexpr bool kRefusalSetsFailbit = true;
#else
// libstdc++ catches it in the sentry: badbit, then failbit for the failed
// sentry.
constexpr bool kSkipExceptionPassesThrough = false;
// A refused insertion sets badbit; the next insertion's sentry adds failbit.
constexpr bool kRefusalSetsFailbit = false;
#endif

bool usesClassicLocale(const std::ios_base& s) { return s.getloc() == std::locale::classic(); }

void setQuietly(std::ios& s, std::ios_base::iostate bits) {
  try {
    s.setstate(bits);
  } catch (const std::ios_base::failure&) {
  }
}

}  // namespace

bool insertsPlainDecimal(std::ostream& os) {
  // A tie is flushed and unitbuf syncs around every insertion, and a stream
  // that is not good takes nothing: those streams are rare for images, and
  // insertion alone gets them right.
  const std::ios_base::fmtflags base = os.flags() & std::ios_base::basefield;
  return os.good() && os.rdbuf() != nullptr && os.tie() == nullptr && !(os.flags() & std::ios_base::unitbuf) &&
         (base == std::ios_base::dec || base == std::ios_base::fmtflags{}) && !(os.flags() & std::ios_base::showpos) &&
         usesClassicLocale(os);
}

bool extractsPlainDecimal(const std::istream& is) {
  // With stream exceptions enabled, extraction alone decides what is thrown.
  return (is.flags() & std::ios_base::basefield) == std::ios_base::dec && (is.flags() & std::ios_base::skipws) &&
         is.exceptions() == std::ios_base::goodbit && usesClassicLocale(is);
}

bool isClassicSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The forced unwinding carries no C++ object, which the sanitizer's null
// check would take for a null reference; kept out of line so that the
// attribute stays with the handler.
#if defined(__GNUC__)
__attribute__((noinline, no_sanitize("null")))
#endif
void setBadbitInHandler(std::ios& s) {
#if defined(__GLIBCXX__)
  // libstdc++ unwinds a cancelled thread with abi::__forced_unwind, which
  // must be rethrown; badbit is set as libstdc++'s own handlers set it,
  // without a second exception thrown (and caught) inside the handler, which
  // ends the forced unwinding with "FATAL: exception not rethrown".
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    s._M_setstate(std::ios_base::badbit);
    throw;
  } catch (...) {
  }
#endif
  const bool passOn = (s.exceptions() & std::ios_base::badbit) != 0;
  setQuietly(s, std::ios_base::badbit);
  if (passOn) throw;
}

void refuseInsertion(std::ostream& os) {
  if (kRefusalSetsFailbit) {
    try {
      os.setstate(std::ios_base::badbit | std::ios_base::failbit);
    } catch (...) {
      setBadbitInHandler(os);
    }
  } else {
    os.setstate(std::ios_base::badbit);
  }
}

namespace {

// The digits of a number from `c` on, after `result` (the value of those
// already taken, `digits` whether there were any), as the number's
// extraction takes them, leaving its state bits.
void takeDigits(std::istream& is, std::streambuf& buffer, std::char_traits<char>::int_type c, bool negative,
                bool digits, std::uint32_t result, std::uint32_t& value) {
  using Traits = std::char_traits<char>;
  const Traits::int_type end = Traits::eof();
  std::ios_base::iostate state = std::ios_base::goodbit;
  try {
    bool overflow = false;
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
    setBadbitInHandler(is);
    return;
  }
  if (state != std::ios_base::goodbit) is.setstate(state);
}

}  // namespace

// Skips whitespace, an optional sign, decimal digits; no digits gives 0 and
// failure, overflow the largest value and failure, a minus sign the value
// negated modulo 2^32. A buffer that throws gives badbit, and what the
// library's sentry does when it throws while whitespace is skipped.
void extractDecimal(std::istream& is, std::uint32_t& value) {
  std::streambuf& buffer = *is.rdbuf();
  if (!is.good()) {
    is.setstate(std::ios_base::failbit);
    return;
  }
  using Traits = std::char_traits<char>;
  const Traits::int_type end = Traits::eof();
  Traits::int_type c = end;
  try {
    c = buffer.sgetc();
    while (c != end && isClassicSpace(c)) c = buffer.snextc();
  } catch (...) {
    if (kSkipExceptionPassesThrough) throw;
    setBadbitInHandler(is);
    is.setstate(std::ios_base::failbit);
    return;
  }
  if (c == end) {
    is.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return;
  }
  bool negative = false;
  try {
    negative = c == '-';
    if (negative || c == '+') c = buffer.snextc();
  } catch (...) {
    setBadbitInHandler(is);
    return;
  }
  takeDigits(is, buffer, c, negative, false, 0, value);
}

void finishDecimal(std::istream& is, std::uint32_t taken, std::uint32_t& value) {
  std::streambuf& buffer = *is.rdbuf();
  std::char_traits<char>::int_type c = std::char_traits<char>::eof();
  try {
    c = buffer.sgetc();
  } catch (...) {
    setBadbitInHandler(is);
    return;
  }
  takeDigits(is, buffer, c, false, true, taken, value);
}

}  // namespace colorraster_ppm
