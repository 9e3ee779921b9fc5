// SPDX-License-Identifier: MIT
// The benchmark program: the rows of the other files of this folder, run
// once at the level of the environment (or at each lower level with
// --lower-levels), then the report.
//
// std::cin and std::cout are read and written through files put in place of
// file descriptors 0 and 1. The standard streams are synchronised with stdio
// unless the program is started with --unsynced, which calls
// std::ios::sync_with_stdio(false) before any input or output. With --memory
// it also reports the peak memory of reading a large image.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench.h"
#include "common.h"
#include "levels.h"
#include "ppm/Levels.h"
#include "report.h"
#include "rows.h"

using namespace bench;

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-only") == 0) return readOnly(argv[2]);
  bool memory = false;
  bool lowerLevels = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unsynced") == 0) {
      gSynced = false;
    } else if (std::strcmp(argv[i], "--memory") == 0) {
      memory = true;
    } else if (std::strcmp(argv[i], "--lower-levels") == 0) {
      lowerLevels = true;
    } else {
      // The report checks its cells against the filter Google Benchmark runs.
      const char* const filter = "--benchmark_filter=";
      if (std::strncmp(argv[i], filter, std::strlen(filter)) == 0) setFilter(argv[i] + std::strlen(filter));
      args.push_back(argv[i]);
    }
  }
  registerRows();
  if (!gSynced) std::ios::sync_with_stdio(false);
  std::signal(SIGPIPE, SIG_IGN);  // a std::cin benchmark that stops early closes its pipe
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // The report goes to standard error: standard output is written by the
  // std::cout benchmarks.
  // --lower-levels: the benchmarks once at each level below the best one
  // the processor has, chosen inside the process.
  // Without it, the level of the environment or the best one.
  const std::vector<const colorraster_ppm::Level*> levels =
      lowerLevels ? testsupport::supportedLevels()
                  : std::vector<const colorraster_ppm::Level*>{&colorraster_ppm::activeLevel()};
  for (std::size_t i = lowerLevels ? 1 : 0; i < levels.size(); ++i) {
    colorraster_ppm::useLevel(*levels[i]);
    if (before::available()) {
      const char* const beforeLevel = before::useLevel(levels[i]->name);
      std::cerr << "before: the library at " << before::commit() << ", level " << beforeLevel << '\n';
    } else {
      std::cerr << "before: left out, as the source is no git checkout holding " << before::commit() << '\n';
    }
    const auto reporter = makeReporter();
    benchmark::RunSpecifiedBenchmarks(reporter.get());
  }
  if (memory) reportReadMemory();
  benchmark::Shutdown();
  for (const std::uint32_t side : {512u, 2048u, 4096u})
    std::remove(("colorraster_bench_" + std::to_string(side) + ".ppm").c_str());
  for (const std::uint32_t side : {2048u, 4096u}) {
    for (int kind = kRandom + 1; kind < kKinds; ++kind) std::remove(kindPath(kind, side).c_str());
  }
  if (missingCells() != 0) {
    std::cerr << missingCells() << " cells missing from the report\n";
    return 1;
  }
  return 0;
}
