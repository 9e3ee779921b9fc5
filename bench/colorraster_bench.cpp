// SPDX-License-Identifier: MIT
// Benchmarks of the P3 reader and writer through every kind of standard
// stream, each beside standard extraction and insertion on the same stream
// (a stream whose locale is an unnamed copy of the classic one), beside
// moving the same bytes through the stream, and beside OpenCV where it is
// built in; then the image container. Figures come from an optimised build
// (`cmake --workflow --preset bench`); the test run only checks that every
// benchmark still runs.
//
// std::cin and std::cout are read and written through files put in place of
// file descriptors 0 and 1. The standard streams are synchronised with stdio
// unless the program is started with --unsynced, which calls
// std::ios::sync_with_stdio(false) before any input or output. With --memory
// it also reports the peak memory of reading a large image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ColorRaster.h"
#include "before/Before.h"
#include "common.h"
#include "levels.h"
#include "ppm/Buffers.h"
#include "ppm/Levels.h"

#if COLORRASTER_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif
#if defined(__GLIBCXX__)
#include <ext/stdio_filebuf.h>
#endif

namespace {

bool gSynced = true;

// One random image per side, its P3 text, and that text in a file.
struct Sample {
  ColorRaster image;
  std::string text;
  std::string path;
  before::Image beforeImage;  // the same pixels in the library before, where it is built in
};

const Sample& sample(std::uint32_t side) {
  static std::map<std::uint32_t, std::unique_ptr<Sample>> samples;
  std::unique_ptr<Sample>& entry = samples[side];
  if (!entry) {
    entry = std::make_unique<Sample>();
    std::mt19937 rng(side);
    entry->image = testsupport::randomImage(rng, side, side);
    std::ostringstream os;
    entry->image.write(os);
    entry->text = os.str();
    entry->path = "colorraster_bench_" + std::to_string(side) + ".ppm";
    std::ofstream(entry->path, std::ios::binary | std::ios::trunc) << entry->text;
    if (before::available()) {
      std::istringstream in(entry->text);
      entry->beforeImage.read(in);
    }
  }
  return *entry;
}

std::string scratchPath(std::uint32_t side) { return "colorraster_bench_" + std::to_string(side) + "_out.ppm"; }

void setBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

std::uint32_t sideOf(const benchmark::State& state) { return static_cast<std::uint32_t>(state.range(0)); }
bool plain(const benchmark::State& state) { return state.range(1) == 1; }
bool before(const benchmark::State& state) { return state.range(1) == 2; }

// The library, or the library before into its own image (argument 1 is 2).
void readImage(const benchmark::State& state, ColorRaster& image, before::Image& beforeImage, std::istream& in) {
  if (before(state)) {
    beforeImage.read(in);
    benchmark::DoNotOptimize(beforeImage.pixels());
  } else {
    image.read(in);
    benchmark::DoNotOptimize(image.begin());
  }
}

// A read as a user writes it, `ColorRaster image(in);`: the pixel array is
// built (and released) on every read. The kept-image rows read into one
// image, which leaves the reading alone.
enum class Target { kNewImage, kKeptImage };

struct Reads {
  Target target;
  ColorRaster kept;
  before::Image keptBefore;
  // The kept images are built before the timing: a run of a few reads would
  // otherwise count its first read's pixel array.
  Reads(Target t, const Sample& s) : target(t) {
    if (target != Target::kKeptImage) return;
    std::istringstream in(s.text);
    kept.read(in);
    if (!before::available()) return;
    std::istringstream again(s.text);
    keptBefore.read(again);
  }
  void operator()(const benchmark::State& state, std::istream& in) {
    if (target == Target::kKeptImage) {
      readImage(state, kept, keptBefore, in);
    } else if (before(state)) {
      before::readNew(in);
    } else {
      ColorRaster image(in);
      benchmark::DoNotOptimize(image.begin());
    }
  }
};

// The library, or the library before with the sample's pixels.
void writeImage(const benchmark::State& state, const Sample& s, const ColorRaster& image, std::ostream& out) {
  if (before(state)) {
    s.beforeImage.write(out);
  } else {
    image.write(out);
  }
}

// Reading. Argument 0 is the side of the square image, argument 1 selects
// the library (0), the plain path (1) or the library before (2).
constexpr std::size_t kLargeBuffer = std::size_t{1} << 20;

// `buffer` bytes of pubsetbuf() before opening, or the default buffer for 0.
void readFile(benchmark::State& state, const Sample& s, Target target, std::size_t buffer = 0) {
  Reads reads(target, s);
  std::vector<char> storage(buffer);
  for (auto _ : state) {
    std::ifstream in;
    if (buffer != 0) in.rdbuf()->pubsetbuf(storage.data(), static_cast<std::streamsize>(buffer));
    in.open(s.path, std::ios::binary);
    if (plain(state)) in.imbue(testsupport::classicCopy());
    reads(state, in);
  }
  setBytes(state, s.text.size());
}

void readStringStream(benchmark::State& state, const Sample& s, Target target) {
  std::istringstream in(s.text);
  if (plain(state)) in.imbue(testsupport::classicCopy());
  Reads reads(target, s);
  for (auto _ : state) {
    in.clear();
    in.seekg(0);
    reads(state, in);
  }
  setBytes(state, s.text.size());
}

void BM_ReadFile(benchmark::State& state) { readFile(state, sample(sideOf(state)), Target::kNewImage); }
void BM_ReadFileKept(benchmark::State& state) { readFile(state, sample(sideOf(state)), Target::kKeptImage); }
void BM_ReadFileLargeBuffer(benchmark::State& state) {
  readFile(state, sample(sideOf(state)), Target::kNewImage, kLargeBuffer);
}
void BM_ReadFileLargeBufferKept(benchmark::State& state) {
  readFile(state, sample(sideOf(state)), Target::kKeptImage, kLargeBuffer);
}
void BM_ReadStringStream(benchmark::State& state) { readStringStream(state, sample(sideOf(state)), Target::kNewImage); }
void BM_ReadStringStreamKept(benchmark::State& state) {
  readStringStream(state, sample(sideOf(state)), Target::kKeptImage);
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

void BM_ReadOneCharBuffer(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  testsupport::OneCharAtATime buffer(s.text);
  std::istream in(&buffer);
  if (plain(state)) in.imbue(testsupport::classicCopy());
  ColorRaster image;
  before::Image beforeImage;
  for (auto _ : state) {
    buffer.rewind();
    in.clear();
    readImage(state, image, beforeImage, in);
  }
  setBytes(state, s.text.size());
}

// The floor: the same bytes through the same kind of stream, 64 KiB at a time.
void BM_ReadFileBytes(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  std::vector<char> block(64 << 10);
  for (auto _ : state) {
    std::ifstream in(s.path, std::ios::binary);
    while (in.rdbuf()->sgetn(block.data(), static_cast<std::streamsize>(block.size())) > 0) {
      benchmark::DoNotOptimize(block.data());
    }
  }
  setBytes(state, s.text.size());
}

// Images of every kind, and the other common layout of P3 text, read into a
// kept image (the reader's own speed) from a string stream, a file and a
// file with a 1 MiB buffer, at 2048 x 2048 and 4096 x 4096.
enum Kind { kRandom, kPhoto, kDark, kSaturated, kGradient, kRandomRows, kKinds };
const char* const kKindNames[kKinds] = {"random",    "photo-like", "dark",
                                        "saturated", "gradient",   "random, 70-column lines"};

// Several values per line, single spaces between them, lines of at most 70
// characters, as pnmtoplainpnm and ImageMagick write P3.
std::string inRows(const std::string& text) {
  std::string rows;
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) {  // the header lines as they are
    const std::size_t end = text.find('\n', at) + 1;
    rows.append(text, at, end - at);
    at = end;
  }
  std::size_t column = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t length = end - at;
    if (column != 0 && column + 1 + length > 70) {
      rows += '\n';
      column = 0;
    } else if (column != 0) {
      rows += ' ';
      ++column;
    }
    rows.append(text, at, length);
    column += length;
    at = end + 1;
  }
  rows += '\n';
  return rows;
}

std::string kindPath(int kind, std::uint32_t side) {
  return "colorraster_bench_kind" + std::to_string(kind) + "_" + std::to_string(side) + ".ppm";
}

const Sample& kindSample(int kind, std::uint32_t side) {
  if (kind == kRandom) return sample(side);
  static std::map<std::pair<int, std::uint32_t>, std::unique_ptr<Sample>> samples;
  std::unique_ptr<Sample>& entry = samples[{kind, side}];
  if (entry) return *entry;
  entry = std::make_unique<Sample>();
  std::mt19937 rng(static_cast<unsigned>(kind) + 100 + side);
  std::uniform_int_distribution<int> noise(-6, 6);
  std::uniform_int_distribution<int> small(0, 9);
  std::uniform_int_distribution<int> percent(0, 99);
  const auto clamp = [](int v) { return static_cast<RGBColor::uchar>(v < 0 ? 0 : v > 255 ? 255 : v); };
  ColorRaster& image = entry->image;
  image = kind == kRandomRows ? testsupport::randomImage(rng, side, side) : ColorRaster(side, side);
  for (std::uint32_t y = 0; y < side && kind != kRandomRows; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      RGBColor& p = image(x, y);
      const int fx = static_cast<int>(x * 255 / side);
      const int fy = static_cast<int>(y * 255 / side);
      if (kind == kPhoto) {  // smooth shading with a little noise
        p.set(clamp((fx + fy) / 2 + noise(rng)), clamp(128 + (fx - fy) / 3 + noise(rng)), clamp(255 - fy + noise(rng)));
      } else if (kind == kDark) {  // mostly one digit, as in a night scene
        const int bump = percent(rng) < 10 ? 20 : 0;
        p.set(clamp(small(rng) + bump), clamp(small(rng)), clamp(small(rng) + bump));
      } else if (kind == kSaturated) {  // mostly 255
        p.set(percent(rng) < 90 ? 255 : clamp(fx), 255, percent(rng) < 70 ? 255 : clamp(fy));
      } else {
        p.set(clamp(fx), clamp(fy), clamp((fx + fy) / 2));
      }
    }
  }
  std::ostringstream os;
  image.write(os);
  entry->text = kind == kRandomRows ? inRows(os.str()) : os.str();
  entry->path = kindPath(kind, side);
  std::ofstream(entry->path, std::ios::binary | std::ios::trunc) << entry->text;
  image = ColorRaster();  // only the text is read
  return *entry;
}

// The image kinds read into a kept image by the library and by the library
// before in turns, one read each a round, the first of the two changing
// each round: this machine's speed drifts by a third within minutes, which
// two rows measured a minute apart carry into their ratio, and reads in
// turns share. The counters "library" and "before" are each one's MB/s.
// Argument 0 is the kind, argument 1 the side.
enum class Source { kStringStream, kFile, kFileLargeBuffer };

void readKindInTurns(benchmark::State& state, Source source) {
  const Sample& s = kindSample(static_cast<int>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
  ColorRaster kept;
  before::Image keptBefore;
  std::istringstream text(s.text);
  kept.read(text);
  if (before::available()) {
    text.clear();
    text.seekg(0);
    keptBefore.read(text);
  }
  std::vector<char> storage(source == Source::kFileLargeBuffer ? kLargeBuffer : 0);
  const auto readInto = [&](bool before, std::istream& in) {
    if (before) {
      keptBefore.read(in);
      benchmark::DoNotOptimize(keptBefore.pixels());
    } else {
      kept.read(in);
      benchmark::DoNotOptimize(kept.begin());
    }
  };
  const auto readOnce = [&](bool before) {
    if (before && !before::available()) return 0.0;
    const auto start = std::chrono::steady_clock::now();
    if (source == Source::kStringStream) {
      text.clear();
      text.seekg(0);
      readInto(before, text);
    } else {
      std::ifstream in;
      if (!storage.empty()) in.rdbuf()->pubsetbuf(storage.data(), static_cast<std::streamsize>(storage.size()));
      in.open(s.path, std::ios::binary);
      readInto(before, in);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double library = 0;
  double before = 0;
  bool libraryFirst = true;
  for (auto _ : state) {
    if (libraryFirst) {
      library += readOnce(false);
      before += readOnce(true);
    } else {
      before += readOnce(true);
      library += readOnce(false);
    }
    libraryFirst = !libraryFirst;
  }
  const double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(s.text.size()) / 1e6;
  state.counters["library"] = library > 0 ? megabytes / library : 0;
  state.counters["before"] = before > 0 ? megabytes / before : 0;
  state.SetLabel(kKindNames[state.range(0)]);
}

void BM_ReadKindStringStream(benchmark::State& state) { readKindInTurns(state, Source::kStringStream); }
void BM_ReadKindFile(benchmark::State& state) { readKindInTurns(state, Source::kFile); }
void BM_ReadKindFileLargeBuffer(benchmark::State& state) { readKindInTurns(state, Source::kFileLargeBuffer); }

void kindArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "side"})->Unit(benchmark::kMillisecond);
  for (const int side : {2048, 4096}) {
    for (int kind = 0; kind < kKinds; ++kind) b->Args({kind, side});
  }
}

// The floor of any reader that works in place: each refill's get area
// walked from gptr() to egptr() without looking at a byte.
void BM_ReadFileWalk(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  for (auto _ : state) {
    std::ifstream in(s.path, std::ios::binary);
    using colorraster_ppm::GetArea;
    while (in.rdbuf()->sgetc() != std::char_traits<char>::eof())
      GetArea::advanceTo(*in.rdbuf(), GetArea::end(*in.rdbuf()));
  }
  setBytes(state, s.text.size());
}

// Writing.
void BM_WriteFile(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  ColorRaster image = s.image;
  const std::string path = scratchPath(sideOf(state));
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (plain(state)) out.imbue(testsupport::classicCopy());
    writeImage(state, s, image, out);
    out.close();
  }
  std::remove(path.c_str());
  setBytes(state, s.text.size());
}

void BM_WriteStringStream(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  ColorRaster image = s.image;
  for (auto _ : state) {
    std::ostringstream out;
    if (plain(state)) out.imbue(testsupport::classicCopy());
    writeImage(state, s, image, out);
    benchmark::DoNotOptimize(out.tellp());
  }
  setBytes(state, s.text.size());
}

// A stream buffer that takes everything and keeps nothing: what is left is
// the cost of formatting the text.
class DiscardingBuffer : public std::streambuf {
 public:
  DiscardingBuffer() { setp(area_, area_ + sizeof area_); }

 protected:
  int_type overflow(int_type c) override {
    setp(area_, area_ + sizeof area_);
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    benchmark::DoNotOptimize(text);
    return n;
  }

 private:
  char area_[4096];
};

// Writing into a new stream buffer of type Sink each time.
template <class Sink>
void writeToSink(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  ColorRaster image = s.image;
  for (auto _ : state) {
    Sink sink;
    std::ostream out(&sink);
    if (plain(state)) out.imbue(testsupport::classicCopy());
    writeImage(state, s, image, out);
    benchmark::ClobberMemory();
  }
  setBytes(state, s.text.size());
}

void BM_WriteDiscard(benchmark::State& state) { writeToSink<DiscardingBuffer>(state); }

// A stream buffer without a put area, which takes one character a call.
class OneCharSink : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    benchmark::DoNotOptimize(c);
    return traits_type::not_eof(c);
  }
};

void BM_WriteOneCharBuffer(benchmark::State& state) { writeToSink<OneCharSink>(state); }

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

void BM_WriteFileBytes(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  const std::string path = scratchPath(sideOf(state));
  constexpr std::size_t kBlock = 64 << 10;
  for (auto _ : state) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t at = 0; at < s.text.size(); at += kBlock) {
      out.rdbuf()->sputn(s.text.data() + at, static_cast<std::streamsize>(std::min(kBlock, s.text.size() - at)));
    }
  }
  std::remove(path.c_str());
  setBytes(state, s.text.size());
}

#if COLORRASTER_HAVE_OPENCV
void BM_ReadOpenCV(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  for (auto _ : state) {
    cv::Mat mat = cv::imread(s.path, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(mat.data);
  }
  setBytes(state, s.text.size());
}

void BM_WriteOpenCV(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  const cv::Mat mat = cv::imread(s.path, cv::IMREAD_COLOR);
  const std::string path = scratchPath(sideOf(state));
  for (auto _ : state) cv::imwrite(path, mat, {cv::IMWRITE_PXM_BINARY, 0});
  std::remove(path.c_str());
  setBytes(state, s.text.size());
}
#endif

void streamArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "plain"})->Unit(benchmark::kMillisecond);
  for (const int side : {512, 2048, 4096}) b->Args({side, 0})->Args({side, 1});
}

// With the library before as well, where it is built in.
void beforeArgs(benchmark::internal::Benchmark* b) {
  streamArgs(b);
  if (!before::available()) return;
  for (const int side : {512, 2048, 4096}) b->Args({side, 2});
}

void sideArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side"})->Unit(benchmark::kMillisecond);
  for (const int side : {512, 2048, 4096}) b->Arg(side);
}

// The reader into a kept image, the library against before only.
void keptArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "plain"})->Unit(benchmark::kMillisecond);
  for (const int side : {512, 2048, 4096}) {
    b->Args({side, 0});
    if (before::available()) b->Args({side, 2});
  }
}

// A buffer of one character a call: the small image only.
void oneCharArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"side", "plain"})->Args({512, 0})->Args({512, 1});
  if (before::available()) b->Args({512, 2});
}

// std::cin: from a file at every side; from a pipe and with a 1 MiB buffer
// at 2048 (and 512). The library's rows, which are set against an unsynced
// std::cin's within noise, apart from the others, which take seconds a read.
void cinArgs(benchmark::internal::Benchmark* b, bool libraryRows) {
  b->ArgNames({"side", "plain", "pipe", "buffer"})->Unit(benchmark::kMillisecond);
  const auto add = [&](int side, int which, int pipe, int buffer) {
    if ((which == 0) == libraryRows && (which != 2 || before::available())) b->Args({side, which, pipe, buffer});
  };
  for (const int side : {512, 2048, 4096}) {
    for (const int which : {0, 1, 2}) add(side, which, 0, 0);
  }
  for (const int side : {512, 2048}) {  // 512 for the smoke test
    for (const int which : {0, 1, 2}) add(side, which, 1, 0);
    for (const int pipe : {0, 1}) {
      add(side, 0, pipe, 1);
      add(side, 2, pipe, 1);
    }
  }
}
void cinLibraryArgs(benchmark::internal::Benchmark* b) { cinArgs(b, true); }
void cinOtherArgs(benchmark::internal::Benchmark* b) { cinArgs(b, false); }

// Rows whose ratios are the figures that matter run this many times, and
// the tables take their median: this machine's speed drifts by a third
// within minutes, and the full runs interleave the repetitions of every
// benchmark at random (bench/CMakeLists.txt), so that a slow stretch falls on
// the library and on what it is set against alike.
constexpr int kRepetitions = 3;

BENCHMARK(BM_ReadFile)->Apply(beforeArgs)->Repetitions(kRepetitions);
BENCHMARK(BM_ReadFileKept)->Apply(keptArgs)->Repetitions(kRepetitions);
BENCHMARK(BM_ReadFileLargeBuffer)->Apply(keptArgs);
BENCHMARK(BM_ReadFileLargeBufferKept)->Apply(keptArgs)->Repetitions(kRepetitions);
BENCHMARK(BM_ReadStringStream)->Apply(beforeArgs)->Repetitions(kRepetitions);
BENCHMARK(BM_ReadStringStreamKept)->Apply(keptArgs)->Repetitions(kRepetitions);
BENCHMARK(BM_ReadCin)->Apply(cinLibraryArgs)->Repetitions(kRepetitions);
BENCHMARK(BM_ReadCin)->Apply(cinOtherArgs);
#if defined(__GLIBCXX__)
BENCHMARK(BM_ReadUnsyncedCinBuffer)
    ->ArgNames({"side", "plain", "pipe", "buffer"})
    ->Unit(benchmark::kMillisecond)
    ->Args({512, 0, 0, 0})
    ->Args({512, 0, 1, 0})
    ->Args({2048, 0, 0, 0})
    ->Args({2048, 0, 1, 0})
    ->Repetitions(kRepetitions);
#endif
BENCHMARK(BM_ReadOneCharBuffer)->Apply(oneCharArgs);
BENCHMARK(BM_ReadFileBytes)->Apply(sideArgs);
BENCHMARK(BM_ReadFileWalk)->Apply(sideArgs);
BENCHMARK(BM_ReadKindStringStream)->Apply(kindArgs);
BENCHMARK(BM_ReadKindFile)->Apply(kindArgs);
BENCHMARK(BM_ReadKindFileLargeBuffer)->Apply(kindArgs);
BENCHMARK(BM_WriteFile)->Apply(beforeArgs);
BENCHMARK(BM_WriteStringStream)->Apply(beforeArgs);
BENCHMARK(BM_WriteDiscard)->Apply(beforeArgs);
BENCHMARK(BM_WriteCout)->Apply(beforeArgs);
BENCHMARK(BM_WriteCoutLargeBuffer)->ArgNames({"side", "plain"})->Unit(benchmark::kMillisecond)->Args({2048, 0});
BENCHMARK(BM_WriteOneCharBuffer)->Apply(oneCharArgs);
BENCHMARK(BM_WriteFileBytes)->Apply(sideArgs);
#if COLORRASTER_HAVE_OPENCV
BENCHMARK(BM_ReadOpenCV)->Apply(sideArgs);
BENCHMARK(BM_WriteOpenCV)->Apply(sideArgs);
#endif

// The image container.
void setPixelCounters(benchmark::State& state, std::uint32_t side) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}

// A resize that changes the pixel count: a new array of black pixels.
void BM_ResizeNewStorage(benchmark::State& state) {
  const auto side = sideOf(state);
  ColorRaster image;
  for (auto _ : state) {
    image.resize(side, side);
    benchmark::DoNotOptimize(image.begin());
    image.resize(0, 0);
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_ResizeNewStorage)->Arg(512)->Arg(4096);

// A new image, built and released, as a read into a new image builds it:
// the library (argument 1 is 0) or the plain array of RGBColor it built
// before (2).
void BM_NewImage(benchmark::State& state) {
  const auto side = sideOf(state);
  for (auto _ : state) {
    if (before(state)) {
      RGBColor* const pixels = new RGBColor[std::size_t{side} * side];
      benchmark::DoNotOptimize(pixels);
      delete[] pixels;
    } else {
      ColorRaster image(side, side);
      benchmark::DoNotOptimize(image.begin());
    }
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_NewImage)
    ->ArgNames({"side", "plain"})
    ->Unit(benchmark::kMillisecond)
    ->Args({512, 0})
    ->Args({512, 2})
    ->Args({2048, 0})
    ->Args({2048, 2})
    ->Args({4096, 0})
    ->Args({4096, 2})
    ->Repetitions(kRepetitions);

void BM_Copy(benchmark::State& state) {
  const auto side = sideOf(state);
  std::mt19937 rng(side);
  const ColorRaster source = testsupport::randomImage(rng, side, side);
  ColorRaster target;
  for (auto _ : state) {
    target = source;  // reuses the target's storage after the first round
    benchmark::DoNotOptimize(target.begin());
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_Copy)->Arg(512)->Arg(4096);

void BM_PixelAccessXY(benchmark::State& state) {
  const auto side = sideOf(state);
  ColorRaster image(side, side);
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < side; ++y) {
      for (std::uint32_t x = 0; x < side; ++x) image(x, y) += RGBColor::uchar{1};
    }
    benchmark::ClobberMemory();
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_PixelAccessXY)->Arg(512);

void BM_PixelWalk(benchmark::State& state) {
  const auto side = sideOf(state);
  ColorRaster image(side, side);
  for (auto _ : state) {
    for (RGBColor& p : image) p += RGBColor::uchar{1};
    benchmark::ClobberMemory();
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_PixelWalk)->Arg(512);

// The console report, then a table of MB/s with the ratios that matter: the
// library against the plain path, against OpenCV and against the bare bytes.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the report ends up in logs, where colour codes are noise.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      benchmark::BenchmarkName key = run.run_name;
      key.repetitions.clear();  // a repeated row under the name of the others
      const std::string name = key.str();
      milliseconds_[name].push_back(run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations));
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates_[name].push_back(rate->second.value / 1e6);
      for (const char* turn : {"library", "before"}) {
        const auto found = run.counters.find(turn);
        if (found != run.counters.end()) turns_[name + '/' + turn].push_back(found->second.value);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    if (rates_.empty() && turns_.empty()) return;
    out << "\nMB/s (" << (gSynced ? "std::cin/std::cout synced with stdio" : "std::cin/std::cout unsynced")
        << ", reader and formatter level " << colorraster_ppm::activeLevel().name
        << "; Read rows build a new image each read, Kept rows read into one image)\n";
    char line[320];
    std::snprintf(line, sizeof line, "%-40s %5s %9s %9s %7s %9s %7s %9s %7s %9s %7s %9s %7s\n", "benchmark", "side",
                  "library", "plain", "ratio", "before", "ratio", "OpenCV", "ratio", "bytes", "ratio", "walk", "share");
    out << line;
    for (const auto& entry : rates_) {
      const std::string& name = entry.first;
      const auto fastAt = name.find("/plain:0");
      if (fastAt == std::string::npos || name.find("/side:") == std::string::npos || name.rfind("BM_ReadKind", 0) == 0)
        continue;
      const std::string stem = name.substr(0, name.find('/'));
      const std::size_t sideAt = name.find("side:") + 5;
      const std::string sideText = name.substr(sideAt, fastAt - sideAt);
      const std::string rest = name.substr(fastAt + 8);  // the arguments after plain:0
      const std::string at = stem + "/side:" + sideText;
      const double fast = median(entry.second);
      const double slow = rate(at + "/plain:1" + rest);
      const bool reading = stem.rfind("BM_Read", 0) == 0;
      const bool file = stem == "BM_ReadFile" || stem == "BM_WriteFile";
      const double opencv =
          file ? rate(std::string(reading ? "BM_ReadOpenCV" : "BM_WriteOpenCV") + "/side:" + sideText) : 0;
      const double bytes =
          file ? rate(std::string(reading ? "BM_ReadFileBytes" : "BM_WriteFileBytes") + "/side:" + sideText) : 0;
      const double old = rate(at + "/plain:2" + rest);
      const bool walks = stem == "BM_ReadFile" || stem == "BM_ReadFileKept";
      const double walk = walks ? rate("BM_ReadFileWalk/side:" + sideText) : 0;
      std::string label = stem.substr(3);
      for (std::size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', slash + 1)) {
        label += ' ' + rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1);
      }
      std::snprintf(line, sizeof line, "%-40s %5s %9.0f %9s %7s %9s %7s %9s %7s %9s %7s %9s %7s\n", label.c_str(),
                    sideText.c_str(), fast, figure(slow).c_str(), ratio(fast, slow).c_str(), figure(old).c_str(),
                    ratio(fast, old).c_str(), figure(opencv).c_str(), ratio(fast, opencv).c_str(),
                    figure(bytes).c_str(), ratio(fast, bytes).c_str(), figure(walk).c_str(), ratio(fast, walk).c_str());
      out << line;
    }

    std::snprintf(line, sizeof line, "\n%-26s %5s %-24s %9s %9s %7s\n", "kept image, in turns", "side", "image",
                  "library", "before", "ratio");
    out << line;
    for (const char* stem : {"BM_ReadKindStringStream", "BM_ReadKindFile", "BM_ReadKindFileLargeBuffer"}) {
      for (const int side : {2048, 4096}) {
        for (int kind = 0; kind < kKinds; ++kind) {
          const std::string name =
              std::string(stem) + "/kind:" + std::to_string(kind) + "/side:" + std::to_string(side);
          const double fast = turn(name + "/library");
          const double old = turn(name + "/before");
          if (fast <= 0) continue;
          std::snprintf(line, sizeof line, "%-26s %5d %-24s %9.0f %9s %7s\n", stem + 3, side, kKindNames[kind], fast,
                        figure(old).c_str(), ratio(fast, old).c_str());
          out << line;
        }
      }
    }

    // Synced std::cin against the stream buffer of an unsynced one, in this
    // process.
    if (gSynced) reportStandardInput(out);
    reportNewImage(out);
  }

 private:
  void reportStandardInput(std::ostream& out) const {
    char line[320];
    std::snprintf(line, sizeof line, "\n%-34s %9s %9s %7s %9s %7s\n", "std::cin 2048, new image", "library", "unsynced",
                  "ratio", "before", "ratio");
    out << line;
    for (const int pipe : {0, 1}) {
      for (const int buffer : {0, 1}) {
        const std::string rest = "/pipe:" + std::to_string(pipe) + "/buffer:" + std::to_string(buffer);
        const double fast = rate("BM_ReadCin/side:2048/plain:0" + rest);
        if (fast <= 0) continue;
        const double unsynced =
            rate("BM_ReadUnsyncedCinBuffer/side:2048/plain:0/pipe:" + std::to_string(pipe) + "/buffer:0");
        const double old = rate("BM_ReadCin/side:2048/plain:2" + rest);
        std::snprintf(line, sizeof line, "%-34s %9.0f %9s %7s %9s %7s\n",
                      (std::string(pipe ? "pipe" : "file") + (buffer ? ", setvbuf 1 MiB" : ", default buffer")).c_str(),
                      fast, figure(unsynced).c_str(), ratio(fast, unsynced).c_str(), figure(old).c_str(),
                      ratio(fast, old).c_str());
        out << line;
      }
    }
  }

  // What building the pixel array costs a read into a new image: the share
  // now is the new image's time over the read's; before, the plain array's
  // time over the kept-image read plus that time.
  void reportNewImage(std::ostream& out) const {
    char line[320];
    std::snprintf(line, sizeof line, "\n%-30s %5s %10s %10s %10s %10s %8s %8s\n", "new image (ms)", "side", "build",
                  "before", "read new", "read kept", "share", "before");
    out << line;
    for (const int side : {512, 2048, 4096}) {
      const std::string sideText = "/side:" + std::to_string(side);
      const double build = time("BM_NewImage" + sideText + "/plain:0");
      const double buildBefore = time("BM_NewImage" + sideText + "/plain:2");
      const double readNew = time("BM_ReadStringStream" + sideText + "/plain:0");
      const double readKept = time("BM_ReadStringStreamKept" + sideText + "/plain:0");
      if (build <= 0 || readNew <= 0 || readKept <= 0) continue;
      std::snprintf(line, sizeof line, "%-30s %5d %10.2f %10.2f %10.2f %10.2f %7.0f%% %7.0f%%\n", "string stream", side,
                    build, buildBefore, readNew, readKept, 100 * build / readNew,
                    buildBefore > 0 ? 100 * buildBefore / (readKept + buildBefore) : 0.0);
      out << line;
    }
  }

  // The middle figure of a row's repetitions (of an even number, the upper).
  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  }
  double rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : median(found->second);
  }
  double turn(const std::string& name) const {
    const auto found = turns_.find(name);
    return found == turns_.end() ? 0 : median(found->second);
  }
  double time(const std::string& name) const {
    const auto found = milliseconds_.find(name);
    return found == milliseconds_.end() ? 0 : median(found->second);
  }
  static std::string figure(double value) { return value > 0 ? std::to_string(static_cast<long>(value)) : "-"; }
  static std::string ratio(double a, double b) {
    if (a <= 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", a / b);
    return text;
  }

  // Each repetition's figure, by name.
  std::map<std::string, std::vector<double>> milliseconds_;
  std::map<std::string, std::vector<double>> rates_;
  // The MB/s of each of the reads in turns: "name/library", "name/before".
  std::map<std::string, std::vector<double>> turns_;
};

// Peak memory of reading a file, in a process of its own: this program
// started again with --read-only PATH, which reads the file through
// std::ifstream and reports its peak resident set in KiB.
long peakKiBReading(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    execl("/proc/self/exe", "colorraster_bench", "--read-only", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char text[64] = {};
  const ssize_t n = read(fds[0], text, sizeof text - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(text) : -1;
}

// The high-water mark of this process's resident set; unlike ru_maxrss it
// starts afresh at exec.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int readOnly(const char* path) {
  std::ifstream in(path, std::ios::binary);
  ColorRaster image(in);
  std::printf("%ld\n", peakResidentKiB());
  return image.size() > 0 ? 0 : 1;
}

// Reading a 4096 x 4096 image against reading a 1 x 1 one: the difference is
// what the read itself takes, to be set against the pixel array.
void reportReadMemory() {
  const Sample& big = sample(4096);
  const std::string small = "colorraster_bench_1.ppm";
  std::ofstream(small) << "P3\n1 1\n255\n1 2 3\n";
  const long bigKiB = peakKiBReading(big.path);
  const long smallKiB = peakKiBReading(small);
  std::remove(small.c_str());
  const double pixelMiB = 4096.0 * 4096 * 3 / (1 << 20);
  std::fprintf(stderr,
               "\nPeak memory, reading through std::ifstream: 4096 x 4096 %.1f MiB, 1 x 1 %.1f MiB; "
               "difference %.1f MiB for a pixel array of %.1f MiB (%+.2f MiB)\n",
               static_cast<double>(bigKiB) / 1024, static_cast<double>(smallKiB) / 1024,
               static_cast<double>(bigKiB - smallKiB) / 1024, pixelMiB,
               static_cast<double>(bigKiB - smallKiB) / 1024 - pixelMiB);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-only") == 0) return readOnly(argv[2]);
  bool memory = false;
  bool lowerLevels = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unsynced") == 0) {
      gSynced = false;
    } else if (std::strcmp(argv[i], "--memory") == 0) {
      memory = true;
    } else if (std::strcmp(argv[i], "--lower-levels") == 0) {
      lowerLevels = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!gSynced) std::ios::sync_with_stdio(false);
  std::signal(SIGPIPE, SIG_IGN);  // a std::cin benchmark that stops early closes its pipe
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // The report goes to standard error: standard output is written by the
  // std::cout benchmarks.
  // --lower-levels: the benchmarks once at each level below the best one
  // the processor has, chosen inside the process.
  // Without it, the level of the environment or the best one.
  const std::vector<const colorraster_ppm::Level*> levels =
      lowerLevels ? testsupport::supportedLevels()
                  : std::vector<const colorraster_ppm::Level*>{&colorraster_ppm::activeLevel()};
  for (std::size_t i = lowerLevels ? 1 : 0; i < levels.size(); ++i) {
    colorraster_ppm::useLevel(*levels[i]);
    if (before::available()) {
      const char* const beforeLevel = before::useLevel(levels[i]->name);
      std::cerr << "before: the library at " << before::commit() << ", level " << beforeLevel << '\n';
    } else {
      std::cerr << "before: left out, as the source is no git checkout holding " << before::commit() << '\n';
    }
    RatioReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  if (memory) reportReadMemory();
  benchmark::Shutdown();
  for (const std::uint32_t side : {512u, 2048u, 4096u})
    std::remove(("colorraster_bench_" + std::to_string(side) + ".ppm").c_str());
  for (const std::uint32_t side : {2048u, 4096u}) {
    for (int kind = kRandom + 1; kind < kKinds; ++kind) std::remove(kindPath(kind, side).c_str());
  }
  return 0;
}
