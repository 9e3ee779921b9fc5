// SPDX-License-Identifier: MIT
#include "Reader.h"

#include <istream>

#include "Buffers.h"
#include "StreamRules.h"

// libstdc++ on glibc: std::cin synced with stdio reads through
// __gnu_cxx::stdio_sync_filebuf<char>, a getc() a character, while the
// FILE's read buffer lies in the public fields that getc() itself advances.
#if defined(__GLIBCXX__) && defined(__GXX_RTTI) && defined(__GLIBC__)
#include <unistd.h>

#include <cstring>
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
constexpr int kEofSeen = 0x0010;
constexpr int kErrorSeen = 0x0020;
constexpr int kInBackup = 0x0100;  // reading the characters ungetc() pushed back
constexpr int kLineBuffered = 0x0200;
constexpr int kCurrentlyPutting = 0x0800;
constexpr int kMapped = 0x0001;  // of _flags2: a file read through mmap()
constexpr long kNoOffset = -1;   // _IO_pos_BAD: the FILE does not know its offset

// Unlocks the FILE however the scan ends: read() is a cancellation point.
class FileLock {
 public:
  explicit FileLock(std::FILE* file) : file_(file) { flockfile(file_); }
  ~FileLock() { funlockfile(file_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::FILE* file_;
};

// Whether extraction, reading `tail` (the unread end of the FILE's buffer,
// where the kernel stopped inside a pixel), is sure to take all of it and
// then ask for the next character: whitespace and values of up to three
// digits, none of them ended inside the tail above 255.
bool extractionReadsPast(const char* tail, std::size_t size) {
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = tail[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (isClassicSpace(static_cast<unsigned char>(c))) {
      if (value > 255) return false;
      value = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  return true;
}

// The refill that extraction would make next, made here instead: glibc's
// underflow reads a whole buffer after the unread tail is taken, and this
// reads the rest of the buffer after it, with the character taken last kept
// in front (sungetc() and ungetc() find it as after a getc()), so that the
// kernel reads across the refill instead of extraction a character a call.
// Taken only where extraction is sure to read next (above), on a plain
// buffered FILE on a descriptor; the end of the file or an error is left in
// the FILE's flags as glibc leaves them.
bool refillKeepingTail(std::FILE* file) {
  constexpr std::size_t kLongestTail = 64;
  const std::size_t tail = static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr);
  const std::size_t capacity = static_cast<std::size_t>(file->_IO_buf_end - file->_IO_buf_base);
  if (file->_fileno < 0 || (file->_flags2 & kMapped) != 0 || (file->_flags & (kLineBuffered | kEofSeen)) != 0 ||
      tail > kLongestTail || capacity < 4 * kLongestTail || file->_IO_read_ptr <= file->_IO_buf_base ||
      !extractionReadsPast(file->_IO_read_ptr, tail)) {
    return false;
  }
  std::memmove(file->_IO_buf_base, file->_IO_read_ptr - 1, tail + 1);
  file->_IO_read_base = file->_IO_buf_base;
  file->_IO_read_ptr = file->_IO_buf_base + 1;
  file->_IO_read_end = file->_IO_read_ptr + tail;
  const ssize_t n = ::read(file->_fileno, file->_IO_read_end, capacity - tail - 1);
  if (n <= 0) {
    file->_flags |= n == 0 ? kEofSeen : kErrorSeen;
    return false;
  }
  file->_IO_read_end += n;
  if (file->_offset != kNoOffset) file->_offset += n;
  return true;
}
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
    // getc() would take them, across its refills where extraction would make
    // them; a byte-oriented, buffered FILE only, not reading back what
    // ungetc() pushed. The last character taken is taken again through the
    // buffer, which remembers it for sungetc() as it does after each getc().
    std::FILE* const file = stdio_;
    const FileLock lock(file);
    if (file->_mode < 0 && (file->_flags & (kUnbuffered | kNoReads | kInBackup | kCurrentlyPutting)) == 0 &&
        file->_IO_read_ptr != nullptr && file->_IO_read_end - file->_IO_read_ptr >= std::ptrdiff_t{kShortestTriple}) {
      bool taken = false;
      try {
        for (;;) {
          char* const next = file->_IO_read_ptr;
          const auto available = static_cast<std::size_t>(file->_IO_read_end - next);
          const std::size_t length = available < kShortestTriple ? 0 : scan_(next, available, pixel, end);
          file->_IO_read_ptr = next + length;
          taken = taken || length != 0;
          if (length == 0 || pixel == end || !refillKeepingTail(file)) break;
        }
      } catch (...) {
        setBadbitInHandler(is_);  // a read cancelled, as extraction's handler leaves the stream
        throw;
      }
      if (taken) {
        --file->_IO_read_ptr;
        buffer.sbumpc();  // getc() takes the lock again: it is recursive
      }
    }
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
