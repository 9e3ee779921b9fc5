// SPDX-License-Identifier: MIT
// Internal: the kernels of every instruction-set level, their contracts, and
// the choice of the level in use.
#ifndef COLORRASTER_PPM_LEVELS_H
#define COLORRASTER_PPM_LEVELS_H

#include <cstddef>
#include <string>

#include "LevelTable.h"
#include "RGBColor.h"

namespace colorraster_ppm {

// The shortest text that holds a whole triple: "0 0 0 " with the whitespace
// after it. A get area with less is not worth scanning.
constexpr std::size_t kShortestTriple = 6;

// Reads whole triples from the `n` bytes at `text` into [pixel, end),
// advancing `pixel` past the pixels it sets, and returns how many bytes it
// took. It takes a triple only where extraction could not do anything else:
// each value 1 to 3 digits and at most 255, the values separated by classic
// whitespace, and a whitespace byte after the third, all within the `n`
// bytes. It stops before anything else (a sign, a fourth digit, a larger
// value, any other byte, the end of the text); the bytes it took end with
// the last digit of its last triple, or with whitespace it skipped before
// the next number. It reads nothing outside the text and writes nothing but
// the pixels it sets.
using ScanKernel = std::size_t (*)(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end);

// Writes "v\n" for each of the `count` channel values at `channels`, as
// insertion of the value and a line break would (decimal, no leading
// zeros), to `out`, and returns the end of that text. Reads nothing past the
// channels; may store up to kFormatOverrun bytes past the text, so `out`
// must have room for 4 * count + kFormatOverrun bytes.
using FormatKernel = char* (*)(const unsigned char* channels, std::size_t count, char* out);

// The most any formatter stores past its text: the shuffle levels store 16
// bytes for four channels' text, which is at least 8 ("0\n" four times).
constexpr std::size_t kFormatOverrun = 8;

struct Level {
  const char* name;
  const char* target;  // the instruction sets its kernels use, comma-separated
  ScanKernel scan;
  FormatKernel format;
};

// Every level this build has, best first; the last is "portable".
struct LevelList {
  const Level* first;
  const Level* last;
  const Level* begin() const { return first; }
  const Level* end() const { return last; }
};
LevelList levels();

// Whether the processor has every instruction set of the level's target.
bool supported(const Level& level);

// Whether the processor has one instruction set named as in a target
// string; Unknown for a name the CPU test does not know.
enum class Feature { Present, Missing, Unknown };
Feature processorFeature(const std::string& name);

// The level a forced name chooses (null or empty: none forced): the best
// supported level, or the one named; `error` says why there is none, naming
// the valid levels.
struct Choice {
  const Level* level;
  std::string error;
};
Choice chooseLevel(const char* forced);

// The level in use, chosen at the first call from the environment variable
// COLORRASTER_SIMD_LEVEL (chooseLevel()). Throws MyError with the choice's
// error where it names no level of this build, or one this processor lacks.
const Level& activeLevel();

// Makes `level` the one in use, for tests, fuzzing and benchmarks that
// compare the levels in one process; returns the one it replaces, null
// before the first choice. Not for use while another thread reads or
// writes.
const Level* useLevel(const Level& level);

}  // namespace colorraster_ppm

#endif
