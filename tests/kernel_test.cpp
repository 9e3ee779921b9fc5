// SPDX-License-Identifier: MIT
// The kernels at their own interface, every level against a model of the
// contract and against the portable level: the scanners on texts of every
// size around a window, the formatters on every value at every lane and
// every tail. Texts and channels lie in heap blocks of their exact size (the
// sanitizers see any read outside) and against inaccessible pages; pixels
// and text have guard bytes after them.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ColorRaster.h"
#include "levels.h"
#include "ppm/Levels.h"
#include "support.h"

namespace {

using colorraster_ppm::Level;
using testsupport::supportedLevels;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What the scanner contract lets a level take from `text`: whole triples
// from the start, until the first that extraction alone may read. The
// pixels, and after each the end of its last digit. The vector levels take
// all of them; the portable one may stop sooner, where a triple spans more
// than one of its windows, and leaves the rest to extraction.
struct Taken {
  std::vector<RGBColor> pixels;
  std::vector<std::size_t> ends = {0};
};

Taken modelScan(const std::string& text, std::size_t room) {
  Taken taken;
  std::size_t at = 0;
  while (taken.pixels.size() < room) {
    unsigned values[3] = {0, 0, 0};
    std::size_t p = at;
    bool whole = true;
    for (unsigned& value : values) {
      while (p < text.size() && isSpace(text[p])) ++p;
      const std::size_t start = p;
      while (p < text.size() && isDigit(text[p]) && p - start < 4) value = value * 10 + unsigned(text[p++] - '0');
      if (p == start || p - start > 3 || p == text.size() || !isSpace(text[p]) || value > 255) {
        whole = false;
        break;
      }
    }
    if (!whole) break;
    taken.pixels.emplace_back(static_cast<RGBColor::uchar>(values[0]), static_cast<RGBColor::uchar>(values[1]),
                              static_cast<RGBColor::uchar>(values[2]));
    at = p;
    taken.ends.push_back(p);
  }
  return taken;
}

constexpr std::size_t kGuardPixels = 4;
const RGBColor kUntouched(0xa5, 0x5a, 0xc3);

// Runs one level's scanner on `text` at `where` (its first byte), checks it
// against the model and returns a description of any difference.
std::string scanAt(const Level& level, const char* where, const std::string& text, std::size_t room,
                   const Taken& model) {
  std::vector<RGBColor> pixels(room + kGuardPixels, kUntouched);
  RGBColor* pixel = pixels.data();
  const std::size_t end = level.scan(where, text.size(), pixel, pixels.data() + room);
  const auto set = static_cast<std::size_t>(pixel - pixels.data());
  std::string fault;
  const bool mayStopSooner = std::strcmp(level.name, "portable") == 0;
  if (set > model.pixels.size() || (set < model.pixels.size() && !mayStopSooner)) {
    fault = "took " + std::to_string(set) + " triples, the contract " + std::to_string(model.pixels.size());
  } else if (!std::equal(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(set), model.pixels.begin())) {
    fault = "pixel values differ";
  } else if (!std::all_of(pixels.begin() + static_cast<std::ptrdiff_t>(set), pixels.end(),
                          [](const RGBColor& p) { return p == kUntouched; })) {
    fault = "wrote pixels past the ones it set";
  } else if (end < model.ends[set] || end > text.size() ||
             !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(model.ends[set]),
                          text.begin() + static_cast<std::ptrdiff_t>(end), isSpace)) {
    fault = "took " + std::to_string(end) + " bytes, the triples end at " + std::to_string(model.ends[set]);
  }
  return fault;
}

#if !defined(_WIN32)
// Two inaccessible pages around readable and writable ones.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    size_ = (pages + 2) * page_;
    void* map = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<char*>(map);
    if (mprotect(base_ + page_, pages * page_, PROT_READ | PROT_WRITE) != 0) {
      munmap(base_, size_);
      base_ = nullptr;
    }
    usable_ = pages * page_;
  }
  ~GuardedPages() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  bool ok() const { return base_ != nullptr; }
  char* first() const { return base_ + page_; }          // an inaccessible page before it
  char* end() const { return base_ + page_ + usable_; }  // an inaccessible page from here

 private:
  std::size_t page_;
  std::size_t size_ = 0;
  std::size_t usable_ = 0;
  char* base_ = nullptr;
};
#endif

// Control bytes and bytes above 0x7f as escapes.
std::string visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      shown += escape;
    }
  }
  return shown;
}

// Scans `text` at every level, from a heap block of its exact size and, on
// POSIX, right after and right before an inaccessible page.
::testing::AssertionResult scansAsTheContractSays(const std::string& text, std::size_t room) {
  const Taken model = modelScan(text, room);
  std::vector<const char*> places;
  const std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  places.push_back(exact.get());
#if !defined(_WIN32)
  static GuardedPages pages(1);
  if (pages.ok()) {
    std::memcpy(pages.first(), text.data(), text.size());
    places.push_back(pages.first());
    std::memcpy(pages.end() - text.size(), text.data(), text.size());
    places.push_back(pages.end() - text.size());
  }
#endif
  for (const Level* level : supportedLevels()) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::string fault = scanAt(*level, places[i], text, room, model);
      if (!fault.empty()) {
        return ::testing::AssertionFailure() << level->name << (i == 0 ? ", heap block" : ", against a page") << ": "
                                             << fault << "; room " << room << ", text \"" << visible(text) << "\"";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Random texts of the kinds a P3 file holds and of the kinds that stop the
// scanner, cut to exactly `size` bytes.
std::string randomText(std::mt19937& rng, std::size_t size) {
  static const char kSpaces[] = {' ', ' ', ' ', '\n', '\t', '\r', '\v', '\f'};
  std::string text;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> byte(0, 255);
  if (percent(rng) < 50) text += kSpaces[rng() % 8];
  while (text.size() < size) {
    const int kind = percent(rng);
    if (kind < 2) {
      text += static_cast<char>(byte(rng));
    } else if (kind < 4) {
      text += std::to_string(256 + rng() % 744);
    } else if (kind < 5) {
      text += "1000";
    } else if (kind < 7) {
      text += std::string(1 + rng() % 70, kSpaces[rng() % 8]);
    } else {
      const unsigned value = rng() % 256;
      text += percent(rng) < 5 ? "0" + std::to_string(value) : std::to_string(value);
    }
    const int spaces = 1 + (percent(rng) < 20 ? static_cast<int>(rng() % 3) : 0);
    for (int i = 0; i < spaces; ++i) text += kSpaces[rng() % 8];
  }
  text.resize(size);
  return text;
}

TEST(ScanKernel, EveryLevelTakesWhatTheContractSaysOnTextsOfEverySize) {
  std::mt19937 rng(101);
  for (std::size_t size = 0; size <= 200; ++size) {
    for (int trial = 0; trial < 60; ++trial) {
      const std::string text = randomText(rng, size);
      const std::size_t room = trial % 4 == 0 ? rng() % 12 : 80;
      ASSERT_TRUE(scansAsTheContractSays(text, room)) << "size " << size << ", trial " << trial;
    }
  }
}

// Text with nothing that stops a scanner, as a writer puts it out: every
// level, the portable one too, takes every whole triple that fits, so a
// scanner that gives up early (and leaves the rest to extraction, slowly)
// fails here.
TEST(ScanKernel, EveryLevelTakesAllOfPlainText) {
  std::mt19937 rng(7);
  for (std::size_t triples = 1; triples <= 40; ++triples) {
    for (const char* separator : {"\n", " "}) {
      std::string text;
      for (std::size_t i = 0; i < 3 * triples; ++i) text += std::to_string(rng() % 256) + separator;
      const Taken model = modelScan(text, 80);
      ASSERT_EQ(model.pixels.size(), triples);
      for (const Level* level : supportedLevels()) {
        std::vector<RGBColor> pixels(80);
        RGBColor* pixel = pixels.data();
        level->scan(text.data(), text.size(), pixel, pixels.data() + pixels.size());
        EXPECT_EQ(static_cast<std::size_t>(pixel - pixels.data()), triples) << level->name << ": " << visible(text);
      }
    }
  }
}

// Every value from 0 to 999, and those at each hundreds digit's limit, at
// every offset of a window: above 255 the scanner stops before the value.
TEST(ScanKernel, EveryValueUpTo999AtEveryOffset) {
  for (unsigned value = 0; value <= 999; ++value) {
    for (std::size_t offset = 0; offset < 64; offset += value % 100 == 55 || value % 100 == 56 ? 1 : 7) {
      const std::string text =
          std::string(offset, ' ') + "1 2 3 " + std::to_string(value) + " 5 6\n7 8 9\n10 11 12 13 14 15 ";
      ASSERT_TRUE(scansAsTheContractSays(text, 80)) << "value " << value << " at " << offset;
    }
  }
}

// The shortest texts a scanner may be given and around a window's size, in
// heap blocks of their own: every one of their lengths.
TEST(ScanKernel, TextsEndingAtEveryByteOfTheFirstWindows) {
  const std::string full =
      "1 2 3 44 55 66 7 8 9 100 200 255 0 0 0 1 1 1 2 2 2 3 3 3 4 4 4 5 5 5 6 6 6 7 7 7 8 8 8 9 9 9 10 10 10 "
      "11 11 11 12 12 12 13 13 13 14 14 14 15 15 15 16 16 16 17 17 17 18 18 18 ";
  for (std::size_t size = 0; size <= full.size(); ++size) {
    for (const std::string& lead : {std::string(), std::string(" "), std::string(61, ' ')}) {
      ASSERT_TRUE(scansAsTheContractSays((lead + full).substr(0, size), 80)) << "size " << size;
    }
  }
}

// The portable formatter's text, which is insertion's: a value and a line
// break each.
std::string inserted(const std::vector<unsigned char>& channels) {
  std::string text;
  for (const unsigned char v : channels) text += std::to_string(v) + "\n";
  return text;
}

// Formats `channels` with `level` and checks the text and that nothing is
// stored more than kFormatOverrun bytes past it; returns the furthest store
// past the text.
::testing::AssertionResult formatsExactly(const Level& level, const std::vector<unsigned char>& channels,
                                          std::size_t& overrun) {
  const std::string want = inserted(channels);
  const std::size_t capacity = 4 * channels.size() + colorraster_ppm::kFormatOverrun;
  const std::size_t guard = 32;
  overrun = 0;
  // Channels at the end of a block of their size, text in one with guard
  // bytes after the room the contract allows; twice, so that every store
  // shows whatever the byte it stores.
  const std::unique_ptr<unsigned char[]> in(new unsigned char[channels.size() + 1]);
  if (!channels.empty()) std::memcpy(in.get(), channels.data(), channels.size());
  for (const char fill : {'\0', '\xff'}) {
    std::vector<char> out(capacity + guard, fill);
    const char* const end = level.format(in.get(), channels.size(), out.data());
    const std::string got(out.data(), static_cast<std::size_t>(end - out.data()));
    if (got != want) {
      return ::testing::AssertionFailure()
             << level.name << ": text differs from insertion's for " << channels.size() << " channels";
    }
    for (std::size_t i = out.size(); i-- > got.size();) {
      if (out[i] != fill) {
        overrun = std::max(overrun, i + 1 - got.size());
        break;
      }
    }
  }
  if (overrun > colorraster_ppm::kFormatOverrun) {
    return ::testing::AssertionFailure() << level.name << ": stored " << overrun << " bytes past the text";
  }
  return ::testing::AssertionSuccess();
}

TEST(FormatKernel, EveryValueAtEveryLaneAndEveryTail) {
  std::mt19937 rng(103);
  std::size_t mostOfAll = 0;
  bool shuffles = false;
  for (const Level* level : supportedLevels()) {
    shuffles = shuffles || std::strcmp(level->name, "sse42") == 0 || std::strcmp(level->name, "avx2") == 0;
    SCOPED_TRACE(level->name);
    std::size_t most = 0;
    std::size_t overrun = 0;
    for (std::size_t lane = 0; lane < 16; ++lane) {
      for (unsigned value = 0; value < 256; ++value) {
        std::vector<unsigned char> channels(32);
        for (unsigned char& c : channels) c = static_cast<unsigned char>(rng());
        channels[lane] = channels[16 + (lane + 5) % 16] = static_cast<unsigned char>(value);
        ASSERT_TRUE(formatsExactly(*level, channels, overrun)) << "value " << value << " at lane " << lane;
        most = std::max(most, overrun);
      }
    }
    for (std::size_t count = 0; count <= 40; ++count) {
      for (const unsigned value : {0u, 9u, 10u, 99u, 100u, 255u}) {
        std::vector<unsigned char> channels(count, static_cast<unsigned char>(value));
        ASSERT_TRUE(formatsExactly(*level, channels, overrun)) << count << " channels of " << value;
        most = std::max(most, overrun);
        for (unsigned char& c : channels) c = static_cast<unsigned char>(rng());
        ASSERT_TRUE(formatsExactly(*level, channels, overrun)) << count << " random channels";
        most = std::max(most, overrun);
      }
    }
    mostOfAll = std::max(mostOfAll, most);
  }
  // The bound is exact: the levels with a byte shuffle reach it (the line
  // table stores at most 2 bytes past its text).
  if (shuffles) {
    EXPECT_EQ(mostOfAll, colorraster_ppm::kFormatOverrun);
  }
}

#if !defined(_WIN32)
// Channels that end at an inaccessible page: nothing past them is read.
TEST(FormatKernel, ReadsNothingPastTheChannels) {
  GuardedPages pages(1);
  ASSERT_TRUE(pages.ok());
  for (const Level* level : supportedLevels()) {
    for (std::size_t count = 0; count <= 48; ++count) {
      unsigned char* const channels = reinterpret_cast<unsigned char*>(pages.end()) - count;
      for (std::size_t i = 0; i < count; ++i) channels[i] = static_cast<unsigned char>(i * 37);
      std::vector<char> out(4 * count + colorraster_ppm::kFormatOverrun);
      const char* const end = level->format(channels, count, out.data());
      EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(end - out.data())),
                inserted(std::vector<unsigned char>(channels, channels + count)))
          << level->name << ", " << count << " channels";
    }
  }
}
#endif

// The table of levels: portable last, one name each, the best level the
// processor has chosen by default, each chosen by its name, and any other
// name an error that lists the levels.
TEST(Levels, TableAndChoice) {
  const colorraster_ppm::LevelList all = colorraster_ppm::levels();
  ASSERT_GE(all.end() - all.begin(), 1);
  EXPECT_STREQ(all.end()[-1].name, "portable");
  EXPECT_TRUE(colorraster_ppm::supported(all.end()[-1]));
  std::string names;
  for (const Level& level : all) {
    std::printf("[ level    ] %s: %s\n", level.name,
                colorraster_ppm::supported(level) ? "tested here" : "left out: this processor lacks it");
    for (const Level* other = &level + 1; other != all.end(); ++other) EXPECT_STRNE(level.name, other->name);
    names += (names.empty() ? "" : ", ") + std::string(level.name);
  }
  const colorraster_ppm::Choice best = colorraster_ppm::chooseLevel(nullptr);
  ASSERT_NE(best.level, nullptr);
  EXPECT_EQ(best.level, supportedLevels().front());
  EXPECT_EQ(colorraster_ppm::chooseLevel("").level, best.level);
  for (const Level& level : all) {
    const colorraster_ppm::Choice forced = colorraster_ppm::chooseLevel(level.name);
    if (colorraster_ppm::supported(level)) {
      EXPECT_EQ(forced.level, &level);
    } else {
      EXPECT_EQ(forced.level, nullptr);
      EXPECT_EQ(forced.error, std::string("COLORRASTER_SIMD_LEVEL: level \"") + level.name + "\" needs " +
                                  level.target + ", which this processor lacks (levels of this build: " + names + ")");
    }
  }
  for (const char* unknown : {"sse4.2", "AVX2", "avx2 ", "best"}) {
    const colorraster_ppm::Choice forced = colorraster_ppm::chooseLevel(unknown);
    EXPECT_EQ(forced.level, nullptr) << unknown;
    EXPECT_EQ(forced.error, std::string("COLORRASTER_SIMD_LEVEL: no level \"") + unknown +
                                "\" (levels of this build: " + names + ")");
  }
}

// The instruction sets a level's target names, one by one.
std::vector<std::string> setsOf(const Level& level) {
  std::vector<std::string> sets;
  std::istringstream target(level.target);
  for (std::string set; std::getline(target, set, ',');) sets.push_back(set);
  return sets;
}

// A level whose target names a set the CPU test does not know would be left
// out on every processor, with every other test green.
TEST(Levels, EveryInstructionSetIsKnown) {
  for (const Level& level : colorraster_ppm::levels()) {
    for (const std::string& set : setsOf(level)) {
      EXPECT_NE(colorraster_ppm::processorFeature(set), colorraster_ppm::Feature::Unknown)
          << level.name << " needs " << set << ", which processorFeature() does not know";
    }
  }
}

// A set the CPU test does not know is neither present nor missing, and a
// level that names one is not supported, whatever else it names: its
// kernels may use instructions the processor lacks.
TEST(Levels, AnUnknownSetIsUnknownAndItsLevelUnsupported) {
  EXPECT_EQ(colorraster_ppm::processorFeature("no-such-set"), colorraster_ppm::Feature::Unknown);
  EXPECT_EQ(colorraster_ppm::processorFeature(""), colorraster_ppm::Feature::Unknown);
  const Level portable = colorraster_ppm::levels().end()[-1];
  for (const char* target : {"no-such-set", "sse2,no-such-set", "no-such-set,sse2"}) {
    const Level unknown{"unknown", target, portable.scan, portable.format};
    EXPECT_FALSE(colorraster_ppm::supported(unknown)) << target;
  }
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
// The CPU test against an oracle of its own, the kernel's flags for this
// processor, and the level chosen against the first level of the table
// whose sets are all there: a wrong answer for any set, or levels out of
// order, fails on any machine.
TEST(Levels, TheChoiceAgreesWithProcCpuinfo) {
  if (std::getenv("COLORRASTER_EXPECTED_LEVEL") != nullptr) GTEST_SKIP() << "under a processor model";
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  std::istringstream words(line.substr(line.find(':') + 1));
  std::vector<std::string> flags;
  for (std::string flag; words >> flag;) flags.push_back(flag);
  const auto has = [&](const std::string& flag) { return std::find(flags.begin(), flags.end(), flag) != flags.end(); };
  // The kernel's name of each set a target may name.
  const struct {
    const char* set;
    const char* flag;
  } kFlags[] = {{"sse2", "sse2"},       {"sse4.2", "sse4_2"},     {"popcnt", "popcnt"},
                {"avx2", "avx2"},       {"bmi", "bmi1"},          {"bmi2", "bmi2"},
                {"avx512f", "avx512f"}, {"avx512bw", "avx512bw"}, {"avx512vbmi2", "avx512_vbmi2"}};
  for (const Level& level : colorraster_ppm::levels()) {
    bool all = true;
    for (const std::string& set : setsOf(level)) {
      const auto known =
          std::find_if(std::begin(kFlags), std::end(kFlags), [&](const auto& f) { return set == f.set; });
      ASSERT_NE(known, std::end(kFlags)) << "no /proc/cpuinfo flag known for " << set;
      const bool present = has(known->flag);
      EXPECT_EQ(colorraster_ppm::processorFeature(set) == colorraster_ppm::Feature::Present, present) << set;
      all = all && present;
    }
    EXPECT_EQ(colorraster_ppm::supported(level), all) << level.name;
  }
  // Which level is best is this test's own knowledge, not the table's order.
  const struct {
    const char* level;
    std::vector<std::string> flags;
  } kBestFirst[] = {{"avx512", {"avx512f", "avx512bw", "avx512_vbmi2", "bmi1", "bmi2", "popcnt"}},
                    {"avx2", {"avx2", "bmi1", "bmi2", "popcnt"}},
                    {"sse42", {"sse4_2", "popcnt"}},
                    {"sse2", {"sse2"}}};
  std::string expected = "portable";
  for (const auto& candidate : kBestFirst) {
    const bool built = std::any_of(colorraster_ppm::levels().begin(), colorraster_ppm::levels().end(),
                                   [&](const Level& level) { return candidate.level == std::string(level.name); });
    if (built && std::all_of(candidate.flags.begin(), candidate.flags.end(), has)) {
      expected = candidate.level;
      break;
    }
  }
  const colorraster_ppm::Choice best = colorraster_ppm::chooseLevel(nullptr);
  ASSERT_NE(best.level, nullptr);
  EXPECT_EQ(best.level->name, expected);
}
#endif

// Run by CTest under qemu-x86_64 on chosen processor models, with
// COLORRASTER_EXPECTED_LEVEL naming the best level each model has.
TEST(LevelsUnderProcessorModels, TheBestLevelIsTheOneTheModelShouldGet) {
  const char* const expected = std::getenv("COLORRASTER_EXPECTED_LEVEL");
  if (expected == nullptr) GTEST_SKIP() << "runs under the processor models (COLORRASTER_EXPECTED_LEVEL)";
  const colorraster_ppm::Choice best = colorraster_ppm::chooseLevel(nullptr);
  ASSERT_NE(best.level, nullptr);
  EXPECT_STREQ(best.level->name, expected);
}

// Run by CTest with COLORRASTER_SIMD_LEVEL set: the level it names is the
// one in use, or reading and writing report why there is none.
TEST(LevelsUnderAForcedLevel, TheEnvironmentChoosesTheLevel) {
  const char* const forced = std::getenv("COLORRASTER_SIMD_LEVEL");
  if (forced == nullptr) GTEST_SKIP() << "runs with a forced level (COLORRASTER_SIMD_LEVEL)";
  const colorraster_ppm::Choice choice = colorraster_ppm::chooseLevel(forced);
  if (choice.level != nullptr) {
    EXPECT_STREQ(colorraster_ppm::activeLevel().name, forced);
    return;
  }
  ColorRaster image(2, 2);
  std::ostringstream out;
  EXPECT_TRUE(testsupport::throwsError([&] { image.write(out); }, testsupport::ErrorKind::PlainMyError, choice.error));
  EXPECT_EQ(out.str(), "");
  std::istringstream in("P3\n1 1\n255\n1 2 3\n");
  EXPECT_TRUE(testsupport::throwsError([&] { image.read(in); }, testsupport::ErrorKind::PlainMyError, choice.error));
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_EQ(image.width(), 2u);
}

}  // namespace
