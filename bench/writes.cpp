// SPDX-License-Identifier: MIT
// Writing: files, string streams, a sink that keeps nothing, a buffer of
// one character a call, the floor, and OpenCV.
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench.h"
#include "common.h"
#include "rows.h"

#if COLORRASTER_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

namespace bench {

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
void BM_WriteOpenCV(benchmark::State& state) {
  const Sample& s = sample(sideOf(state));
  const cv::Mat mat = cv::imread(s.path, cv::IMREAD_COLOR);
  const std::string path = scratchPath(sideOf(state));
  for (auto _ : state) cv::imwrite(path, mat, {cv::IMWRITE_PXM_BINARY, 0});
  std::remove(path.c_str());
  setBytes(state, s.text.size());
}
#endif

}  // namespace bench
