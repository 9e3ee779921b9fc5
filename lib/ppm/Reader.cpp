// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <istream>

#include "Buffers.h"
#include "StdioFile.h"
#include "StreamRules.h"

namespace colorraster_ppm {

namespace {

enum class Cut { Whole, Stopped, AtEnd };

// Takes the characters of the triple under way from `at` on as extraction
// takes them, while they are classic whitespace and values of up to three
// digits: to the end of the third value (Whole, its terminator not taken),
// to the end of the text (AtEnd), or to anything else, which extraction
// decides on (Stopped: a sign, a fourth digit, any other byte).
Cut follow(CutTriple& triple, char*& at, const char* end) {
  for (; at != end; ++at) {
    const char c = *at;
    if (c >= '0' && c <= '9') {
      if (triple.digits == 3) return Cut::Stopped;
      triple.values[triple.done] = triple.values[triple.done] * 10 + static_cast<std::uint32_t>(c - '0');
      ++triple.digits;
    } else if (triple.digits != 0) {
      ++triple.done;
      triple.digits = 0;
      if (triple.done == 3) return Cut::Whole;
      if (!isClassicSpace(static_cast<unsigned char>(c))) return Cut::Stopped;
    } else if (!isClassicSpace(static_cast<unsigned char>(c))) {
      return Cut::Stopped;
    }
  }
  return Cut::AtEnd;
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

}  // namespace

TripleReader::TripleReader(std::istream& is, const Level& level)
    : is_(is), scan_(extractsPlainDecimal(is) ? level.scan : nullptr) {
  if (scan_ != nullptr && is.rdbuf() != nullptr) stdio_ = stdio::readsThrough(*is.rdbuf());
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
  const auto retake = [&](char* at) {
    stdio::takeUpTo(file, at - 1);
    buffer.sbumpc();
  };
  CutTriple triple;
  try {
    while (pixel != end && !triple.pending) {
      const stdio::Lock lock(file);
      stdio::Readable text = stdio::readable(file);
      if (text.next == text.end) break;
      const auto available = static_cast<std::size_t>(text.end - text.next);
      char* at = text.next + (available < kShortestTriple ? 0 : scan_(text.next, available, pixel, end));
      if (pixel != end) {
        triple = CutTriple{};
        for (;;) {
          const Cut step = follow(triple, at, text.end);
          if (step == Cut::Whole && fitsChannels(triple)) {
            pixel->set(static_cast<RGBColor::uchar>(triple.values[0]), static_cast<RGBColor::uchar>(triple.values[1]),
                       static_cast<RGBColor::uchar>(triple.values[2]));
            ++pixel;
            break;
          }
          if (step != Cut::AtEnd) {
            triple.pending = true;
            break;
          }
          retake(at);
          if (Traits::eq_int_type(buffer.sgetc(), Traits::eof())) {
            endOfInput(triple, is_);
            triple.pending = true;
            text.next = text.end = at = nullptr;
            break;
          }
          text = stdio::readable(file);
          at = text.next;
          if (text.next == text.end) {
            triple.pending = true;
            break;
          }
        }
      }
      if (at != text.next) retake(at);
    }
  } catch (...) {
    // A read cancelled: badbit, as extraction's handler leaves the stream,
    // and the unwinding goes on. The value under way is not stored.
    triple.digits = 0;
    triple.pending = true;
    cut_ = triple;
    setBadbitInHandler(is_);
    return pixel;
  }
  if (triple.pending) cut_ = triple;
  return pixel;
}

void TripleReader::extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b) {
  if (scan_ == nullptr || first_) {
    first_ = false;
    is_ >> r >> g >> b;
    return;
  }
  std::uint32_t* const values[3] = {&r, &g, &b};
  int next = 0;
  if (cut_.pending) {
    for (; next < cut_.done; ++next) *values[next] = cut_.values[next];
    if (cut_.digits != 0) {
      finishDecimal(is_, cut_.values[next], *values[next]);
      ++next;
    }
    cut_ = CutTriple{};
  }
  for (; next < 3; ++next) extractDecimal(is_, *values[next]);
}

}  // namespace colorraster_ppm
