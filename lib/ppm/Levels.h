// SPDX-License-Identifier: MIT
// Internal: the instruction-set levels of this build, each with its
// kernels, and the choice of the level in use.
#ifndef COLORRASTER_PPM_LEVELS_H
#define COLORRASTER_PPM_LEVELS_H

#include <cstddef>
#include <string>

#include "Kernels.h"

namespace colorraster_ppm {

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
