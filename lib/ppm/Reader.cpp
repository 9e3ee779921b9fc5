// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <istream>

#include "Buffers.h"
#include "StreamRules.h"

// libstdc++ on glibc: std::cin synced with stdio reads through
// __gnu_cxx::stdio_sync_filebuf<char>, a getc() a character, while the
// FILE's read buffer lies in the public fields that getc() itself advances.
#if defined(__GLIBCXX__) && defined(__GXX_RTTI) && defined(__GLIBC__)
#include <ext/stdio_sync_filebuf.h>
#include <typeinfo>
#define COLORRASTER_STDIO_READS 1
#else
#define COLORRASTER_STDIO_READS 0
#endif

namespace colorraster_ppm {

namespace {

#if COLORRASTER_STDIO_READS
// glibc's flags of a FILE (libio.h), part of its ABI.
constexpr int kUnbuffered = 0x0002;
constexpr int kNoReads = 0x0004;
constexpr int kInBackup = 0x0100;  // reading the characters ungetc() pushed back
constexpr int kCurrentlyPutting = 0x0800;
#endif

}  // namespace

TripleReader::TripleReader(std::istream& is, const Level& level)
    : is_(is), scan_(extractsPlainDecimal(is) ? level.scan : nullptr) {
#if COLORRASTER_STDIO_READS
  std::streambuf* const buffer = is.rdbuf();
  if (scan_ != nullptr && buffer != nullptr && typeid(*buffer) == typeid(__gnu_cxx::stdio_sync_filebuf<char>)) {
    stdio_ = static_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(buffer)->file();
  }
#endif
}

RGBColor* TripleReader::scan(RGBColor* pixel, RGBColor* end) {
  if (scan_ == nullptr || first_) return pixel;
  std::streambuf& buffer = *is_.rdbuf();
#if COLORRASTER_STDIO_READS
  if (stdio_ != nullptr) {
    // The FILE's buffered characters, scanned in place while it is locked, as
    // getc() would take them; a byte-oriented, buffered FILE only, not
    // reading back what ungetc() pushed. The last character taken is taken
    // again through the buffer, which remembers it for sungetc() as it does
    // after each getc().
    std::FILE* const file = stdio_;
    flockfile(file);
    if (file->_mode < 0 && (file->_flags & (kUnbuffered | kNoReads | kInBackup | kCurrentlyPutting)) == 0 &&
        file->_IO_read_ptr != nullptr && file->_IO_read_end - file->_IO_read_ptr >= std::ptrdiff_t{kShortestTriple}) {
      char* const next = file->_IO_read_ptr;
      const std::size_t taken = scan_(next, static_cast<std::size_t>(file->_IO_read_end - next), pixel, end);
      if (taken != 0) {
        file->_IO_read_ptr = next + taken - 1;
        buffer.sbumpc();  // getc() takes the lock again: it is recursive
      }
    }
    funlockfile(file);
    return pixel;
  }
#else
  static_cast<void>(stdio_);
#endif
  const std::size_t available = GetArea::size(buffer);
  if (available < kShortestTriple) return pixel;
  char* const next = GetArea::next(buffer);
  const std::size_t taken = scan_(next, available, pixel, end);
  if (taken != 0) GetArea::advanceTo(buffer, next + taken);
  return pixel;
}

void TripleReader::extract(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b) {
  if (scan_ == nullptr || first_) {
    first_ = false;
    is_ >> r >> g >> b;
    return;
  }
  extractDecimal(is_, r);
  extractDecimal(is_, g);
  extractDecimal(is_, b);
}

}  // namespace colorraster_ppm
