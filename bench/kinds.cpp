// SPDX-License-Identifier: MIT
// Images of every kind, and the other common layout of P3 text, read in
// turns with the library before.
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "common.h"
#include "report.h"
#include "rows.h"

namespace bench {

const char* const kKindNames[kKinds] = {"random",    "photo-like", "dark",
                                        "saturated", "gradient",   "random, 70-column lines"};

std::string kindPath(int kind, std::uint32_t side) {
  return "colorraster_bench_kind" + std::to_string(kind) + "_" + std::to_string(side) + ".ppm";
}

// Images of every kind, and the other common layout of P3 text, read into a
// kept image (the reader's own speed) from a string stream, a file and a
// file with a 1 MiB buffer, at 2048 x 2048 and 4096 x 4096.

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

}  // namespace bench
