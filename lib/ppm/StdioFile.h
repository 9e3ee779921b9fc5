// SPDX-License-Identifier: MIT
// Internal: the C library's FILE under the standard streams' buffers, as far
// as the fast paths may use it. Everything the library knows of a C
// library's FILE, and of the standard libraries' classes over stdin, stdout
// and stderr, is in StdioFile.cpp, its facts at the top.
#ifndef COLORRASTER_PPM_STDIOFILE_H
#define COLORRASTER_PPM_STDIOFILE_H

#include <cstddef>
#include <cstdio>
#include <iosfwd>

namespace colorraster_ppm {
namespace stdio {

// The FILE whose characters `buffer` takes one getc() at a time (uflow() a
// getc(), underflow() a getc() and an ungetc() of it), where `buffer` is
// that exact class over stdin: libstdc++'s stdio_sync_filebuf<char> on
// glibc (std::cin synced with stdio), libc++'s __stdinbuf<char> on glibc
// (std::cin). Null for every other buffer and platform.
std::FILE* readsThrough(std::streambuf& buffer);

// The FILE to which `buffer` hands each sputn() as one fwrite(), where
// `buffer` is that exact class over stdout or stderr: libstdc++'s
// stdio_sync_filebuf<char>, libc++'s __stdoutbuf<char>, on glibc. Null
// otherwise.
std::FILE* writesThrough(std::streambuf& buffer);

// A FILE's lock, as flockfile() and funlockfile() take and give it back.
void lock(std::FILE* file);
void unlock(std::FILE* file);

// The characters of `file`'s own buffer that the next getc()s take without
// a refill; empty (next == end) where there are none. Only under the lock,
// and only for a FILE readsThrough() gave.
struct Readable {
  char* next;
  char* end;
};
Readable readable(std::FILE* file);

// As the getc()s that take the characters from readable().next up to `to`.
void takeUpTo(std::FILE* file, char* to);

// Whether glibc writes an fwrite() to `file` that fits the free room of its
// buffer, or is less than a whole buffer into an empty one, as the same
// text in small fwrite()s: a FILE on a descriptor, fully buffered, with a
// buffer of at least 128 bytes. Only for a FILE writesThrough() gave.
bool writesWholeBuffers(std::FILE* file);

// How much of the text the next fwrite() to such a FILE may take.
std::size_t writeRoom(std::FILE* file);

}  // namespace stdio
}  // namespace colorraster_ppm

#endif
