// SPDX-License-Identifier: MIT
// The C library's FILE under the standard streams: which buffers hand their
// characters to a FILE one getc() or one fwrite() at a time, and what a FILE's
// own buffer holds. Only glibc is known here (docs/HACKING.md says what other
// C libraries would need); everywhere else every answer is "no".
#include "StdioFile.h"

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
