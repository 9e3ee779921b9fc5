// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <istream>

#include "Buffers.h"
#include "Paths.h"
#include "StdioFile.h"
#include "StreamRules.h"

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
