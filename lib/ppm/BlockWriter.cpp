// SPDX-License-Identifier: MIT
// The block writer and the sink it sends blocks to.
#include "BlockWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>

#include "Buffers.h"
#include "Paths.h"
#include "StdioFile.h"
#include "StreamRules.h"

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
