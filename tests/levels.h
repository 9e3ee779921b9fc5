// SPDX-License-Identifier: MIT
// The kernel levels this build has and this processor runs, for the tests,
// the fuzz target and the benchmarks; no test framework needed.
#ifndef COLORRASTER_TESTS_LEVELS_H
#define COLORRASTER_TESTS_LEVELS_H

#include <vector>

#include "ppm/Levels.h"

namespace testsupport {

// Best first; the portable level is always among them.
inline std::vector<const colorraster_ppm::Level*> supportedLevels() {
  std::vector<const colorraster_ppm::Level*> found;
  for (const colorraster_ppm::Level& level : colorraster_ppm::levels()) {
    if (colorraster_ppm::supported(level)) found.push_back(&level);
  }
  return found;
}

}  // namespace testsupport

#endif
