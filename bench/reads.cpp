// SPDX-License-Identifier: MIT
// Reading: files and string streams into a new image or a kept one, a
// buffer of one character a call, the floor (the same bytes in 64 KiB
// blocks, and each refill's get area walked), and OpenCV.
#include <fstream>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "common.h"
#include "ppm/Buffers.h"
#include "rows.h"

#if COLORRASTER_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

namespace bench {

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

#if COLORRASTER_HAVE_OPENCV
void BM_ReadOpenCV(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  for (auto _ : state) {
    cv::Mat mat = cv::imread(s.path, cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(mat.data);
  }
  setBytes(state, s.text.size());
}
#endif

}  // namespace bench
