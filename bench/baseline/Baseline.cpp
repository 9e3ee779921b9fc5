// SPDX-License-Identifier: MIT
// The reader and writer as they were before the AVX-512 reader and the
// in-place reading of a synced std::cin, kept as the benchmarks' baseline
// row: ColorRaster's read() and write() of that version over the class's
// public interface, with the scanner and formatter of that version beside
// this file (its best level then was AVX2).
#include "baseline.h"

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

#include "ColorRaster.h"
#include "PpmFormat.h"
#include "PpmScan.h"

#if defined(__GLIBCXX__)
#include <cxxabi.h>

#include <ext/stdio_sync_filebuf.h>
#if defined(__GXX_RTTI)
#include <typeinfo>
#endif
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
  const auto lineLength = [](RGBColor::uchar v) { return std::size_t{2} + (v >= 10) + (v >= 100); };
  std::size_t length = 0;
  for (const RGBColor* pixel = begin; pixel != end; ++pixel) {
    length += lineLength(pixel->red()) + lineLength(pixel->green()) + lineLength(pixel->blue());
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
//
// libstdc++'s buffer of the standard streams synced with stdio has no put
// area, but hands each call to one fwrite(), which takes everything unless
// the FILE fails, as the insertions would have failed on it: it takes whole
// blocks too (one call per number made std::cout, the usual place to write
// an image to, ten times slower). A class derived from it may differ, so
// only that class itself is taken.
bool takesBlocks(std::streambuf& sink) {
  if (PutArea::exists(sink)) return true;
#if defined(__GLIBCXX__) && defined(__GXX_RTTI)
  return typeid(sink) == typeid(__gnu_cxx::stdio_sync_filebuf<char>);
#else
  return false;
#endif
}

void sendAll(std::ostream& os, const char* text, std::size_t n) {
  if (!os.good()) {
    os.write(text, static_cast<std::streamsize>(n));  // its sentry fails as an insertion's does
    return;
  }
  std::streambuf& sink = *os.rdbuf();
  const auto send = [&sink](const char* from, const char* to) { return sink.sputn(from, to - from) == to - from; };
  bool taken = true;
  try {
    if (takesBlocks(sink)) {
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

// Formats the channels into blocks of up to 1 MiB: std::filebuf sends a
// large block straight to the system, and fewer, larger writes are what makes
// writing a file fast (1 MiB measured 8-15 % faster than 256 KiB). Returns
// false, having written nothing, when there is no memory for a block.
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
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::size_t pixels = static_cast<std::size_t>(end - begin);
  if (pixels == 0) return true;
  std::streambuf& sink = *os.rdbuf();
  const auto room = static_cast<std::size_t>(std::max<std::ptrdiff_t>(PutArea::room(sink), 0));
  const bool inPlace =
      room >= pixels * kLeastPerPixel && (room > pixels * kMostPerPixel || textLength(begin, end) <= room);

  using baseline_scan::kFormatOverrun;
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
    const char* const text =
        baseline_scan::formatChannels(reinterpret_cast<const unsigned char*>(pixel), 3 * n, buffer + used);
    used = static_cast<std::size_t>(text - buffer);
    pixel += n;
  }
  // `used` is at least 6 here.
  emit(buffer, used - 1);
  sendAll(os, buffer + used - 1, 1);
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
    if (later && baseline_scan::GetArea::size(*is.rdbuf()) >= baseline_scan::kShortestTriple) {
      pixel = baseline_scan::scanTriples(*is.rdbuf(), pixel, pixelsEnd);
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
