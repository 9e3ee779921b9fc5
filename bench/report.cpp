// SPDX-License-Identifier: MIT
// The console report, then tables of MB/s with the ratios that matter.
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bench.h"
#include "ppm/Levels.h"
#include "rows.h"

namespace bench {
namespace {

int gMissingCells = 0;

#if defined(__GLIBCXX__)
constexpr bool kUnsyncedRows = true;  // an unsynced std::cin's buffer in the same process
#else
constexpr bool kUnsyncedRows = false;
#endif

// The console report, then a table of MB/s with the ratios that matter: the
// library against the plain path, against OpenCV and against the bare bytes.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the report ends up in logs, where colour codes are noise.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      benchmark::BenchmarkName key = run.run_name;
      key.repetitions.clear();  // a repeated row under the name of the others
      const std::string name = key.str();
      milliseconds_[name].push_back(run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations));
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates_[name].push_back(rate->second.value / 1e6);
      for (const char* turn : {"library", "before"}) {
        const auto found = run.counters.find(turn);
        if (found != run.counters.end()) turns_[name + '/' + turn].push_back(found->second.value);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    if (rates_.empty() && turns_.empty()) return;
    out << "\nMB/s (" << (gSynced ? "std::cin/std::cout synced with stdio" : "std::cin/std::cout unsynced")
        << ", reader and formatter level " << colorraster_ppm::activeLevel().name
        << "; Read rows build a new image each read, Kept rows read into one image)\n";
    char line[320];
    std::snprintf(line, sizeof line, "%-40s %5s %9s %9s %7s %9s %7s %9s %7s %9s %7s %9s %7s\n", "benchmark", "side",
                  "library", "plain", "ratio", "before", "ratio", "OpenCV", "ratio", "bytes", "ratio", "walk", "share");
    out << line;
    for (const Row& row : rows()) {
      if (row.table != Table::kMain) continue;
      for (const Cell& cell : row.cells) {
        if (argument(row, cell, "code") != 0) continue;
        const std::string name = cellName(row, cell);
        if (rates_.find(name) == rates_.end()) continue;  // not run, or failed: ConsoleReporter said why
        const double fast = rate(name);
        const std::int64_t side = argument(row, cell, "side");
        // The same cell with another code, and the rows that give the other
        // columns at this side: each that the table has and that ran.
        const auto withCode = [&](std::int64_t code) {
          Cell other = cell;
          other[1] = code;
          return partner(row.name, other);
        };
        const auto atSide = [&](const char* rowName) {
          return rowName == nullptr ? 0.0 : partner(rowName, {side}, true);
        };
        const double slow = withCode(1);
        const double old = withCode(2);
        const double opencv = atSide(row.opencv);
        const double bytes = atSide(row.bytes);
        const double walk = atSide(row.walk);
        std::string label = row.name + 3;
        for (std::size_t i = 2; i < cell.size(); ++i) label += ' ' + row.argNames[i] + ':' + std::to_string(cell[i]);
        std::snprintf(line, sizeof line, "%-40s %5lld %9.0f %9s %7s %9s %7s %9s %7s %9s %7s %9s %7s\n", label.c_str(),
                      static_cast<long long>(side), fast, figure(slow).c_str(), ratio(fast, slow).c_str(),
                      figure(old).c_str(), ratio(fast, old).c_str(), figure(opencv).c_str(),
                      ratio(fast, opencv).c_str(), figure(bytes).c_str(), ratio(fast, bytes).c_str(),
                      figure(walk).c_str(), ratio(fast, walk).c_str());
        out << line;
      }
    }

    std::snprintf(line, sizeof line, "\n%-26s %5s %-24s %9s %9s %7s\n", "kept image, in turns", "side", "image",
                  "library", "before", "ratio");
    out << line;
    for (const Row& row : rows()) {
      if (row.table != Table::kInTurns) continue;
      for (const Cell& cell : row.cells) {
        const std::string name = cellName(row, cell);
        const double fast = turn(name + "/library");
        if (fast <= 0) {
          if (selected(row, cell)) missing_.push_back(name);
          continue;
        }
        const double old = turn(name + "/before");
        const auto kind = static_cast<std::size_t>(argument(row, cell, "kind"));
        std::snprintf(line, sizeof line, "%-26s %5lld %-24s %9.0f %9s %7s\n", row.name + 3,
                      static_cast<long long>(argument(row, cell, "side")), kKindNames[kind], fast, figure(old).c_str(),
                      ratio(fast, old).c_str());
        out << line;
      }
    }

    // Synced std::cin against the stream buffer of an unsynced one, in this
    // process.
    if (gSynced) reportStandardInput(out);
    reportNewImage(out);
    for (const std::string& name : missing_) {
      out << "missing: " << name << ", which the table of rows sets a figure against\n";
    }
    gMissingCells += static_cast<int>(missing_.size());
    missing_.clear();
  }

 private:
  void reportStandardInput(std::ostream& out) {
    char line[320];
    std::snprintf(line, sizeof line, "\n%-34s %9s %9s %7s %9s %7s\n", "std::cin 2048, new image", "library", "unsynced",
                  "ratio", "before", "ratio");
    out << line;
    for (const std::int64_t pipe : {0, 1}) {
      for (const std::int64_t buffer : {0, 1}) {
        const std::string rest = "/pipe:" + std::to_string(pipe) + "/buffer:" + std::to_string(buffer);
        const double fast = rate("BM_ReadCin/side:2048/code:0" + rest);
        if (fast <= 0) continue;
        const double unsynced = partner("BM_ReadUnsyncedCinBuffer", {2048, 0, pipe, 0}, kUnsyncedRows);
        const double old = partner("BM_ReadCin", {2048, 2, pipe, buffer});
        std::snprintf(line, sizeof line, "%-34s %9.0f %9s %7s %9s %7s\n",
                      (std::string(pipe ? "pipe" : "file") + (buffer ? ", setvbuf 1 MiB" : ", default buffer")).c_str(),
                      fast, figure(unsynced).c_str(), ratio(fast, unsynced).c_str(), figure(old).c_str(),
                      ratio(fast, old).c_str());
        out << line;
      }
    }
  }

  // What building the pixel array costs a read into a new image: the share
  // now is the new image's time over the read's; before, the plain array's
  // time over the kept-image read plus that time.
  void reportNewImage(std::ostream& out) const {
    char line[320];
    std::snprintf(line, sizeof line, "\n%-30s %5s %10s %10s %10s %10s %8s %8s\n", "new image (ms)", "side", "build",
                  "before", "read new", "read kept", "share", "before");
    out << line;
    for (const int side : {512, 2048, 4096}) {
      const std::string sideText = "/side:" + std::to_string(side);
      const double build = time("BM_NewImage" + sideText + "/code:0");
      const double buildBefore = time("BM_NewImage" + sideText + "/code:2");
      const double readNew = time("BM_ReadStringStream" + sideText + "/code:0");
      const double readKept = time("BM_ReadStringStreamKept" + sideText + "/code:0");
      if (build <= 0 || readNew <= 0 || readKept <= 0) continue;
      std::snprintf(line, sizeof line, "%-30s %5d %10.2f %10.2f %10.2f %10.2f %7.0f%% %7.0f%%\n", "string stream", side,
                    build, buildBefore, readNew, readKept, 100 * build / readNew,
                    buildBefore > 0 ? 100 * buildBefore / (readKept + buildBefore) : 0.0);
      out << line;
    }
  }

  // The middle figure of a row's repetitions (of an even number, the upper).
  static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  }
  // The MB/s of the cell of row `rowName`, 0 where the table has no such
  // cell (which is missing too where it is `required`); a cell the table has
  // and the filter selects must have run.
  double partner(const char* rowName, const Cell& cell, bool required = false) {
    const Row* const row = rowWith(rowName, cell);
    if (row == nullptr) {
      if (required) missing_.push_back(std::string(rowName) + " with the arguments of the row it is named by");
      return 0;
    }
    const std::string name = cellName(*row, cell);
    if (rates_.find(name) == rates_.end()) {
      if (selected(*row, cell)) missing_.push_back(name);
      return 0;
    }
    return rate(name);
  }
  double rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : median(found->second);
  }
  double turn(const std::string& name) const {
    const auto found = turns_.find(name);
    return found == turns_.end() ? 0 : median(found->second);
  }
  double time(const std::string& name) const {
    const auto found = milliseconds_.find(name);
    return found == milliseconds_.end() ? 0 : median(found->second);
  }
  static std::string figure(double value) { return value > 0 ? std::to_string(static_cast<long>(value)) : "-"; }
  static std::string ratio(double a, double b) {
    if (a <= 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", a / b);
    return text;
  }

  // Each repetition's figure, by name.
  std::map<std::string, std::vector<double>> milliseconds_;
  std::map<std::string, std::vector<double>> rates_;
  // The MB/s of each of the reads in turns: "name/library", "name/before".
  std::map<std::string, std::vector<double>> turns_;
  std::vector<std::string> missing_;
};

}  // namespace

int missingCells() { return gMissingCells; }

std::unique_ptr<benchmark::BenchmarkReporter> makeReporter() {
  auto reporter = std::make_unique<RatioReporter>();
  reporter->SetOutputStream(&std::cerr);
  reporter->SetErrorStream(&std::cerr);
  return reporter;
}

}  // namespace bench
