// SPDX-License-Identifier: MIT
// The samples, and the reads, writes and argument sets the rows share.
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <random>

#include "bench.h"
#include "common.h"

namespace bench {

// Makes one random square image per side on first request and keeps it, with its text and a file
// of that text, for later calls. Reads and writes go through ColorRaster or the before:: image, as
// before(state) decides. Reads either refills a kept image or builds a new one per call.
bool gSynced = true;

const Sample& sample(std::uint32_t side) {
  static std::map<std::uint32_t, std::unique_ptr<Sample>> samples;
  // Null until this side is first requested. Map nodes do not move, so references returned earlier
  // stay valid when another side is added.
  std::unique_ptr<Sample>& entry = samples[side];
  if (!entry) {
    entry = std::make_unique<Sample>();
    std::mt19937 rng(side);
    entry->image = testsupport::randomImage(rng, side, side);
    std::ostringstream os;
    entry->image.write(os);
    entry->text = os.str();
    entry->path = "colorraster_bench_" + std::to_string(side) + ".ppm";
    // The temporary stream closes at the end of this statement, before the path is handed out.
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

void readImage(const benchmark::State& state, ColorRaster& image, before::Image& beforeImage, std::istream& in) {
  if (before(state)) {
    beforeImage.read(in);
    benchmark::DoNotOptimize(beforeImage.pixels());
  } else {
    image.read(in);
    benchmark::DoNotOptimize(image.begin());
  }
}

Reads::Reads(Target t, const Sample& s) : target(t) {
  // Reading once here sizes the kept images, so a later read of the same sample into `kept` finds
  // nothing to allocate in resize().
  if (target != Target::kKeptImage) return;
  std::istringstream in(s.text);
  kept.read(in);
  if (!before::available()) return;
  std::istringstream again(s.text);
  keptBefore.read(again);
}

void Reads::operator()(const benchmark::State& state, std::istream& in) {
  if (target == Target::kKeptImage) {
    readImage(state, kept, keptBefore, in);
  } else if (before(state)) {
    before::readNew(in);
  } else {
    ColorRaster image(in);
    benchmark::DoNotOptimize(image.begin());
  }
}

void writeImage(const benchmark::State& state, const Sample& s, const ColorRaster& image, std::ostream& out) {
  if (before(state)) {
    s.beforeImage.write(out);
  } else {
    image.write(out);
  }
}

}  // namespace bench
