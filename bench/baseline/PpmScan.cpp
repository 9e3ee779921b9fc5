// SPDX-License-Identifier: MIT
// The fast P3 pixel scanner: the kernel of ScanKernel.inl for each level,
// what each level classifies a window with, and the choice of level.
#include "PpmScan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "SimdLevels.h"

namespace baseline_scan {
namespace {

constexpr std::size_t kWindow = 64;

inline int lowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
  return __builtin_ctzll(bits);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index = 0;
  _BitScanForward64(&index, bits);
  return static_cast<int>(index);
#else
  int n = 0;
  for (; !(bits & 1); bits >>= 1) ++n;
  return n;
#endif
}

// Bits 0 to n - 1, for n from 0 to 63.
inline std::uint64_t lowBitsBelow(int n) { return (std::uint64_t{1} << n) - 1; }

// Portable: per number rather than per byte, which measured three times as
// fast as the per-byte kernel in plain C++. Windows start after the last
// triple taken; each is classified eight bytes at a time (each test leaves a
// byte's answer in its high bit, and a multiplication gathers the eight high
// bits into one byte), and each number is read from its digits.
namespace level_portable {

struct Classes {
  std::uint64_t digits;
  std::uint64_t spaces;
};

// Eight bytes with the first in the low byte. Assembled byte by byte, the
// word cost as much as all the tests on it.
inline std::uint64_t littleEndianWord(const unsigned char* bytes) {
#if (defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || \
    defined(_MSC_VER)
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
#elif defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word);
#else
  std::uint64_t word = 0;
  for (std::size_t j = 8; j-- != 0;) word = word << 8 | bytes[j];
  return word;
#endif
}

inline Classes classify(const unsigned char* window) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kGather = 0x0102040810204080u;
  Classes classes{0, 0};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t word = littleEndianWord(window + 8 * i);
    const std::uint64_t ascii = ~word & kHigh;  // bytes below 0x80
    const std::uint64_t low = word & ~kHigh;
    const auto atLeast = [&](unsigned c) { return (low + (0x80 - c) * kOnes) & kHigh; };
    const auto atMost = [&](unsigned c) { return ~(low + (0x7f - c) * kOnes) & kHigh; };
    const std::uint64_t blank = low ^ (' ' * kOnes);
    const std::uint64_t isBlank = ~((blank + 0x7f * kOnes) | blank) & kHigh;
    const std::uint64_t digit = atLeast('0') & atMost('9') & ascii;
    const std::uint64_t space = (isBlank | (atLeast('\t') & atMost('\r'))) & ascii;
    classes.digits |= ((digit >> 7) * kGather >> 56) << (8 * i);
    classes.spaces |= ((space >> 7) * kGather >> 56) << (8 * i);
  }
  return classes;
}

// The value of the 1 to 3 digits at `text`.
inline std::uint32_t digitValue(const unsigned char* text, int length) {
  // The bytes after the digits may borrow when '0' is taken off, but only
  // from bytes that the shift pushes out of the three kept.
  const std::uint32_t word = (std::uint32_t{text[0]} | std::uint32_t{text[1]} << 8 | std::uint32_t{text[2]} << 16 |
                              std::uint32_t{text[3]} << 24) -
                             0x30303030u;
  const std::uint32_t aligned = word << (8 * (3 - length));
  return (aligned & 0xff) * 100 + (aligned >> 8 & 0xff) * 10 + (aligned >> 16 & 0xff);
}

// Sets pixels from the whole triples at the start of one window and returns
// how many bytes they took, up to the last digit of the last triple; sets
// `blocked` when what follows in the window is something only extraction may
// handle.
inline std::size_t takeTriples(const unsigned char* window, const Classes& classes, RGBColor*& pixel,
                               RGBColor* const end, bool& blocked) {
  const std::uint64_t digits = classes.digits;
  const std::uint64_t starts = digits & ~(digits << 1);
  // Cut before the first byte that is neither digit nor whitespace, and
  // before a number of four or more digits; the window starts outside a
  // number, so such a run starts in it.
  int cut = static_cast<int>(kWindow);
  const std::uint64_t other = ~(digits | classes.spaces);
  if (other != 0) cut = lowestBit(other);
  const std::uint64_t longRun = digits & digits >> 1 & digits >> 2 & digits >> 3;
  if (longRun != 0) {
    const int at = lowestBit(longRun);
    if (at < cut) cut = at;
  }
  blocked = cut < static_cast<int>(kWindow);
  // A number is complete when the byte after its last digit lies before the
  // cut: that byte is then whitespace.
  const std::uint64_t before = cut == 0 ? 0 : lowBitsBelow(cut - 1);
  std::uint64_t ends = digits & ~(digits >> 1) & before;
  std::uint64_t first = starts;
  std::size_t taken = 0;
  while (pixel != end) {
    const std::uint64_t afterOne = ends & (ends - 1);
    if ((afterOne & (afterOne - 1)) == 0) break;  // fewer than three complete numbers
    std::uint32_t values[3];
    int last = 0;
    for (std::uint32_t& value : values) {
      const int start = lowestBit(first);
      last = lowestBit(ends);
      first &= first - 1;
      ends &= ends - 1;
      value = digitValue(window + start, last - start + 1);
    }
    if ((values[0] | values[1] | values[2]) > 255) {
      blocked = true;
      return taken;
    }
    pixel->set(static_cast<RGBColor::uchar>(values[0]), static_cast<RGBColor::uchar>(values[1]),
               static_cast<RGBColor::uchar>(values[2]));
    ++pixel;
    taken = static_cast<std::size_t>(last) + 1;
  }
  return taken;
}

inline std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* const end) {
  constexpr std::size_t kDirect = kWindow + 4;  // digitValue() reads up to 3 bytes past a window
  std::size_t next = 0;
  while (pixel != end) {
    const std::size_t available = n - next;
    if (available < static_cast<std::size_t>(kShortestTriple)) break;
    // Near the end the window is a copy padded with zero bytes, which are
    // neither digits nor whitespace.
    unsigned char padded[kWindow + 8];
    const unsigned char* window = reinterpret_cast<const unsigned char*>(text + next);
    if (available < kDirect) {
      std::memset(padded, 0, sizeof padded);
      std::memcpy(padded, text + next, available < kWindow ? available : kWindow);
      window = padded;
    }
    const Classes classes = classify(window);
    bool blocked = false;
    std::size_t taken = takeTriples(window, classes, pixel, end, blocked);
    if (taken == 0 && !blocked) {
      // No whole triple in 64 bytes of digits and whitespace: skip the
      // whitespace before the next number, as extraction would.
      const std::uint64_t starts = classes.digits & ~(classes.digits << 1);
      taken = starts == 0 ? kWindow : static_cast<std::size_t>(lowestBit(starts));
      if (window == padded) taken = 0;
    }
    next += taken;
    if (blocked || taken == 0) break;
  }
  return next;
}

}  // namespace level_portable

#if COLORRASTER_X86_LEVELS || COLORRASTER_NEON_LEVEL
// What classify() finds in one window: bit i of `digits` (`spaces`) is set
// when byte i is a decimal digit (classic whitespace), bit i of `large` when
// the digits before byte i make a value above 255; values[i] is that value
// modulo 256.
struct Window {
  std::uint64_t digits;
  std::uint64_t spaces;
  std::uint64_t large;
  alignas(64) unsigned char values[kWindow];
};

inline int highestBit(std::uint64_t bits) {
#if defined(__GNUC__)
  return 63 - __builtin_clzll(bits);
#else
  int n = 63;
  for (; !(bits >> 63); bits <<= 1) --n;
  return n;
#endif
}

inline int bitCount(std::uint64_t bits) {
#if defined(__GNUC__)
  return __builtin_popcountll(bits);
#else
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
#endif
}

// Copies the `n` bytes of whole triples to the pixels (at most 33 from one
// window) in a few fixed-size, overlapping steps, writing no byte past them:
// the pixels not read yet keep their values. A loop or a call to memcpy of a
// varying size costs more than the rest of a window, in mispredicted
// branches.
inline void copyTriples(RGBColor* pixel, const unsigned char* bytes, std::size_t n) {
  auto* const out = reinterpret_cast<unsigned char*>(pixel);
  if (n >= 16) {
    const std::size_t middle = n < 32 ? n - 16 : 16;
    std::memcpy(out, bytes, 16);
    std::memcpy(out + middle, bytes + middle, 16);
    std::memcpy(out + n - 16, bytes + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, bytes, 8);
    std::memcpy(out + n - 8, bytes + n - 8, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
  }
}

// The position of set bit number `index` (from 0, lowest first) of `bits`.
inline int nthBit(std::uint64_t bits, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) bits &= bits - 1;
  return lowestBit(bits);
}

// The position of the set bit of `bits` that has `above` set bits above it,
// for `above` 0, 1 or 2: the highest, cleared up to twice by masks.
// Compilers turn a conditional choice here into a branch, which is
// mispredicted on most windows.
inline int bitBelowTop(std::uint64_t bits, std::size_t above) {
  const std::uint64_t first = std::uint64_t{0} - static_cast<std::uint64_t>(above >= 1);
  const std::uint64_t second = std::uint64_t{0} - static_cast<std::uint64_t>(above >= 2);
  bits &= ~((std::uint64_t{1} << highestBit(bits)) & first);
  bits &= ~((std::uint64_t{1} << highestBit(bits)) & second);
  return highestBit(bits);
}

// The vector levels, `kLanes` bytes at a time, each through the same few
// operations: ScanKernel.inl has the code that uses them.

// One value a set bit, for SSE2, which has no byte shuffle.
inline std::size_t gatherEach(const unsigned char* values, std::uint64_t mask, unsigned char* out) {
  std::size_t count = 0;
  for (; mask != 0; mask &= mask - 1) out[count++] = values[lowestBit(mask)];
  return count;
}

// For each 8-bit mask, the byte shuffle that moves the bytes at its set bits
// to the front, in order.
struct PackTable {
  unsigned char shuffles[256][8];
};

constexpr PackTable makePackTable() {
  PackTable table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (mask & (1u << bit)) table.shuffles[mask][n++] = static_cast<unsigned char>(bit);
    }
    for (; n < 8; ++n) table.shuffles[mask][n] = 0x80;  // a zero byte
  }
  return table;
}

alignas(64) constexpr PackTable kPackTable = makePackTable();

// With a byte shuffle, 100 times the hundreds digit (modulo 256) and the
// largest tens and ones each hundreds digit allows are looked up in 16-byte
// tables: 99 and more pass for 0 and 1, 55 for 2, nothing for 3 to 9 (the
// signed comparison takes every low value above -1). `table(...)` repeats a
// 16-byte table in each 128-bit lane.
#define COLORRASTER_SHUFFLE_DIGITS                                                                             \
  COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {                                               \
    return shuffle(table(0, 100, 200, 44, 144, 244, 88, 188, 32, 132, 0, 0, 0, 0, 0, 0), hundreds);            \
  }                                                                                                            \
  COLORRASTER_KERNEL_TARGET inline V aboveLimit(V hundreds, V low) {                                           \
    return greater(low, shuffle(table(127, 127, 55, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0), hundreds)); \
  }

#endif

#if COLORRASTER_X86_LEVELS
// The 16-byte operations, for SSE2 and SSE4.2.
#define COLORRASTER_SSE_OPERATIONS                                                                      \
  using V = __m128i;                                                                                    \
  constexpr std::size_t kLanes = 16;                                                                    \
  COLORRASTER_KERNEL_TARGET inline V load(const unsigned char* p) {                                     \
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));                                        \
  }                                                                                                     \
  COLORRASTER_KERNEL_TARGET inline void store(unsigned char* p, V v) {                                  \
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);                                                  \
  }                                                                                                     \
  COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm_set1_epi8(static_cast<char>(c)); }        \
  COLORRASTER_KERNEL_TARGET inline V add(V a, V b) { return _mm_add_epi8(a, b); }                       \
  COLORRASTER_KERNEL_TARGET inline V sub(V a, V b) { return _mm_sub_epi8(a, b); }                       \
  COLORRASTER_KERNEL_TARGET inline V both(V a, V b) { return _mm_and_si128(a, b); }                     \
  COLORRASTER_KERNEL_TARGET inline V either(V a, V b) { return _mm_or_si128(a, b); }                    \
  COLORRASTER_KERNEL_TARGET inline V atMost(V a, V b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); } \
  COLORRASTER_KERNEL_TARGET inline V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }                   \
  COLORRASTER_KERNEL_TARGET inline V greater(V a, V b) { return _mm_cmpgt_epi8(a, b); }                 \
  COLORRASTER_KERNEL_TARGET inline V times8(V a) { return _mm_slli_epi16(a, 3); }                       \
  COLORRASTER_KERNEL_TARGET inline std::uint64_t bitsOf(V a) {                                          \
    return static_cast<std::uint16_t>(_mm_movemask_epi8(a));                                            \
  }

// Eight bytes at a time, one shuffle each (SSSE3 and later).
#define COLORRASTER_SHUFFLE_GATHER                                                                        \
  COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, std::uint64_t mask,    \
                                                      unsigned char* out) {                               \
    std::size_t count = 0;                                                                                \
    _Pragma("GCC unroll 8") for (std::size_t g = 0; g < kWindow; g += 8) {                                \
      const auto bits = static_cast<unsigned>(mask >> g & 0xff);                                          \
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + g));                \
      const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffles[bits])); \
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count), _mm_shuffle_epi8(bytes, order));          \
      count += static_cast<std::size_t>(bitCount(bits));                                                  \
    }                                                                                                     \
    return count;                                                                                         \
  }

namespace level_sse2 {
#define COLORRASTER_KERNEL_TARGET __attribute__((target("sse2")))
COLORRASTER_SSE_OPERATIONS
// 100 times a hundreds digit of 0 to 2, and whether the value is above 255,
// by comparisons: SSE2 has no byte shuffle.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return either(both(equal(hundreds, set1(1)), set1(100)), both(equal(hundreds, set1(2)), set1(200)));
}
COLORRASTER_KERNEL_TARGET inline V aboveLimit(V hundreds, V low) {
  return either(greater(hundreds, set1(2)), both(equal(hundreds, set1(2)), greater(low, set1(55))));
}
COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, std::uint64_t mask,
                                                    unsigned char* out) {
  return gatherEach(values, mask, out);
}
#include "ScanKernel.inl"
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse2

namespace level_sse42 {
#define COLORRASTER_KERNEL_TARGET __attribute__((target("sse4.2,popcnt")))
COLORRASTER_SSE_OPERATIONS
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  return _mm_setr_epi8(static_cast<char>(bytes)...);
}
COLORRASTER_SHUFFLE_DIGITS
COLORRASTER_SHUFFLE_GATHER
#include "ScanKernel.inl"
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse42

namespace level_avx2 {
#define COLORRASTER_KERNEL_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))
using V = __m256i;
constexpr std::size_t kLanes = 32;
COLORRASTER_KERNEL_TARGET inline V load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
COLORRASTER_KERNEL_TARGET inline void store(unsigned char* p, V v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V add(V a, V b) { return _mm256_add_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V both(V a, V b) { return _mm256_and_si256(a, b); }
COLORRASTER_KERNEL_TARGET inline V either(V a, V b) { return _mm256_or_si256(a, b); }
COLORRASTER_KERNEL_TARGET inline V atMost(V a, V b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }
COLORRASTER_KERNEL_TARGET inline V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V greater(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V times8(V a) { return _mm256_slli_epi16(a, 3); }
COLORRASTER_KERNEL_TARGET inline std::uint64_t bitsOf(V a) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
}
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  return _mm256_setr_epi8(static_cast<char>(bytes)..., static_cast<char>(bytes)...);
}
COLORRASTER_SHUFFLE_DIGITS
COLORRASTER_SHUFFLE_GATHER
#include "ScanKernel.inl"
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx2
#endif

#if COLORRASTER_NEON_LEVEL
namespace level_neon {
#define COLORRASTER_KERNEL_TARGET
using V = uint8x16_t;
constexpr std::size_t kLanes = 16;
inline V load(const unsigned char* p) { return vld1q_u8(p); }
inline void store(unsigned char* p, V v) { vst1q_u8(p, v); }
inline V set1(int c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
inline V add(V a, V b) { return vaddq_u8(a, b); }
inline V sub(V a, V b) { return vsubq_u8(a, b); }
inline V both(V a, V b) { return vandq_u8(a, b); }
inline V either(V a, V b) { return vorrq_u8(a, b); }
inline V atMost(V a, V b) { return vcleq_u8(a, b); }
inline V equal(V a, V b) { return vceqq_u8(a, b); }
inline V greater(V a, V b) { return vcgtq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b)); }
inline V times8(V a) { return vshlq_n_u8(a, 3); }
// NEON has no movemask: each lane of a comparison keeps its own bit, and
// each half adds up to one byte.
inline std::uint64_t bitsOf(V a) {
  static const std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const V weighted = vandq_u8(a, vld1q_u8(kWeights));
  return std::uint64_t{vaddv_u8(vget_low_u8(weighted))} | std::uint64_t{vaddv_u8(vget_high_u8(weighted))} << 8;
}
// Lanes with an index of 16 and above become 0, as with pshufb.
inline V shuffle(V table, V index) { return vqtbl1q_u8(table, index); }
template <class... Bytes>
inline V table(Bytes... bytes) {
  const std::uint8_t values[16] = {static_cast<std::uint8_t>(bytes)...};
  return vld1q_u8(values);
}
COLORRASTER_SHUFFLE_DIGITS
inline std::size_t gather(const unsigned char* values, std::uint64_t mask, unsigned char* out) {
  std::size_t count = 0;
  _Pragma("GCC unroll 8") for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto bits = static_cast<unsigned>(mask >> g & 0xff);
    // Indices of 8 and above (0x80 in the table) give 0.
    vst1_u8(out + count, vtbl1_u8(vld1_u8(values + g), vld1_u8(kPackTable.shuffles[bits])));
    count += static_cast<std::size_t>(bitCount(bits));
  }
  return count;
}
#include "ScanKernel.inl"
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_neon
#endif

using Kernel = std::size_t (*)(const char*, std::size_t, RGBColor*&, RGBColor*);

struct Choice {
  const char* name;
  Kernel kernel;
  Level level;
  bool supported;
};

Choice choose() {
  const Choice choices[] = {
#if COLORRASTER_X86_LEVELS
    {"avx2", level_avx2::scan, Level::avx2,
     __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt")},
    {"sse4.2", level_sse42::scan, Level::sse42, __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt")},
    {"sse2", level_sse2::scan, Level::sse2, __builtin_cpu_supports("sse2") != 0},
#endif
#if COLORRASTER_NEON_LEVEL
    {"neon", level_neon::scan, Level::neon, true},
#endif
    {"portable", level_portable::scan, Level::portable, true},
  };
  const char* const forced = std::getenv("COLORRASTER_SIMD_LEVEL");
  bool allowed = forced == nullptr || *forced == '\0';
  for (const Choice& choice : choices) {
    allowed = allowed || std::strcmp(forced, choice.name) == 0;
    if (allowed && choice.supported) return choice;
  }
  return choices[sizeof choices / sizeof choices[0] - 1];
}

const Choice& chosen() {
  static const Choice choice = choose();
  return choice;
}

}  // namespace

const char* levelName() { return chosen().name; }

Level activeLevel() { return chosen().level; }

RGBColor* scanTriples(std::streambuf& buffer, RGBColor* pixel, RGBColor* end) {
  char* const next = GetArea::next(buffer);
  const auto available = static_cast<std::size_t>(GetArea::size(buffer));
  const std::size_t taken = chosen().kernel(next, available, pixel, end);
  if (taken != 0) GetArea::advanceTo(buffer, next + taken);
  return pixel;
}

}  // namespace baseline_scan
