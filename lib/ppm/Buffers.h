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
