// SPDX-License-Identifier: MIT
// The report of a benchmark run, the memory probe, and the files the rows
// leave behind.
#ifndef COLORRASTER_BENCH_REPORT_H
#define COLORRASTER_BENCH_REPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace bench {

// The console report, then the ratio tables; both on standard error, as
// standard output is written by the std::cout rows.
std::unique_ptr<benchmark::BenchmarkReporter> makeReporter();
// How many cells the reports expected, the filter selected and no run gave:
// a row renamed, left out or failing.
int missingCells();

// This program started with --read-only PATH: reads the file through
// std::ifstream and prints its peak resident set in KiB.
int readOnly(const char* path);
// The peak memory of reading a large image (--memory).
void reportReadMemory();

// The file of an image kind (kinds.cpp).
std::string kindPath(int kind, std::uint32_t side);

}  // namespace bench

#endif
