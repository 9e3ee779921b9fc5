// SPDX-License-Identifier: MIT
// A main that runs every test once at each level of the kernels this
// processor has, in turn, each chosen inside the process: one iteration of
// GoogleTest's repeat a level, the level checked before the iteration runs.
// A level the processor lacks is named and left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ppm/Levels.h"

namespace {

class EveryLevel : public ::testing::EmptyTestEventListener {
 public:
  explicit EveryLevel(std::vector<const colorraster_ppm::Level*> levels) : levels_(std::move(levels)) {}

  void OnTestIterationStart(const ::testing::UnitTest&, int iteration) override {
    const colorraster_ppm::Level& level = *levels_[static_cast<std::size_t>(iteration) % levels_.size()];
    colorraster_ppm::useLevel(level);
    if (&colorraster_ppm::activeLevel() != &level) {
      std::fprintf(stderr, "level %s asked for, %s in use\n", level.name, colorraster_ppm::activeLevel().name);
      std::exit(1);
    }
    std::printf("[ level    ] %s\n", level.name);
    std::fflush(stdout);
  }

 private:
  std::vector<const colorraster_ppm::Level*> levels_;
};

}  // namespace

int main(int argc, char** argv) {
  // --gtest_repeat given: that many iterations, from the best level on.
  bool repeatGiven = false;
  for (int i = 1; i < argc; ++i) repeatGiven = repeatGiven || std::strncmp(argv[i], "--gtest_repeat", 14) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<const colorraster_ppm::Level*> levels;
  for (const colorraster_ppm::Level& level : colorraster_ppm::levels()) {
    if (colorraster_ppm::supported(level)) {
      levels.push_back(&level);
    } else {
      std::printf("[ level    ] %s left out: this processor lacks %s\n", level.name, level.target);
    }
  }
  if (!repeatGiven) GTEST_FLAG_SET(repeat, static_cast<int>(levels.size()));
  ::testing::UnitTest::GetInstance()->listeners().Append(new EveryLevel(levels));
  return RUN_ALL_TESTS();
}
