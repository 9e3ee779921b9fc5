// SPDX-License-Identifier: MIT
// std::cin and std::cout through files and pipes put in place of file
// descriptors 0 and 1, synced with stdio unless the program runs with
// --unsynced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "common.h"
#include "rows.h"

#if defined(__GLIBCXX__)
#include <ext/stdio_filebuf.h>
#endif

namespace bench {

// stdin's or stdout's buffer for the next read or write: a 1 MiB one, or
// one of the size glibc gives the FILE by default (its descriptor's
// st_blksize, at most BUFSIZ). Set for every row: glibc keeps a buffer
// handed to setvbuf() for good, and setvbuf(file, nullptr, ...) does not
// bring its own back, so a default row after a 1 MiB one would run with the
// 1 MiB buffer.
void setStandardBuffer(std::FILE* file, bool large) {
  struct Buffers {
    std::vector<char> large = std::vector<char>(kLargeBuffer);
    std::vector<char> standard;
  };
  static Buffers forStdin;
  static Buffers forStdout;
  Buffers& buffers = file == stdin ? forStdin : forStdout;
  if (file != stdin) std::fflush(file);
  if (large) {
    std::setvbuf(file, buffers.large.data(), _IOFBF, buffers.large.size());
    return;
  }
  std::size_t size = BUFSIZ;
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && status.st_blksize > 0 &&
      static_cast<std::size_t>(status.st_blksize) < size) {
    size = static_cast<std::size_t>(status.st_blksize);
  }
  buffers.standard.resize(size);
  std::setvbuf(file, buffers.standard.data(), _IOFBF, size);
}

// std::cin on a file or a pipe put in place of descriptor 0, with stdin's
// default buffer or a 1 MiB one (setvbuf), synced with stdio unless the
// program runs with --unsynced. Argument 2 is the source (0 a file, 1 a
// pipe fed by a thread), argument 3 the buffer (0 default, 1 1 MiB).
bool fromPipe(const benchmark::State& state) { return state.range(2) == 1; }
bool largeBuffer(const benchmark::State& state) { return state.range(3) == 1; }

// Descriptor 0 for one read: the sample file, or a pipe that a thread fills
// with the sample text.
class StandardInput {
 public:
  StandardInput(const Sample& s, bool pipe) {
    if (!pipe) {
      const int fd = open(s.path.c_str(), O_RDONLY);
      ok_ = fd >= 0 && dup2(fd, 0) >= 0;
      if (fd > 0) close(fd);  // descriptor 0 is free where a read before closed it
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    ok_ = dup2(fds[0], 0) >= 0;
    if (fds[0] != 0) close(fds[0]);
    writer_ = std::thread([fd = fds[1], &s] {
      for (std::size_t at = 0; at < s.text.size();) {
        const ssize_t n = write(fd, s.text.data() + at, s.text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  ~StandardInput() {
    if (writer_.joinable()) {
      const int fd = open("/dev/null", O_RDONLY);  // the reader's end closed: the writer stops
      if (fd >= 0) {
        dup2(fd, 0);
        close(fd);
      }
      writer_.join();
    }
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  std::thread writer_;
};

// What is left in stdin's buffer, its flags and the stream's state from the
// read before: gone, as for a new standard input.
void forgetStandardInput() {
  std::cin.clear();
  std::fseek(stdin, 0, SEEK_SET);  // drops buffered input; fails harmlessly on a pipe
  std::clearerr(stdin);
}

// The benchmark's loop with the sample put on descriptor 0 and `prepare`
// called before each read, outside the timing; `read` then reads it.
template <class Read, class Prepare>
void eachReadFromStandardInput(benchmark::State& state, const Sample& s, Read read, Prepare prepare) {
  for (auto _ : state) {
    state.PauseTiming();
    StandardInput input(s, fromPipe(state));
    if (!input.ok()) {
      state.SkipWithError("cannot put the sample on standard input");
      break;
    }
    forgetStandardInput();
    prepare();
    state.ResumeTiming();
    read();
  }
  setBytes(state, s.text.size());
}

void BM_ReadCin(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  const std::locale old = std::cin.getloc();
  if (plain(state)) std::cin.imbue(testsupport::classicCopy());
  Reads reads(Target::kNewImage, s);
  eachReadFromStandardInput(
      state, s, [&] { reads(state, std::cin); }, [&] { setStandardBuffer(stdin, largeBuffer(state)); });
  std::cin.imbue(old);
  forgetStandardInput();
  state.SetLabel(gSynced ? "synced with stdio" : "unsynced");
}

#if defined(__GLIBCXX__)
// The stream buffer libstdc++ gives std::cin after
// std::ios::sync_with_stdio(false), on the same standard input: an unsynced
// std::cin in the same process as a synced one (one process cannot switch
// back).
void BM_ReadUnsyncedCinBuffer(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  Reads reads(Target::kNewImage, s);
  eachReadFromStandardInput(
      state, s,
      [&] {
        __gnu_cxx::stdio_filebuf<char> buffer(stdin, std::ios::in);  // as libstdc++ builds it
        std::istream in(&buffer);
        reads(state, in);
      },
      [] {});
}
#endif

// std::cout into a scratch file on descriptor 1, with stdout's default
// buffer or a 1 MiB one.
void writeToStandardOutput(benchmark::State& state, bool largeBuffer) {
  const Sample& s = sample(sideOf(state));
  ColorRaster image = s.image;
  const std::string path = scratchPath(sideOf(state));
  std::cout.flush();
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (saved < 0 || fd < 0 || dup2(fd, 1) < 0) {
    state.SkipWithError("cannot put a scratch file on standard output");
    return;
  }
  close(fd);
  setStandardBuffer(stdout, largeBuffer);
  const std::locale old = std::cout.getloc();
  if (plain(state)) std::cout.imbue(testsupport::classicCopy());
  for (auto _ : state) {
    state.PauseTiming();
    if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) state.SkipWithError("cannot truncate");
    state.ResumeTiming();
    writeImage(state, s, image, std::cout);
    std::cout.flush();
  }
  std::cout.imbue(old);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  setStandardBuffer(stdout, false);
  std::remove(path.c_str());
  setBytes(state, s.text.size());
  state.SetLabel(gSynced ? "synced with stdio" : "unsynced");
}

void BM_WriteCout(benchmark::State& state) { writeToStandardOutput(state, false); }
void BM_WriteCoutLargeBuffer(benchmark::State& state) { writeToStandardOutput(state, true); }

}  // namespace bench
