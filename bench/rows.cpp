// SPDX-License-Identifier: MIT
// The table of rows, in the order they are registered.
#include "rows.h"

#include <regex.h>

#include <algorithm>

#include "bench.h"

namespace bench {
namespace {

// Builds one table of benchmark rows, each with the argument cells it runs at, and answers
// questions about it. The cell builders feed makeRows(), whose result rows() keeps; registerRows()
// hands it to Google Benchmark, and the report walks the same table to find what to print.
// cellName() ties the two together, as the report looks up figures by the name it builds. The
// filter is shared state: setFilter() stores it and selected() applies it, so that a cell filtered
// out isn't counted as missing.
const std::vector<std::int64_t> kSides = {512, 2048, 4096};
#if COLORRASTER_HAVE_OPENCV
// Decides whether the file rows name an OpenCV partner. It follows the same macro as the OpenCV
// rows in the table: a partner named without its row would be reported as missing.
constexpr bool kOpenCV = true;
#else
constexpr bool kOpenCV = false;
#endif

// The library (code 0) and the plain path (1) at every side, and the
// library before (2) where `before` and it is built in.
std::vector<Cell> streamCells(bool withBefore) {
  // Side comes first and code second, as the report swaps the value at index 1 to find the same
  // cell under another code. That gives 9 cells with the library before, 6 without.
  std::vector<Cell> cells;
  for (const std::int64_t side : kSides) {
    cells.push_back({side, 0});
    cells.push_back({side, 1});
    if (withBefore && before::available()) cells.push_back({side, 2});
  }
  return cells;
}

// The library against the library before only.
std::vector<Cell> keptCells() {
  std::vector<Cell> cells;
  for (const std::int64_t side : kSides) {
    cells.push_back({side, 0});
    if (before::available()) cells.push_back({side, 2});
  }
  return cells;
}

std::vector<Cell> sideCells() {
  std::vector<Cell> cells;
  for (const std::int64_t side : kSides) cells.push_back({side});
  return cells;
}

// A buffer of one character a call: the small image only.
std::vector<Cell> oneCharCells() {
  std::vector<Cell> cells = {{512, 0}, {512, 1}};
  if (before::available()) cells.push_back({512, 2});
  return cells;
}

// std::cin (side, code, pipe, buffer): from a file at every side; from a
// pipe and with a 1 MiB buffer at 2048 (and 512, for the smoke test). The
// library's rows, which are set against an unsynced std::cin's within
// noise, apart from the others, which take seconds a read.
std::vector<Cell> cinCells(bool libraryRows) {
  std::vector<Cell> cells;
  const auto add = [&](std::int64_t side, std::int64_t code, std::int64_t pipe, std::int64_t buffer) {
    // The first test splits the cells between the two calls, so none is in both; the second drops
    // code 2 where the library before isn't built in. With libraryRows true, codes 1 and 2 are
    // dropped and 9 cells remain: 3 from files, then 3 for each of the two smaller sides.
    if ((code == 0) == libraryRows && (code != 2 || before::available())) cells.push_back({side, code, pipe, buffer});
  };
  for (const std::int64_t side : kSides) {
    for (const std::int64_t code : {0, 1, 2}) add(side, code, 0, 0);
  }
  for (const std::int64_t side : {512, 2048}) {
    for (const std::int64_t code : {0, 1, 2}) add(side, code, 1, 0);
    for (const std::int64_t pipe : {0, 1}) {
      // The large buffer has no plain cell (code 1), so the plain column stays "-" there.
      add(side, 0, pipe, 1);
      add(side, 2, pipe, 1);
    }
  }
  return cells;
}

// The image kinds (kind, side) at 2048 and 4096.
std::vector<Cell> kindCells() {
  std::vector<Cell> cells;
  for (const std::int64_t side : {2048, 4096}) {
    // The kind comes before the side here, the order in which readKindInTurns() takes its
    // arguments.
    for (std::int64_t kind = 0; kind < kKinds; ++kind) cells.push_back({kind, side});
  }
  return cells;
}

// A new image: the library against the plain array of RGBColor it built
// before.
std::vector<Cell> newImageCells() {
  std::vector<Cell> cells;
  for (const std::int64_t side : kSides) {
    cells.push_back({side, 0});
    // Needs no before::available(): BM_NewImage makes the plain array itself.
    cells.push_back({side, 2});
  }
  return cells;
}

// These names become part of the benchmark names, and the report spells some of them out, as in
// "/side:2048/code:0". Renaming or reordering them means changing those strings too.
const std::vector<std::string> kSideCode = {"side", "code"};
const std::vector<std::string> kStandardInput = {"side", "code", "pipe", "buffer"};

std::vector<Row> makeRows() {
  // BM_ReadCin stands here twice, with repetitions for the library's cells and none for the slow
  // ones. A name alone therefore doesn't identify a row; rowWith() needs the cell as well.
  std::vector<Row> table = {
    {"BM_ReadFile", BM_ReadFile, kSideCode, streamCells(true), benchmark::kMillisecond, kRepetitions, Table::kMain,
     kOpenCV ? "BM_ReadOpenCV" : nullptr, "BM_ReadFileBytes", "BM_ReadFileWalk"},
    {"BM_ReadFileKept", BM_ReadFileKept, kSideCode, keptCells(), benchmark::kMillisecond, kRepetitions, Table::kMain,
     nullptr, nullptr, "BM_ReadFileWalk"},
    {"BM_ReadFileLargeBuffer", BM_ReadFileLargeBuffer, kSideCode, keptCells(), benchmark::kMillisecond, 0,
     Table::kMain},
    {"BM_ReadFileLargeBufferKept", BM_ReadFileLargeBufferKept, kSideCode, keptCells(), benchmark::kMillisecond,
     kRepetitions, Table::kMain},
    {"BM_ReadStringStream", BM_ReadStringStream, kSideCode, streamCells(true), benchmark::kMillisecond, kRepetitions,
     Table::kMain},
    {"BM_ReadStringStreamKept", BM_ReadStringStreamKept, kSideCode, keptCells(), benchmark::kMillisecond, kRepetitions,
     Table::kMain},
    {"BM_ReadCin", BM_ReadCin, kStandardInput, cinCells(true), benchmark::kMillisecond, kRepetitions, Table::kMain},
    {"BM_ReadCin", BM_ReadCin, kStandardInput, cinCells(false), benchmark::kMillisecond, 0, Table::kMain},
#if defined(__GLIBCXX__)
    {"BM_ReadUnsyncedCinBuffer",
     BM_ReadUnsyncedCinBuffer,
     kStandardInput,
     {{512, 0, 0, 0}, {512, 0, 1, 0}, {2048, 0, 0, 0}, {2048, 0, 1, 0}},
     benchmark::kMillisecond,
     kRepetitions,
     Table::kMain},
#endif
    {"BM_ReadOneCharBuffer", BM_ReadOneCharBuffer, kSideCode, oneCharCells(), benchmark::kNanosecond, 0, Table::kMain},
    {"BM_ReadFileBytes", BM_ReadFileBytes, {"side"}, sideCells()},
    {"BM_ReadFileWalk", BM_ReadFileWalk, {"side"}, sideCells()},
    {"BM_ReadKindStringStream",
     BM_ReadKindStringStream,
     {"kind", "side"},
     kindCells(),
     benchmark::kMillisecond,
     0,
     Table::kInTurns},
    {"BM_ReadKindFile", BM_ReadKindFile, {"kind", "side"}, kindCells(), benchmark::kMillisecond, 0, Table::kInTurns},
    {"BM_ReadKindFileLargeBuffer",
     BM_ReadKindFileLargeBuffer,
     {"kind", "side"},
     kindCells(),
     benchmark::kMillisecond,
     0,
     Table::kInTurns},
    {"BM_WriteFile", BM_WriteFile, kSideCode, streamCells(true), benchmark::kMillisecond, 0, Table::kMain,
     kOpenCV ? "BM_WriteOpenCV" : nullptr, "BM_WriteFileBytes"},
    {"BM_WriteStringStream", BM_WriteStringStream, kSideCode, streamCells(true), benchmark::kMillisecond, 0,
     Table::kMain},
    {"BM_WriteDiscard", BM_WriteDiscard, kSideCode, streamCells(true), benchmark::kMillisecond, 0, Table::kMain},
    {"BM_WriteCout", BM_WriteCout, kSideCode, streamCells(true), benchmark::kMillisecond, 0, Table::kMain},
    {"BM_WriteCoutLargeBuffer",
     BM_WriteCoutLargeBuffer,
     kSideCode,
     {{2048, 0}},
     benchmark::kMillisecond,
     0,
     Table::kMain},
    {"BM_WriteOneCharBuffer", BM_WriteOneCharBuffer, kSideCode, oneCharCells(), benchmark::kNanosecond, 0,
     Table::kMain},
    {"BM_WriteFileBytes", BM_WriteFileBytes, {"side"}, sideCells()},
#if COLORRASTER_HAVE_OPENCV
    {"BM_ReadOpenCV", BM_ReadOpenCV, {"side"}, sideCells()},
    {"BM_WriteOpenCV", BM_WriteOpenCV, {"side"}, sideCells()},
#endif
    // The image container: unnamed arguments, and nanoseconds.
    {"BM_ResizeNewStorage", BM_ResizeNewStorage, {}, {{512}, {4096}}, benchmark::kNanosecond},
    {"BM_NewImage", BM_NewImage, kSideCode, newImageCells(), benchmark::kMillisecond, kRepetitions},
    {"BM_Copy", BM_Copy, {}, {{512}, {4096}}, benchmark::kNanosecond},
    {"BM_PixelAccessXY", BM_PixelAccessXY, {}, {{512}}, benchmark::kNanosecond},
    {"BM_PixelWalk", BM_PixelWalk, {}, {{512}}, benchmark::kNanosecond},
  };
  return table;
}

// Google Benchmark's filter: an extended regular expression (POSIX, as its
// own build on Linux takes), negated by a leading '-'.
struct Filter {
  bool all = true;
  bool negative = false;
  // Holds a compiled expression exactly when `all` is false, which is what tells the destructor
  // and setFilter() whether there is something to free.
  regex_t pattern{};
  ~Filter() {
    if (!all) regfree(&pattern);
  }
};
Filter gFilter;

}  // namespace

const std::vector<Row>& rows() {
  // Built on the first call, which comes from main(), after the constants above are initialised.
  // The table then stays put, so pointers from rowWith() remain valid.
  static const std::vector<Row> table = makeRows();
  return table;
}

void registerRows() {
  for (const Row& row : rows()) {
    benchmark::internal::Benchmark* const b = benchmark::RegisterBenchmark(row.name, row.run);
    if (!row.argNames.empty()) b->ArgNames(row.argNames);
    for (const Cell& cell : row.cells) b->Args(cell);
    b->Unit(row.unit);
    // Zero leaves the count to Google Benchmark, and the name then gets no "/repeats:" part from
    // the row.
    if (row.repetitions != 0) b->Repetitions(row.repetitions);
  }
}

// Must spell a name as Google Benchmark does with the repetitions cleared, or the report finds no
// figures. {2048, 0} of BM_ReadFile gives "BM_ReadFile/side:2048/code:0"; unnamed arguments give
// "BM_Copy/512".
std::string cellName(const Row& row, const Cell& cell) {
  std::string name = row.name;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    name += '/';
    if (i < row.argNames.size()) name += row.argNames[i] + ':';
    name += std::to_string(cell[i]);
  }
  return name;
}

std::int64_t argument(const Row& row, const Cell& cell, const std::string& name) {
  const auto found = std::find(row.argNames.begin(), row.argNames.end(), name);
  // A row without the argument gives -1, so rows with no "code" fail the report's test for code 0.
  if (found == row.argNames.end()) return -1;
  return cell[static_cast<std::size_t>(found - row.argNames.begin())];
}

const Row* rowWith(const std::string& name, const Cell& cell) {
  for (const Row& row : rows()) {
    // The whole cell must match, in length too: {2048} doesn't find a row holding {2048, 0}.
    if (name == row.name && std::find(row.cells.begin(), row.cells.end(), cell) != row.cells.end()) return &row;
  }
  return nullptr;
}

void setFilter(const std::string& filter) {
  // Frees the expression of an earlier call, as a repeated flag calls this again.
  if (!gFilter.all) regfree(&gFilter.pattern);
  gFilter.all = filter.empty() || filter == "all" || filter == ".";
  if (gFilter.all) return;
  gFilter.negative = filter[0] == '-';
  const std::string expression = gFilter.negative ? filter.substr(1) : filter;
  // A filter Google Benchmark rejects runs nothing: select nothing too.
  if (regcomp(&gFilter.pattern, expression.c_str(), REG_EXTENDED | REG_NOSUB) != 0) {
    gFilter.all = false;
    // Without this, a rejected filter with a leading '-' would turn "matches nothing" into
    // "selects everything".
    gFilter.negative = false;
    // Asks for a character after the end of the text, so it matches no name, yet leaves a compiled
    // pattern for regexec() and regfree().
    regcomp(&gFilter.pattern, "$^.", REG_EXTENDED | REG_NOSUB);
  }
}

bool selected(const Row& row, const Cell& cell) {
  if (gFilter.all) return true;
  std::string name = cellName(row, cell);
  // The filter is matched against the full name, repetitions included, which cellName() leaves
  // out.
  if (row.repetitions != 0) name += "/repeats:" + std::to_string(row.repetitions);
  // A match selects, unless the filter is negative. With "-Cin", BM_ReadCin matches and is left
  // out, while BM_Copy doesn't match and is selected.
  return (regexec(&gFilter.pattern, name.c_str(), 0, nullptr, 0) == 0) != gFilter.negative;
}

}  // namespace bench
