// SPDX-License-Identifier: MIT
// The table of levels, built from the rows of LevelTable.h, and the choice
// of the level in use.
#include "Levels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kernels.h"
#include "MyError.h"

namespace colorraster_ppm {
namespace {

#define COLORRASTER_LEVEL_ROW(level) {#level, COLORRASTER_LEVEL_##level, level_##level::scan, level_##level::format},
const Level kLevels[] = {
    COLORRASTER_VECTOR_LEVELS(COLORRASTER_LEVEL_ROW){"portable", "", level_portable::scan, level_portable::format},
};
#undef COLORRASTER_LEVEL_ROW

std::string validNames() {
  std::string names;
  for (const Level& level : levels()) {
    if (!names.empty()) names += ", ";
    names += level.name;
  }
  return names;
}

std::atomic<const Level*> active{nullptr};

}  // namespace

LevelList levels() { return {kLevels, kLevels + sizeof kLevels / sizeof kLevels[0]}; }

// __builtin_cpu_supports() takes only a literal name, and also checks that
// the operating system saves the registers the set uses. Each name is
// written once, as the key and as the question, so that the two cannot
// drift apart; a name the compiler does not know fails the build.
Feature processorFeature(const std::string& feature) {
#if COLORRASTER_HAS_VECTOR_LEVELS && (defined(__x86_64__) || defined(__i386__))
#define COLORRASTER_FEATURE_ROW(name) {name, __builtin_cpu_supports(name) != 0},
  static const struct {
    const char* name;
    bool present;
  } kFeatures[] = {
      // clang-format off
      COLORRASTER_FEATURE_ROW("sse2")
      COLORRASTER_FEATURE_ROW("sse4.2")
      COLORRASTER_FEATURE_ROW("popcnt")
      COLORRASTER_FEATURE_ROW("avx2")
      COLORRASTER_FEATURE_ROW("bmi")
      COLORRASTER_FEATURE_ROW("bmi2")
      COLORRASTER_FEATURE_ROW("avx512f")
      COLORRASTER_FEATURE_ROW("avx512bw")
      COLORRASTER_FEATURE_ROW("avx512vbmi2")
      // clang-format on
  };
#undef COLORRASTER_FEATURE_ROW
  for (const auto& known : kFeatures) {
    if (feature == known.name) return known.present ? Feature::Present : Feature::Missing;
  }
#else
  static_cast<void>(feature);
#endif
  return Feature::Unknown;
}

bool supported(const Level& level) {
  const std::string target = level.target;
  for (std::size_t from = 0; from < target.size();) {
    std::size_t comma = target.find(',', from);
    if (comma == std::string::npos) comma = target.size();
    // A set the table above does not know counts as missing; the level
    // test fails on it (Levels.EveryInstructionSetIsKnown).
    if (processorFeature(target.substr(from, comma - from)) != Feature::Present) return false;
    from = comma + 1;
  }
  return true;
}

Choice chooseLevel(const char* forced) {
  const bool any = forced == nullptr || *forced == '\0';
  for (const Level& level : levels()) {
    if (!any && std::strcmp(forced, level.name) != 0) continue;
    if (supported(level)) return {&level, {}};
    if (!any) {
      return {nullptr, std::string("COLORRASTER_SIMD_LEVEL: level \"") + forced + "\" needs " + level.target +
                           ", which this processor lacks (levels of this build: " + validNames() + ")"};
    }
  }
  if (any) return {&levels().end()[-1], {}};
  return {nullptr, std::string("COLORRASTER_SIMD_LEVEL: no level \"") + forced +
                       "\" (levels of this build: " + validNames() + ")"};
}

const Level& activeLevel() {
  const Level* level = active.load(std::memory_order_acquire);
  if (level != nullptr) return *level;
  static const Choice choice = chooseLevel(std::getenv("COLORRASTER_SIMD_LEVEL"));
  if (choice.level == nullptr) throw MyError(choice.error);
  // A level chosen by useLevel() meanwhile stays.
  active.compare_exchange_strong(level, choice.level, std::memory_order_acq_rel);
  return *active.load(std::memory_order_acquire);
}

const Level* useLevel(const Level& level) { return active.exchange(&level, std::memory_order_acq_rel); }

}  // namespace colorraster_ppm
