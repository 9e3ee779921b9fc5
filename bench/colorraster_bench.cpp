// Benchmarks of the image container and the P3 reader and writer. Figures
// come from an optimised build (the `release` preset); the test run only
// checks that every benchmark still runs.
#include <benchmark/benchmark.h>

#include <locale>
#include <ostream>
#include <sstream>
#include <string>

#include "ColorRaster.h"

namespace {

ColorRaster patterned(std::uint32_t side) {
  ColorRaster image(side, side);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      image(x, y).set(static_cast<RGBColor::uchar>(x * 7), static_cast<RGBColor::uchar>(y * 3),
                      static_cast<RGBColor::uchar>(x ^ y));
    }
  }
  return image;
}

void setPixelCounters(benchmark::State& state, std::uint32_t side) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}

// Counts what is written and keeps nothing, so that the writer alone is timed.
class CountingBuffer : public std::streambuf {
 public:
  std::int64_t count = 0;

 protected:
  std::streamsize xsputn(const char* /*text*/, std::streamsize n) override {
    count += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
};

std::locale viaFacets() { return std::locale(std::locale::classic(), new std::numpunct<char>()); }

// Argument 1 set: a stream whose locale is an unnamed copy of the classic
// one, which takes standard insertion and extraction for every number.
void BM_Write(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  ColorRaster image = patterned(side);
  CountingBuffer buffer;
  std::ostream os(&buffer);
  if (state.range(1) != 0) os.imbue(viaFacets());
  for (auto _ : state) {
    image.write(os);
    benchmark::ClobberMemory();
  }
  setPixelCounters(state, side);
  state.SetBytesProcessed(buffer.count);
}
BENCHMARK(BM_Write)->ArgNames({"side", "facets"})->Args({64, 0})->Args({512, 0})->Args({512, 1});

void BM_Read(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  ColorRaster source = patterned(side);
  std::ostringstream os;
  source.write(os);
  const std::string text = os.str();
  const std::locale locale = state.range(1) != 0 ? viaFacets() : std::locale::classic();
  ColorRaster image;
  for (auto _ : state) {
    std::istringstream is(text);
    is.imbue(locale);
    image.read(is);
    benchmark::DoNotOptimize(image.begin());
  }
  setPixelCounters(state, side);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Read)->ArgNames({"side", "facets"})->Args({64, 0})->Args({512, 0})->Args({512, 1});

// A resize that changes the pixel count: a new array of black pixels.
void BM_ResizeNewStorage(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  ColorRaster image;
  for (auto _ : state) {
    image.resize(side, side);
    benchmark::DoNotOptimize(image.begin());
    image.resize(0, 0);
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_ResizeNewStorage)->Arg(512)->Arg(4096);

void BM_Copy(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const ColorRaster source = patterned(side);
  ColorRaster target;
  for (auto _ : state) {
    target = source;  // reuses the target's storage after the first round
    benchmark::DoNotOptimize(target.begin());
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_Copy)->Arg(512)->Arg(4096);

void BM_PixelAccessXY(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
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
  const auto side = static_cast<std::uint32_t>(state.range(0));
  ColorRaster image(side, side);
  for (auto _ : state) {
    for (RGBColor& p : image) p += RGBColor::uchar{1};
    benchmark::ClobberMemory();
  }
  setPixelCounters(state, side);
}
BENCHMARK(BM_PixelWalk)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
