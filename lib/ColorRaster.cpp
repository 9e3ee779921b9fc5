// SPDX-License-Identifier: MIT
// ColorRaster: storage, resizing, and the P3 reader and writer with their fast paths.
#include "ColorRaster.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <istream>
#include <locale>
#include <memory>
#include <new>
#include <ostream>
#include <streambuf>
#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#if !defined(COLORRASTER_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#define COLORRASTER_SSE2 1
#include <emmintrin.h>
#else
#define COLORRASTER_SSE2 0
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

// The pixel loops have a fast path for streams whose numbers are plain
// decimal in the classic locale. There, the reader parses whole triples in
// place in the stream buffer's get area and the writer formats the channels
// through a table into large blocks. Every other stream, and everything the
// fast reader does not recognise, goes through standard insertion and
// extraction, which alone set the stream's flags and throw.
bool usesClassicLocale(const std::ios_base& s) { return s.getloc() == std::locale::classic(); }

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

// Where the standard libraries differ in what extraction and insertion do
// when the stream buffer fails or throws, the fast paths follow the library
// they are built with.
#if defined(_LIBCPP_VERSION)
// libc++ skips whitespace in the sentry, outside the extraction's handler: an
// exception from the buffer there passes through and sets nothing.
constexpr bool kSkipExceptionPassesThrough = true;
#else
// libstdc++ catches it in the sentry: badbit, then failbit for the failed
// sentry.
constexpr bool kSkipExceptionPassesThrough = false;
#endif

void setQuietly(std::ios& s, std::ios_base::iostate bits) {
  try {
    s.setstate(bits);
  } catch (const std::ios_base::failure&) {
  }
}

// Called inside a handler: sets badbit as the streams' own handlers do, and
// passes the exception on where badbit is among the stream's exceptions, and
// always for the unwinding of a cancelled thread, which is not ours to stop.
// That unwinding carries no C++ object, which the sanitizer's null check
// would take for a null reference; kept out of line so that the attribute
// stays with the handler.
#if defined(__GNUC__)
__attribute__((noinline, no_sanitize("null")))
#endif
void setBadbitInHandler(std::ios& s) {
#if defined(__GLIBCXX__)
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    setQuietly(s, std::ios_base::badbit);
    throw;
  } catch (...) {
  }
#endif
  const bool passOn = (s.exceptions() & std::ios_base::badbit) != 0;
  setQuietly(s, std::ios_base::badbit);
  if (passOn) throw;
}

// What a formatted insertion does when the buffer takes less than it is
// given.
void refuseInsertion(std::ostream& os) {
#if defined(_LIBCPP_VERSION)
  // badbit and failbit, inside the insertion's handler: what they throw
  // escapes only where badbit is among the exceptions.
  try {
    os.setstate(std::ios_base::badbit | std::ios_base::failbit);
  } catch (...) {
    setBadbitInHandler(os);
  }
#else
  // badbit; the next insertion's sentry adds failbit.
  os.setstate(std::ios_base::badbit);
#endif
}

// What `is >> value` does for an unsigned 32-bit value on a stream that
// extractsPlainDecimal() accepts, without the sentry's flush of a tied stream
// (the first triple of an image goes through extraction, which flushes it):
// skip whitespace, an optional sign, decimal digits; no digits gives 0 and
// failure, overflow the largest value and failure, a minus sign the value
// negated modulo 2^32. A buffer that throws gives badbit, and what the
// library's sentry does when it throws while whitespace is skipped.
void extractDecimal(std::istream& is, std::streambuf& buffer, std::uint32_t& value) {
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
  std::ios_base::iostate state = std::ios_base::goodbit;
  try {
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
    setBadbitInHandler(is);
    return;
  }
  if (state != std::ios_base::goodbit) is.setstate(state);
}

// The get area of a stream buffer is protected; a derived class may name its
// members, and a pointer to them applies to any std::streambuf.
struct GetArea : std::streambuf {
  static char* next(std::streambuf& b) { return (b.*&GetArea::gptr)(); }
  static char* end(std::streambuf& b) { return (b.*&GetArea::egptr)(); }
  static std::ptrdiff_t size(std::streambuf& b) { return end(b) - next(b); }
  static void advanceTo(std::streambuf& b, char* next) { (b.*&GetArea::setg)((b.*&GetArea::eback)(), next, end(b)); }
};

// Bit i of `digits` (of `spaces`) is set when byte i of a 64-byte window is a
// decimal digit (classic whitespace).
struct Classes {
  std::uint64_t digits;
  std::uint64_t spaces;
};

#if COLORRASTER_SSE2
Classes classify(const char* window) {
  const __m128i digitBias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i digitLimit = _mm_set1_epi8(static_cast<char>(0x80 + 10));
  const __m128i spaceBias = _mm_set1_epi8(static_cast<char>(0x80 - '\t'));
  const __m128i spaceLimit = _mm_set1_epi8(static_cast<char>(0x80 + 5));  // '\t' to '\r'
  const __m128i blank = _mm_set1_epi8(' ');
  Classes classes{0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * i));
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(bytes, digitBias), digitLimit);
    const __m128i space =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmplt_epi8(_mm_add_epi8(bytes, spaceBias), spaceLimit));
    classes.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))} << (16 * i);
    classes.spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << (16 * i);
  }
  return classes;
}
#else
// Eight bytes at a time: each test leaves a byte's answer in its high bit,
// and a multiplication gathers the eight high bits into one byte.
Classes classify(const char* window) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kGather = 0x0102040810204080u;
  Classes classes{0, 0};
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t word = 0;
    for (std::size_t j = 8; j-- != 0;) word = word << 8 | static_cast<unsigned char>(window[8 * i + j]);
    const std::uint64_t ascii = ~word & kHigh;  // bytes below 0x80
    const std::uint64_t low = word & ~kHigh;
    const auto atLeast = [&](unsigned c) { return (low + (0x80 - c) * kOnes) & kHigh; };
    const auto atMost = [&](unsigned c) { return ~(low + (0x7f - c) * kOnes) & kHigh; };
    const std::uint64_t blank = low ^ (' ' * kOnes);
    const std::uint64_t isBlank = ~((blank + 0x7f * kOnes) | blank) & kHigh;
    const std::uint64_t digit = atLeast('0') & atMost('9') & ascii;
    const std::uint64_t space = (isBlank | (atLeast('\t') & atMost('\r'))) & ascii;
    classes.digits |= ((digit >> 7) * kGather >> 56) << (8 * i);
    classes.spaces |= ((space >> 7) * kGather >> 56) << (8 * i);
  }
  return classes;
}
#endif

int lowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
  return __builtin_ctzll(bits);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index = 0;
  _BitScanForward64(&index, bits);
  return static_cast<int>(index);
#else
  int n = 0;
  for (; !(bits & 1); bits >>= 1) ++n;
  return n;
#endif
}

// The value of the 1 to 3 digits at `text`.
std::uint32_t digitValue(const unsigned char* text, int length) {
  // The bytes after the digits may borrow when '0' is taken off, but only
  // from bytes that the shift pushes out of the three kept.
  const std::uint32_t word = (std::uint32_t{text[0]} | std::uint32_t{text[1]} << 8 | std::uint32_t{text[2]} << 16 |
                              std::uint32_t{text[3]} << 24) -
                             0x30303030u;
  const std::uint32_t aligned = word << (8 * (3 - length));
  return (aligned & 0xff) * 100 + (aligned >> 8 & 0xff) * 10 + (aligned >> 16 & 0xff);
}

constexpr int kWindow = 64;
constexpr std::ptrdiff_t kShortestTriple = 6;  // "0 0 0 " with the whitespace after it

// Sets pixels from the whole triples at the start of one window and returns
// how many bytes they took, up to the last digit of the last triple; sets
// `blocked` when what follows in the window is something only extraction may
// handle.
int takeTriples(const unsigned char* window, const Classes& classes, RGBColor*& pixel, RGBColor* const end,
                bool& blocked) {
  const std::uint64_t digits = classes.digits;
  const std::uint64_t starts = digits & ~(digits << 1);
  // The window is cut before the first byte that is neither digit nor
  // whitespace, and before a number of four or more digits (leading zeros
  // or a value too large): extraction alone reads those.
  int cut = kWindow;
  const std::uint64_t other = ~(digits | classes.spaces);
  if (other != 0) cut = lowestBit(other);
  const std::uint64_t longRun = digits & digits >> 1 & digits >> 2 & digits >> 3;
  if (longRun != 0) {
    const int at = lowestBit(longRun);
    if (at < cut) cut = at;  // `at` is the start of its number: the bit before it is no digit
  }
  blocked = cut < kWindow;
  // A number is complete when the byte after its last digit lies before the
  // cut: that byte is then whitespace.
  const std::uint64_t before = cut == 0 ? 0 : (std::uint64_t{1} << (cut - 1)) - 1;
  std::uint64_t ends = digits & ~(digits >> 1) & before;
  std::uint64_t first = starts;
  int taken = 0;
  while (pixel != end) {
    // Three more complete numbers?
    const std::uint64_t afterOne = ends & (ends - 1);
    if ((afterOne & (afterOne - 1)) == 0) break;
    std::uint32_t values[3];
    int last = 0;
    for (std::uint32_t& value : values) {
      const int start = lowestBit(first);
      last = lowestBit(ends);
      first &= first - 1;
      ends &= ends - 1;
      value = digitValue(window + start, last - start + 1);
    }
    if ((values[0] | values[1] | values[2]) > kMaxChannel) {
      blocked = true;
      return taken;
    }
    pixel->set(static_cast<RGBColor::uchar>(values[0]), static_cast<RGBColor::uchar>(values[1]),
               static_cast<RGBColor::uchar>(values[2]));
    ++pixel;
    taken = last + 1;
  }
  return taken;
}

// Reads triples straight from the get area of `buffer` into [pixel, end) and
// returns the first pixel it did not set. It takes a triple only where
// extraction could not do anything else: each value 1 to 3 digits and at most
// 255, the values separated by classic whitespace, and a whitespace character
// after the third, all within the get area. It stops before anything else (a
// sign, a fourth digit, a larger value, any other character, the end of the
// get area), leaves the buffer there and changes nothing else.
RGBColor* scanTriples(std::streambuf& buffer, RGBColor* pixel, RGBColor* const end) {
  constexpr std::ptrdiff_t kDirect = kWindow + 4;  // digitValue() reads up to 3 bytes past a window
  char* const areaStart = GetArea::next(buffer);
  char* const areaEnd = GetArea::end(buffer);
  char* next = areaStart;
  while (pixel != end) {
    const std::ptrdiff_t available = areaEnd - next;
    if (available < kShortestTriple) break;
    // Near the end of the area the window is a copy padded with zero bytes,
    // which are neither digits nor whitespace.
    unsigned char padded[kWindow + 8];
    const unsigned char* window = reinterpret_cast<const unsigned char*>(next);
    if (available < kDirect) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, next, static_cast<std::size_t>(std::min<std::ptrdiff_t>(available, kWindow)));
      window = padded;
    }
    const Classes classes = classify(reinterpret_cast<const char*>(window));
    bool blocked = false;
    int taken = takeTriples(window, classes, pixel, end, blocked);
    if (taken == 0 && !blocked) {
      // No whole triple in 64 bytes of digits and whitespace: skip the
      // whitespace before the next number, as extraction would.
      const std::uint64_t starts = classes.digits & ~(classes.digits << 1);
      taken = starts == 0 ? kWindow : lowestBit(starts);
      if (window == padded) taken = 0;
    }
    next += taken;
    if (blocked || taken == 0) break;
  }
  if (next != areaStart) GetArea::advanceTo(buffer, next);
  return pixel;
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

// The put area of a stream buffer, reached as the get area is.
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

// The length of the channels' text.
std::size_t textLength(const RGBColor* begin, const RGBColor* end) {
  std::size_t length = 0;
  for (const RGBColor* pixel = begin; pixel != end; ++pixel) {
    length += kChannelTable.entries[pixel->red()].length + kChannelTable.entries[pixel->green()].length +
              kChannelTable.entries[pixel->blue()].length;
  }
  return length;
}

// As os.write(text, n) on a stream that insertsPlainDecimal() accepted, the
// text being whole lines of channel values, with the buffer called as the
// run of insertions would call it. A buffer with a put area takes text
// through it and overflow(), so a short count means that overflow() failed,
// as it would have in the insertion under way. One without a put area may
// take part of a call for other reasons (one write(2) on a pipe or a socket
// takes what fits): it gets one call per number and per line break, as
// from insertion. Where the buffer stops, the stream is left as the
// insertion it stopped in would leave it.
void sendAll(std::ostream& os, const char* text, std::size_t n) {
  if (!os.good()) {
    os.write(text, static_cast<std::streamsize>(n));  // its sentry fails as an insertion's does
    return;
  }
  std::streambuf& sink = *os.rdbuf();
  const auto send = [&sink](const char* from, const char* to) { return sink.sputn(from, to - from) == to - from; };
  bool taken = true;
  try {
    if (PutArea::exists(sink)) {
      taken = send(text, text + n);
    } else {
      const char* const end = text + n;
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

// Formats the channels into blocks of up to 256 KiB: std::filebuf sends a
// large block straight to the system, and fewer, larger writes are what makes
// writing a file fast. Returns false, having written nothing, when there is
// no memory for a block.
//
// A stream buffer fails or throws only when it passes characters on, so the
// blocks keep the stream's state as the run of insertions would leave it:
// - where the insertions would all fit in the put area, so would the text,
//   and it goes there as they would put it;
// - the final line break goes on its own, as the last insertion does, so a
//   sink that fails before it leaves the state of a failed insertion
//   followed by one more, and one that fails on it that of one.
bool writeDecimalChannels(std::ostream& os, const RGBColor* begin, const RGBColor* end) {
  constexpr std::size_t kLeastPerPixel = 6;  // "0\n" three times
  constexpr std::size_t kMostPerPixel = 12;  // "255\n" three times
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  const std::size_t pixels = static_cast<std::size_t>(end - begin);
  if (pixels == 0) return true;
  std::streambuf& sink = *os.rdbuf();
  const auto room = static_cast<std::size_t>(std::max<std::ptrdiff_t>(PutArea::room(sink), 0));
  const bool inPlace =
      room >= pixels * kLeastPerPixel && (room > pixels * kMostPerPixel || textLength(begin, end) <= room);

  const std::size_t capacity = std::min(kBlock, pixels * kMostPerPixel + 4);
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
  std::size_t used = 0;
  const auto append = [&](RGBColor::uchar v) {
    const ChannelText& entry = kChannelTable.entries[v];
    std::memcpy(buffer + used, entry.text, 4);  // always 4 bytes; the next append overwrites the excess
    used += entry.length;
  };
  for (const RGBColor* pixel = begin; pixel != end; ++pixel) {
    // Loaded before any text is stored: a store through a char pointer may
    // alias the pixel, and would make the compiler reload it after each.
    const RGBColor::uchar red = pixel->red();
    const RGBColor::uchar green = pixel->green();
    const RGBColor::uchar blue = pixel->blue();
    append(red);
    append(green);
    append(blue);
    if (used > capacity - kMostPerPixel - 4 && pixel + 1 != end) {
      emit(buffer, used);
      used = 0;
    }
  }
  // `used` is at least 6 here.
  if (used > 1) emit(buffer, used - 1);
  sendAll(os, buffer + used - 1, 1);
  return true;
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
  RGBColor* pixel = _pixels;
  while (pixel != _pixelsEnd) {
    if (!is.good()) throw ReadError("error while reading image pixels");
    // The first triple always goes through extraction, whose sentry flushes a
    // tied stream; flushing it again before each later value changes nothing.
    const bool later = fast && pixel != _pixels;
    if (later && GetArea::size(*is.rdbuf()) >= kShortestTriple) {
      pixel = scanTriples(*is.rdbuf(), pixel, _pixelsEnd);
      if (pixel == _pixelsEnd) break;
    }
    std::uint32_t r = 0;
    std::uint32_t g = 0;
    std::uint32_t b = 0;
    if (later) {
      std::streambuf& buffer = *is.rdbuf();
      extractDecimal(is, buffer, r);
      extractDecimal(is, buffer, g);
      extractDecimal(is, buffer, b);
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
    ++pixel;
  }

  is >> eatWsAndComments;
}

void ColorRaster::write(std::ostream& os) { static_cast<const ColorRaster&>(*this).write(os); }

void ColorRaster::write(std::ostream& os) const {
  os << "P3\n"
     << _width << " " << _height << "\n"
     << "255\n";
  if (insertsPlainDecimal(os) && writeDecimalChannels(os, _pixels, _pixelsEnd)) return;
  for (const RGBColor* pixel = _pixels; pixel != _pixelsEnd; ++pixel) {
    os << static_cast<unsigned>(pixel->red()) << "\n"
       << static_cast<unsigned>(pixel->green()) << "\n"
       << static_cast<unsigned>(pixel->blue()) << "\n";
  }
}
