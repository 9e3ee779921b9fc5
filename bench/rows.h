// SPDX-License-Identifier: MIT
// The table of rows: every benchmark, the argument tuples (cells) it runs,
// and what the report sets each against. Registration and the report both
// read it, so that a row the report expects and that did not run fails the
// run instead of printing "-".
#ifndef COLORRASTER_BENCH_ROWS_H
#define COLORRASTER_BENCH_ROWS_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Cell = std::vector<std::int64_t>;

// The report's table a row appears in: the main table of MB/s (its cells
// with code 0 against the same cells with codes 1 and 2 and the rows named
// below), the reads in turns, or none of its own.
enum class Table { kMain, kInTurns, kNone };

struct Row {
  const char* name;
  void (*run)(benchmark::State&);
  std::vector<std::string> argNames;
  std::vector<Cell> cells;
  benchmark::TimeUnit unit = benchmark::kMillisecond;
  int repetitions = 0;  // the default where 0
  Table table = Table::kNone;
  // Rows whose cell at the same side gives a column of the main table.
  const char* opencv = nullptr;
  const char* bytes = nullptr;
  const char* walk = nullptr;
};

const std::vector<Row>& rows();
void registerRows();

// The benchmark's name of a cell, as Google Benchmark prints it without
// its repetitions; the value of an argument of a cell (-1 where the row has
// no such argument).
std::string cellName(const Row& row, const Cell& cell);
std::int64_t argument(const Row& row, const Cell& cell, const std::string& name);

// The row of this name whose cells hold `cell`, or null.
const Row* rowWith(const std::string& name, const Cell& cell);

// Whether --benchmark_filter (given to setFilter() before the run) selects
// the cell: Google Benchmark's rule, an extended regular expression searched
// in the name with its repetitions, negated by a leading '-'.
void setFilter(const std::string& filter);
bool selected(const Row& row, const Cell& cell);

// Every benchmark of the table.
void BM_ReadFile(benchmark::State& state);
void BM_ReadFileKept(benchmark::State& state);
void BM_ReadFileLargeBuffer(benchmark::State& state);
void BM_ReadFileLargeBufferKept(benchmark::State& state);
void BM_ReadStringStream(benchmark::State& state);
void BM_ReadStringStreamKept(benchmark::State& state);
void BM_ReadOneCharBuffer(benchmark::State& state);
void BM_ReadFileBytes(benchmark::State& state);
void BM_ReadFileWalk(benchmark::State& state);
void BM_ReadOpenCV(benchmark::State& state);
void BM_ReadCin(benchmark::State& state);
void BM_ReadUnsyncedCinBuffer(benchmark::State& state);
void BM_WriteCout(benchmark::State& state);
void BM_WriteCoutLargeBuffer(benchmark::State& state);
void BM_ReadKindStringStream(benchmark::State& state);
void BM_ReadKindFile(benchmark::State& state);
void BM_ReadKindFileLargeBuffer(benchmark::State& state);
void BM_WriteFile(benchmark::State& state);
void BM_WriteStringStream(benchmark::State& state);
void BM_WriteDiscard(benchmark::State& state);
void BM_WriteOneCharBuffer(benchmark::State& state);
void BM_WriteFileBytes(benchmark::State& state);
void BM_WriteOpenCV(benchmark::State& state);
void BM_ResizeNewStorage(benchmark::State& state);
void BM_NewImage(benchmark::State& state);
void BM_Copy(benchmark::State& state);
void BM_PixelAccessXY(benchmark::State& state);
void BM_PixelWalk(benchmark::State& state);

}  // namespace bench

#endif
