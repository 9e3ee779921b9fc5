// SPDX-License-Identifier: MIT
// The reader and writer as they were before the per-byte reader kernel, kept
// as the benchmarks' baseline row: the same fast paths (the SSE2 or portable
// per-number reader, the table writer in 256 KiB blocks), over the public
// interface of ColorRaster.
#include "baseline.h"

#include <algorithm>
#include <climits>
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

#if !defined(COLORRASTER_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#define COLORRASTER_SSE2 1
#include <emmintrin.h>
#else
#define COLORRASTER_SSE2 0
#endif

namespace baseline {
namespace {

constexpr std::uint32_t kMaxChannel = 255;

// The pixel loops have a fast path for streams whose numbers are plain
// decimal in the classic locale. There, the reader parses whole triples in
// place in the stream buffer's get area and the writer formats the channels
// through a table into large blocks. Every other stream, and everything the
// fast reader does not recognise, goes through standard insertion and
// extraction, which alone set the stream's flags and throw.
bool usesClassicLocale(const std::ios_base& s) { return s.getloc() == std::locale::classic(); }

bool insertsPlainDecimal(const std::ostream& os) {
  const std::ios_base::fmtflags base = os.flags() & std::ios_base::basefield;
  return (base == std::ios_base::dec || base == std::ios_base::fmtflags{}) && !(os.flags() & std::ios_base::showpos) &&
         usesClassicLocale(os);
}

bool extractsPlainDecimal(const std::istream& is) {
  // With stream exceptions enabled, extraction alone decides what is thrown.
  return (is.flags() & std::ios_base::basefield) == std::ios_base::dec && (is.flags() & std::ios_base::skipws) &&
         is.exceptions() == std::ios_base::goodbit && usesClassicLocale(is);
}

bool isClassicSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Sets `bits` on `is`, whose exceptions are all disabled, and passes on the
// unwinding of a cancelled thread: it is not ours to stop. That unwinding
// carries no C++ object, which the sanitizer's null check would take for a
// null reference.
#if defined(__GNUC__)
__attribute__((no_sanitize("null")))
#endif
void failWith(std::istream& is, std::ios_base::iostate bits) {
  is.setstate(bits);
#if defined(__GLIBCXX__)
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
#endif
}

// What `is >> value` does for an unsigned 32-bit value on a stream that
// extractsPlainDecimal() accepts, without the sentry's flush of a tied stream
// (the first triple of an image goes through extraction, which flushes it):
// skip whitespace, an optional sign, decimal digits; no digits gives 0 and
// failure, overflow the largest value and failure, a minus sign the value
// negated modulo 2^32. A buffer that throws gives badbit, and failbit as well
// when it throws while whitespace is skipped.
void extractDecimal(std::istream& is, std::streambuf& buffer, std::uint32_t& value) {
  if (!is.good()) {
    is.setstate(std::ios_base::failbit);
    return;
  }
  using Traits = std::char_traits<char>;
  const Traits::int_type end = Traits::eof();
  std::ios_base::iostate state = std::ios_base::goodbit;
  bool skipping = true;
  try {
    Traits::int_type c = buffer.sgetc();
    while (c != end && isClassicSpace(c)) c = buffer.snextc();
    if (c == end) {
      is.setstate(std::ios_base::eofbit | std::ios_base::failbit);
      return;
    }
    skipping = false;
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
    failWith(is, skipping ? std::ios_base::badbit | std::ios_base::failbit : std::ios_base::badbit);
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
//   sink that fails before it leaves failbit as well as badbit, and one that
//   fails on it badbit alone.
bool writeDecimalChannels(std::ostream& os, const RGBColor* begin, const RGBColor* end) {
  constexpr std::size_t kLeastPerPixel = 6;  // "0\n" three times
  constexpr std::size_t kMostPerPixel = 12;  // "255\n" three times
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  const std::size_t pixels = static_cast<std::size_t>(end - begin);
  if (pixels == 0) return true;
  std::streambuf& sink = *os.rdbuf();
  bool inPlace = false;
  // A stream that is not good takes no characters; one with unitbuf set
  // passes on every insertion's at once.
  if (os.good() && !(os.flags() & std::ios_base::unitbuf)) {
    const auto room = static_cast<std::size_t>(std::max<std::ptrdiff_t>(PutArea::room(sink), 0));
    inPlace = room >= pixels * kLeastPerPixel && (room > pixels * kMostPerPixel || textLength(begin, end) <= room);
  }

  const std::size_t capacity = std::min(kBlock, pixels * kMostPerPixel + 4);
  const std::unique_ptr<char[]> block(new (std::nothrow) char[capacity]);
  if (!block) return false;
  char* const buffer = block.get();
  const auto emit = [&](const char* text, std::size_t n) {
    if (inPlace) {
      PutArea::put(sink, text, n);
    } else {
      os.write(text, static_cast<std::streamsize>(n));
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
  os.write(buffer + used - 1, 1);
  return true;
}

}  // namespace

void read(ColorRaster& image, std::istream& is) {
  std::string header;
  is >> std::setw(3) >> header;
  if (!is.good()) throw ColorRaster::ReadError("Error while reading P3");
  if (header != "P3") throw ColorRaster::ReadError("Unknown header " + header + ", expected P3");

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t maxVal = 0;
  is >> eatWsAndComments >> width;
  if (!is.good()) throw ColorRaster::ReadError("error while reading image width");
  is >> eatWsAndComments >> height;
  if (!is.good()) throw ColorRaster::ReadError("error while reading image height\n");
  is >> eatWsAndComments >> maxVal;
  if (!is.good() || maxVal > static_cast<std::int32_t>(kMaxChannel)) {
    throw ColorRaster::ReadError("only maxVal<=255 supported");
  }

  // A negative dimension turns into one far above the limit, which resize()
  // rejects.
  image.resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  RGBColor* const pixels = image.begin();
  RGBColor* const pixelsEnd = image.end();

  const bool fast = extractsPlainDecimal(is);
  RGBColor* pixel = pixels;
  while (pixel != pixelsEnd) {
    if (!is.good()) throw ColorRaster::ReadError("error while reading image pixels");
    // The first triple always goes through extraction, whose sentry flushes a
    // tied stream; flushing it again before each later value changes nothing.
    const bool later = fast && pixel != pixels;
    if (later && GetArea::size(*is.rdbuf()) >= kShortestTriple) {
      pixel = scanTriples(*is.rdbuf(), pixel, pixelsEnd);
      if (pixel == pixelsEnd) break;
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
      throw ColorRaster::ReadError("color channel value to large");
    }
    // Failure flags only: a last value that ends the input sets end of file
    // and is still a good value.
    if (is.fail()) throw ColorRaster::ReadError("error while reading image pixels");
    pixel->set(static_cast<RGBColor::uchar>(r), static_cast<RGBColor::uchar>(g), static_cast<RGBColor::uchar>(b));
    ++pixel;
  }

  is >> eatWsAndComments;
}

void write(const ColorRaster& image, std::ostream& os) {
  os << "P3\n"
     << image.width() << " " << image.height() << "\n"
     << "255\n";
  if (insertsPlainDecimal(os) && writeDecimalChannels(os, image.begin(), image.end())) return;
  for (const RGBColor* pixel = image.begin(); pixel != image.end(); ++pixel) {
    os << static_cast<unsigned>(pixel->red()) << "\n"
       << static_cast<unsigned>(pixel->green()) << "\n"
       << static_cast<unsigned>(pixel->blue()) << "\n";
  }
}

}  // namespace baseline
