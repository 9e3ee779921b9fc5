// SPDX-License-Identifier: MIT
// Allocation failures inside ColorRaster. This binary replaces the global
// allocation functions so that a chosen allocation fails, either by returning
// null from the nothrow forms or by throwing std::bad_alloc from the throwing
// forms, which the nothrow forms then call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ColorRaster.h"
#include "support.h"

namespace {

enum class FailBy { ReturningNull, Throwing };

void PrintTo(FailBy f, std::ostream* os) { *os << (f == FailBy::Throwing ? "throwing" : "returning null"); }

// 0: no allocation fails. n: the n-th allocation from now on fails.
long g_countdown = 0;
FailBy g_failBy = FailBy::ReturningNull;
long g_live = 0;  // allocations not yet released

bool failNow() { return g_countdown > 0 && --g_countdown == 0; }

void* allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) ++g_live;
  return p;
}

void* allocateOrThrow(std::size_t n) {
  if (failNow()) throw std::bad_alloc();
  void* p = allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocateOrNull(std::size_t n) noexcept {
  if (g_failBy == FailBy::Throwing) {
    // What the standard library's own nothrow forms do: call the throwing
    // form and turn its exception into null.
    try {
      return allocateOrThrow(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return failNow() ? nullptr : allocate(n);
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  --g_live;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

const std::string kNoMemory = "Not enough memory available to store image";

struct Case {
  const char* name;
  std::uint32_t fromWidth, fromHeight;  // the image before the failing resize
  std::uint32_t toWidth, toHeight;
  long failingAllocation;  // counted from the start of the resize
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AllocationFailure : public ::testing::TestWithParam<std::tuple<Case, FailBy>> {
 protected:
  void SetUp() override { g_failBy = std::get<1>(GetParam()); }
  void TearDown() override { g_countdown = 0; }
  static void failAllocation(long n) { g_countdown = n; }
};

::testing::AssertionResult isEmptyAndUsable(ColorRaster& image, std::uint32_t width, std::uint32_t height) {
  if (image.width() != 0 || image.height() != 0 || image.size() != 0 || image.begin() != nullptr ||
      image.end() != nullptr) {
    return ::testing::AssertionFailure() << "not empty after the failure: " << image.width() << " x " << image.height()
                                         << ", size " << image.size();
  }
  image.resize(width, height);  // the same dimensions again must really allocate
  if (image.width() != width || image.height() != height || image.size() != std::size_t{width} * height) {
    return ::testing::AssertionFailure() << "resize after the failure gave " << image.width() << " x "
                                         << image.height();
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (&image(x, y) != &image[std::size_t{y} * width + x] || image(x, y) != RGBColor::Black) {
        return ::testing::AssertionFailure() << "bad pixel (" << x << ", " << y << ") after the failure";
      }
      image(x, y) = RGBColor::Cyan;  // touches every row through the table
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_P(AllocationFailure, ResizeThrowsAndLeavesAnEmptyUsableImage) {
  const Case& c = std::get<0>(GetParam());
  const long liveBefore = g_live;
  {
    ColorRaster image(c.fromWidth, c.fromHeight);
    testsupport::fillDistinct(image);
    failAllocation(c.failingAllocation);
    EXPECT_TRUE(testsupport::throwsError([&] { image.resize(c.toWidth, c.toHeight); },
                                         testsupport::ErrorKind::PlainMyError, kNoMemory));
    EXPECT_EQ(g_countdown, 0) << "the failing allocation was never made";
    EXPECT_TRUE(isEmptyAndUsable(image, c.toWidth, c.toHeight));
  }
  EXPECT_EQ(g_live, liveBefore) << "arrays leaked";
}

TEST_P(AllocationFailure, AssignmentThrowsAndLeavesAnEmptyUsableTarget) {
  const Case& c = std::get<0>(GetParam());
  const ColorRaster source(c.toWidth, c.toHeight);
  ColorRaster target(c.fromWidth, c.fromHeight);
  failAllocation(c.failingAllocation);
  EXPECT_TRUE(testsupport::throwsError([&] { target = source; }, testsupport::ErrorKind::PlainMyError, kNoMemory));
  EXPECT_TRUE(isEmptyAndUsable(target, c.toWidth, c.toHeight));
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationFailure,
                         ::testing::Combine(::testing::Values(Case{"PixelsFromEmpty", 0, 0, 4, 3, 1},
                                                              Case{"RowsFromEmpty", 0, 0, 4, 3, 2},
                                                              Case{"PixelsWhenBothChange", 2, 2, 4, 3, 1},
                                                              Case{"RowsWhenBothChange", 2, 2, 4, 3, 2},
                                                              Case{"PixelsWhenOnlyCountChanges", 2, 3, 4, 3, 1},
                                                              Case{"RowsWhenOnlyHeightChanges", 6, 2, 4, 3, 1}),
                                            ::testing::Values(FailBy::ReturningNull, FailBy::Throwing)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, FailBy>>& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) == FailBy::Throwing ? "Throwing" : "ReturningNull");
                         });

// Constructors start from the empty image, so their resize allocates the pixel
// array first and the row table second. They delegate to the default
// constructor, so a failed one is destroyed and must release whatever it had
// allocated.
class ConstructorFailure : public ::testing::TestWithParam<std::tuple<long, FailBy>> {
 protected:
  void SetUp() override { g_failBy = std::get<1>(GetParam()); }
  void TearDown() override { g_countdown = 0; }
};

TEST_P(ConstructorFailure, ThrowsWithoutLeaking) {
  const long failing = std::get<0>(GetParam());
  const ColorRaster source(4, 3);
  std::ostringstream text;
  ColorRaster(source).write(text);
  std::istringstream is(text.str());
  const long liveBefore = g_live;

  g_countdown = failing;
  EXPECT_TRUE(
      testsupport::throwsError([&] { ColorRaster image(4, 3); }, testsupport::ErrorKind::PlainMyError, kNoMemory));
  g_countdown = failing;
  EXPECT_TRUE(
      testsupport::throwsError([&] { ColorRaster copy(source); }, testsupport::ErrorKind::PlainMyError, kNoMemory));
#if !defined(__MINGW32__)
  // MinGW's standard library allocates inside the extraction of a number,
  // where this count would take it for the image's allocation.
  g_countdown = failing;
  EXPECT_TRUE(testsupport::throwsError([&] { ColorRaster read(is); }, testsupport::ErrorKind::PlainMyError, kNoMemory));
#endif
  EXPECT_EQ(g_live, liveBefore) << "arrays leaked";
}

INSTANTIATE_TEST_SUITE_P(Allocations, ConstructorFailure,
                         ::testing::Combine(::testing::Values(1L, 2L),
                                            ::testing::Values(FailBy::ReturningNull, FailBy::Throwing)),
                         [](const ::testing::TestParamInfo<std::tuple<long, FailBy>>& param) {
                           return std::string(std::get<0>(param.param) == 1 ? "Pixels" : "Rows") +
                                  (std::get<1>(param.param) == FailBy::Throwing ? "Throwing" : "ReturningNull");
                         });

// A sink over storage of its own, which allocates nothing while written to.
class FixedSink : public std::streambuf {
 public:
  explicit FixedSink(std::size_t capacity) : storage_(capacity) {
    setp(storage_.data(), storage_.data() + storage_.size());
  }
  std::string text() const { return {pbase(), pptr()}; }

 private:
  std::vector<char> storage_;
};

// The writer formats into a block of its own; without memory for it, it
// writes through standard insertion, and the bytes are the same.
TEST(WriterWithoutMemory, WritesTheSameBytes) {
  std::mt19937 rng(4);
  ColorRaster image = testsupport::randomImage(rng, 40, 30);
  std::ostringstream withBlock;
  image.write(withBlock);
  for (const FailBy failBy : {FailBy::ReturningNull, FailBy::Throwing}) {
    SCOPED_TRACE(failBy == FailBy::Throwing ? "throwing" : "returning null");
    g_failBy = failBy;
    FixedSink sink(withBlock.str().size() + 100);
    std::ostream withoutBlock(&sink);
    g_countdown = 1;
    image.write(withoutBlock);
    const bool failed = g_countdown == 0;
    g_countdown = 0;
    EXPECT_TRUE(failed) << "no allocation was made";
    EXPECT_EQ(sink.text(), withBlock.str());
    EXPECT_TRUE(withoutBlock.good());
  }
}

}  // namespace
