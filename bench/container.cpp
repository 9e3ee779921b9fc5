// SPDX-License-Identifier: MIT
// The image container: resizing, a new image, copies and pixel access.
#include <random>

#include "bench.h"
#include "common.h"
#include "rows.h"

namespace bench {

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

void BM_PixelWalk(benchmark::State& state) {
  const auto side = sideOf(state);
  ColorRaster image(side, side);
  for (auto _ : state) {
    for (RGBColor& p : image) p += RGBColor::uchar{1};
    benchmark::ClobberMemory();
  }
  setPixelCounters(state, side);
}

}  // namespace bench
