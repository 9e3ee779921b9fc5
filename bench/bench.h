// SPDX-License-Identifier: MIT
// What the benchmark files share: the samples, the argument that chooses
// the code a row runs, the reads and writes that follow it, and the argument
// sets of the rows set against each other. Figures come from an optimised
// build (`cmake --workflow --preset bench`); the test run only checks that
// every benchmark still runs.
#ifndef COLORRASTER_BENCH_BENCH_H
#define COLORRASTER_BENCH_BENCH_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <sstream>
#include <string>

#include "ColorRaster.h"
#include "before/Before.h"

namespace bench {

// Whether std::cin and std::cout are synced with stdio (no --unsynced).
extern bool gSynced;

// One random image per side, its P3 text, and that text in a file.
struct Sample {
  ColorRaster image;
  std::string text;
  std::string path;
  before::Image beforeImage;  // the same pixels in the library before, where it is built in
};
const Sample& sample(std::uint32_t side);

std::string scratchPath(std::uint32_t side);
void setBytes(benchmark::State& state, std::size_t bytes);

// Argument 0 is the side of the square image; argument 1, "code", the code
// the row runs: the library (0), the plain path (1: a stream imbued with a
// copy of the classic locale, which takes standard extraction and
// insertion) or the library before (2).
inline std::uint32_t sideOf(const benchmark::State& state) { return static_cast<std::uint32_t>(state.range(0)); }
inline bool plain(const benchmark::State& state) { return state.range(1) == 1; }
inline bool before(const benchmark::State& state) { return state.range(1) == 2; }

// The library, or the library before into its own image.
void readImage(const benchmark::State& state, ColorRaster& image, before::Image& beforeImage, std::istream& in);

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
  Reads(Target t, const Sample& s);
  void operator()(const benchmark::State& state, std::istream& in);
};

// The library, or the library before with the sample's pixels.
void writeImage(const benchmark::State& state, const Sample& s, const ColorRaster& image, std::ostream& out);

constexpr std::size_t kLargeBuffer = std::size_t{1} << 20;

// Rows whose ratios are the figures that matter run this many times, and
// the tables take their median: this machine's speed drifts by a third
// within minutes, and the full runs interleave the repetitions of every
// benchmark at random (bench/CMakeLists.txt), so that a slow stretch falls on
// the library and on what it is set against alike.
constexpr int kRepetitions = 3;

// The image kinds (kinds.cpp), named in the report.
enum Kind { kRandom, kPhoto, kDark, kSaturated, kGradient, kRandomRows, kKinds };
extern const char* const kKindNames[kKinds];

// std::cin and std::cout (standard_streams.cpp): stdin's or stdout's
// default buffer, or a 1 MiB one.
void setStandardBuffer(std::FILE* file, bool large);

}  // namespace bench

#endif
