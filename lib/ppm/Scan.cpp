// SPDX-License-Identifier: MIT
// The scanners of every level: the portable one, which parses number by
// number; the SSE2, SSE4.2, AVX2 and NEON levels, each the kernel of
// ScanKernel.inl compiled with that level's operations; and the AVX-512
// level, which has a kernel of its own (at the end of this file).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Bits.h"
#include "Kernels.h"

namespace colorraster_ppm {
namespace {

// The levels but AVX-512 walk the text in windows of as many bytes as a
// general register has bits, so that each class of a window is one
// register.
constexpr std::size_t kWindow = 8 * sizeof(Mask);

struct Classes {
  Mask digits;
  Mask spaces;
};

// The bytes of a word with the first in the low byte. Assembled byte by
// byte, the word cost as much as all the tests on it.
template <class Word>
inline Word littleEndianWord(const unsigned char* bytes) {
  Word word = 0;
#if (defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || \
    defined(_MSC_VER)
  std::memcpy(&word, bytes, sizeof word);
#elif defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  std::memcpy(&word, bytes, sizeof word);
  if (sizeof word == 8) {
    word = static_cast<Word>(__builtin_bswap64(word));
  } else {
    word = static_cast<Word>(__builtin_bswap32(static_cast<std::uint32_t>(word)));
  }
#else
  for (std::size_t j = sizeof word; j-- != 0;) word = static_cast<Word>(word << 8 | bytes[j]);
#endif
  return word;
}

// The classes of a window a general register at a time: on 32-bit builds,
// 64-bit words would take every operation twice, and a multiply three times.
inline Classes classify(const unsigned char* window) {
  using Word = Mask;
  constexpr std::size_t kBytes = sizeof(Word);
  constexpr Word kOnes = static_cast<Word>(~Word{0} / 0xff);
  constexpr Word kHigh = static_cast<Word>(kOnes * 0x80);
  // Bit 7 of byte j, shifted to bit 0 of it, is multiplied to bit 7 * kBytes
  // + j, and no two products meet: the top byte's low bits are the bytes in
  // order.
  constexpr Word kGather = kBytes == 8 ? static_cast<Word>(0x0102040810204080u) : static_cast<Word>(0x10204080u);
  constexpr int kGatherShift = 7 * static_cast<int>(kBytes);
  Classes classes{0, 0};
  for (std::size_t i = 0; i < kWindow / kBytes; ++i) {
    const Word word = littleEndianWord<Word>(window + kBytes * i);
    const Word ascii = ~word & kHigh;  // bytes below 0x80
    const Word low = word & ~kHigh;
    const auto atLeast = [&](unsigned c) { return static_cast<Word>((low + (0x80 - c) * kOnes) & kHigh); };
    const auto atMost = [&](unsigned c) { return static_cast<Word>(~(low + (0x7f - c) * kOnes) & kHigh); };
    const Word blank = low ^ static_cast<Word>(' ' * kOnes);
    const Word isBlank = ~((blank + 0x7f * kOnes) | blank) & kHigh;
    const Word digit = atLeast('0') & atMost('9') & ascii;
    const Word space = (isBlank | (atLeast('\t') & atMost('\r'))) & ascii;
    classes.digits |= static_cast<Word>(static_cast<Word>((digit >> 7) * kGather) >> kGatherShift << (kBytes * i));
    classes.spaces |= static_cast<Word>(static_cast<Word>((space >> 7) * kGather) >> kGatherShift << (kBytes * i));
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
  const Mask digits = classes.digits;
  const Mask starts = digits & ~(digits << 1);
  // Cut before the first byte that is neither digit nor whitespace, and
  // before a number of four or more digits; the window starts outside a
  // number, so such a run starts in it.
  int cut = static_cast<int>(kWindow);
  const Mask other = ~(digits | classes.spaces);
  if (other != 0) cut = lowestBit(other);
  const Mask longRun = digits & digits >> 1 & digits >> 2 & digits >> 3;
  if (longRun != 0) {
    const int at = lowestBit(longRun);
    if (at < cut) cut = at;
  }
  blocked = cut < static_cast<int>(kWindow);
  // A number is complete when the byte after its last digit lies before the
  // cut: that byte is then whitespace.
  const Mask before = cut == 0 ? 0 : lowBitsBelow<Mask>(cut - 1);
  Mask ends = digits & ~(digits >> 1) & before;
  Mask first = starts;
  std::size_t taken = 0;
  while (pixel != end) {
    const Mask afterOne = ends & (ends - 1);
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

inline std::size_t scanNumbers(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* const end) {
  // digitValue() reads four bytes from a number's first digit, at most two
  // bytes before the end of a window for a number that ends in it: the
  // furthest read is two bytes past the window.
  constexpr std::size_t kDirect = kWindow + 2;
  std::size_t next = 0;
  while (pixel != end) {
    const std::size_t available = n - next;
    if (available < kShortestTriple) break;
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
      // No whole triple in a window of digits and whitespace: skip the
      // whitespace before the next number, as extraction would.
      const Mask starts = classes.digits & ~(classes.digits << 1);
      taken = starts == 0 ? kWindow : static_cast<std::size_t>(lowestBit(starts));
      if (window == padded) taken = 0;
    }
    next += taken;
    if (blocked || taken == 0) break;
  }
  return next;
}

#if COLORRASTER_HAS_VECTOR_LEVELS
// What classify() finds in one window: bit i of `digits` (`spaces`) is set
// when byte i is a decimal digit (classic whitespace), bit i of `large` when
// the digits before byte i make a value above 255; values[i] is that value
// modulo 256.
struct Window {
  Mask digits;
  Mask spaces;
  Mask large;
  alignas(64) unsigned char values[kWindow];
};

// The terminators before the first of the `cuts`, and whether there is one.
inline Mask terminatorsBeforeCut(Mask terminators, Mask cuts, bool& cut) {
  cut = cuts != 0;
  return cut ? terminators & lowBitsBelow<Mask>(lowestBit(cuts)) : terminators;
}

// The terminators whose values a window hands over, and whether the window
// is cut (and the scan ends in it). A number is marked by its terminator,
// the whitespace byte after its last digit; the window is cut before the
// first byte that only extraction may read: neither digit nor classic
// whitespace, the fourth digit of a run, the terminator of a value above
// 255. `previous` has the digit bits of the window before, none before the
// text.
inline Mask takenTerminators(Mask digits, Mask spaces, Mask large, Mask previous, bool& cut) {
  constexpr int kTop = 8 * sizeof(Mask) - 1;
  const auto d1 = static_cast<Mask>(digits << 1 | previous >> kTop);
  const auto d2 = static_cast<Mask>(digits << 2 | previous >> (kTop - 1));
  const auto d3 = static_cast<Mask>(digits << 3 | previous >> (kTop - 2));
  const Mask terminators = spaces & d1;
  const auto cuts = static_cast<Mask>(~(digits | spaces) | (digits & d1 & d2 & d3) | (large & terminators));
  return terminatorsBeforeCut(terminators, cuts, cut);
}

// Copies the `n` bytes of whole triples to the pixels (at most 33 from one
// window) in a few fixed-size, overlapping steps, writing no byte past them:
// the pixels not read yet keep their values. A loop or a call to memcpy of a
// varying size costs more than the rest of a window, in mispredicted
// branches.
inline void copyTriples(RGBColor* pixel, const unsigned char* bytes, std::size_t n) {
  static_assert(sizeof(RGBColor) == 3, "a pixel is its three channels");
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

// The vector levels but AVX-512, `kLanes` bytes at a time, each through the
// same few operations: ScanKernel.inl has the code that uses them.

// One value a set bit, for SSE2, which has no byte shuffle.
inline std::size_t gatherEach(const unsigned char* values, Mask mask, unsigned char* out) {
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
#endif

}  // namespace

namespace level_portable {
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanNumbers(text, n, pixel, end);
}
}  // namespace level_portable

// Each vector level: its operations in an unnamed namespace, so that the
// levels' and the formatter's helpers never meet, and the kernel exported
// through a plain function.
#if defined(COLORRASTER_LEVEL_sse2)
namespace level_sse2 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(sse2)
namespace {
#include "SseOps.inl"
// 100 times a hundreds digit of 0 to 2, and whether the value is above 255,
// by comparisons: SSE2 has no byte shuffle.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return either(both(equal(hundreds, set1(1)), set1(100)), both(equal(hundreds, set1(2)), set1(200)));
}
COLORRASTER_KERNEL_TARGET inline V aboveLimit(V hundreds, V low) {
  return either(greater(hundreds, set1(2)), both(equal(hundreds, set1(2)), greater(low, set1(55))));
}
COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  return gatherEach(values, mask, out);
}
#include "ScanKernel.inl"
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse2
#endif

#if defined(COLORRASTER_LEVEL_sse42)
namespace level_sse42 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(sse42)
namespace {
#include "SseOps.inl"
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  return _mm_setr_epi8(static_cast<char>(bytes)...);
}
#include "ShuffleDigits.inl"
#include "ShuffleGather.inl"
// The kernel, on the operations above.
#include "ScanKernel.inl"
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse42
#endif

#if defined(COLORRASTER_LEVEL_avx2)
namespace level_avx2 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx2)
namespace {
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
COLORRASTER_KERNEL_TARGET inline std::uint32_t bitsOf(V a) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
}
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  return _mm256_setr_epi8(static_cast<char>(bytes)..., static_cast<char>(bytes)...);
}
#include "ShuffleDigits.inl"
#include "ShuffleGather.inl"
// The kernel, on the operations above.
#include "ScanKernel.inl"
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx2
#endif

#if defined(COLORRASTER_LEVEL_avx512)
// A window in one register and its classes as masks. The rules are the
// other vector levels' (ScanKernel.inl; worked on the lanes in 32-bit
// code); what AVX-512 changes is where the bytes go. Masked loads read only
// the text, even in the first and last windows, so nothing is copied; the
// values at the taken terminators are compressed in the register, put
// behind the 0 to 2 values carried from the window before by one expand,
// and stored to the pixels by one masked store of whole triples.
namespace level_avx512 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx512)
namespace {
using V = __m512i;
using M = __mmask64;
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm512_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V shuffle(V table, V index) { return _mm512_shuffle_epi8(table, index); }
COLORRASTER_KERNEL_TARGET inline M greater(V a, V b) { return _mm512_cmpgt_epi8_mask(a, b); }
template <class... Bytes>
COLORRASTER_KERNEL_TARGET inline V table(Bytes... bytes) {
  // The masked form: the plain one leaves gcc 12 warning of an undefined source.
  return _mm512_maskz_broadcast_i32x4(0xffff, _mm_setr_epi8(static_cast<char>(bytes)...));
}
#include "ShuffleDigits.inl"

// A window is the 64 bytes of a register at every word size: what a
// window costs is mostly the same whatever its size, and 32-byte windows
// read at half the speed. Its masks go to general registers a word at a
// time (two in 32-bit code, which has no kmovq between a mask and general
// registers, and where a 64-bit mask otherwise goes through memory).
constexpr std::size_t kLanes = 64;
constexpr std::size_t kWordBits = 8 * sizeof(Mask);
constexpr std::size_t kWords = kLanes / kWordBits;

// The masks of a window as words, lowest lanes first. The conversions are
// templates so that each form is compiled only for its count of words.
template <std::size_t Count>
struct WordsOf {
  Mask word[Count];
};
using Words = WordsOf<kWords>;

template <std::size_t Count = kWords>
COLORRASTER_KERNEL_TARGET inline WordsOf<Count> wordsOf(M lanes) {
  if constexpr (Count == 1) {
    return {{static_cast<Mask>(lanes)}};
  } else {
#if defined(__clang__)
    // clang takes each half through memory too: through a vector of the
    // lanes instead. The masked extract, as in table().
    const V bytes = _mm512_movm_epi8(lanes);
    return {{static_cast<Mask>(_mm256_movemask_epi8(_mm512_castsi512_si256(bytes))),
             static_cast<Mask>(_mm256_movemask_epi8(_mm512_maskz_extracti64x4_epi64(0xf, bytes, 1)))}};
#else
    // A shift by 0 keeps the low half in a mask register: the plain
    // conversion takes the whole mask through memory.
    return {{_cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(lanes, 0))),
             _cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(lanes, 32)))}};
#endif
  }
}

template <std::size_t Count = kWords>
COLORRASTER_KERNEL_TARGET inline M lanesOf(const WordsOf<Count>& words) {
  if constexpr (Count == 1) {
    return static_cast<M>(words.word[0]);
  } else {
    return _mm512_kunpackd(static_cast<M>(_cvtu32_mask32(words.word[1])),
                           static_cast<M>(_cvtu32_mask32(words.word[0])));
  }
}

// Lanes 0 to n - 1, and lanes n on, for n below 64. In 32-bit code a
// 64-bit mask is one load from a table: built from two words, it cost seven
// instructions.
struct LaneTable {
  M below[64];
};

constexpr LaneTable makeLaneTable() {
  LaneTable table{};
  for (std::size_t n = 0; n < 64; ++n) table.below[n] = (M{1} << n) - 1;
  return table;
}

alignas(64) constexpr LaneTable kLaneTable = makeLaneTable();

COLORRASTER_KERNEL_TARGET inline M lanesBelow(std::size_t n) {
  if constexpr (kWords == 1) {
    return lowBitsBelow<M>(static_cast<int>(n));
  } else {
    return kLaneTable.below[n];
  }
}

COLORRASTER_KERNEL_TARGET inline M lanesFrom(std::size_t n) {
  if constexpr (kWords == 1) {
    return static_cast<M>(~M{0} << n);
  } else {
    return _knot_mask64(lanesBelow(n));
  }
}

// The bytes of the window at text + pos and the three before each of them,
// minus '0'; bytes outside the text read as 0 - '0', which is no digit and
// no whitespace, as the zero padding of the other levels.
struct Bytes {
  V at, minus1, minus2, minus3;
};

// Lane i of the load k bytes back reads text[pos + i - k]: inside the text
// for i < available + k, and for i >= k in the first window. clang 14 with
// AddressSanitizer and recoverable UndefinedBehaviorSanitizer crashes where
// it is inlined ("Cannot emit physreg copy instruction"); it runs at the
// ends of the text only, where a call costs nothing that shows.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLORRASTER_LOAD_BACK __attribute__((noinline))
#endif
#endif
#if !defined(COLORRASTER_LOAD_BACK)
#define COLORRASTER_LOAD_BACK inline
#endif
COLORRASTER_KERNEL_TARGET COLORRASTER_LOAD_BACK V loadBack(const unsigned char* text, std::size_t pos, std::size_t n,
                                                           std::size_t k) {
  const std::size_t available = n - pos;
  M inside = available + k >= kLanes ? ~M{0} : lanesBelow(available + k);
  if (pos == 0) inside = _kand_mask64(inside, lanesFrom(k));
  return _mm512_sub_epi8(_mm512_maskz_loadu_epi8(inside, text + pos - k), set1('0'));
}

COLORRASTER_KERNEL_TARGET inline Bytes loadWindow(const unsigned char* text, std::size_t pos, std::size_t n) {
  if (pos != 0 && n - pos >= kLanes) {
    const V zeroChar = set1('0');
    const unsigned char* w = text + pos;
    return {_mm512_sub_epi8(_mm512_loadu_si512(w), zeroChar), _mm512_sub_epi8(_mm512_loadu_si512(w - 1), zeroChar),
            _mm512_sub_epi8(_mm512_loadu_si512(w - 2), zeroChar), _mm512_sub_epi8(_mm512_loadu_si512(w - 3), zeroChar)};
  }
  return {loadBack(text, pos, n, 0), loadBack(text, pos, n, 1), loadBack(text, pos, n, 2), loadBack(text, pos, n, 3)};
}

COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  RGBColor* pixel = pixelOut;
  const V nine = set1(9);
  V carry = _mm512_setzero_si512();  // in its first lanes, the values of a triple not yet whole
  std::size_t carried = 0;
  // The terminator of the last triple taken, found once at the end: set bit
  // `stopIndex` of `stopTaken` in the window at `stopPos`.
  std::size_t stopPos = 0;
  Words stopTaken{};
  std::size_t stopIndex = 0;
  Mask previous = 0;  // with one word, the digit bits of the window before; none before the text
  for (std::size_t pos = 0; pos < n; pos += kLanes) {
    const Bytes b = loadWindow(bytes, pos, n);
    // The value of the up to three digits before each byte, as in
    // ScanKernel.inl's classify().
    const M digit2 = _mm512_cmple_epu8_mask(b.minus2, nine);
    const M digits23 = _mm512_mask_cmple_epu8_mask(digit2, b.minus3, nine);
    const V tens = _mm512_maskz_mov_epi8(digit2, b.minus2);
    const V hundreds = _mm512_maskz_mov_epi8(digits23, b.minus3);
    const V low = _mm512_add_epi8(b.minus1, _mm512_add_epi8(_mm512_slli_epi16(tens, 3), _mm512_add_epi8(tens, tens)));
    const V values = _mm512_add_epi8(low, hundredsValue(hundreds));
    const M digits = _mm512_cmple_epu8_mask(b.at, nine);
    // Classic whitespace: ' ' and '\t' to '\r', less '0' (modulo 256).
    const M spaces = _kor_mask64(_mm512_cmpeq_epi8_mask(b.at, set1(' ' - '0')),
                                 _mm512_cmple_epu8_mask(_mm512_sub_epi8(b.at, set1('\t' - '0')), set1('\r' - '\t')));
    const M large = aboveLimit(hundreds, low);
    bool last = false;
    Words taken{};
    const std::size_t before = carried;
    std::size_t count = before;
    if constexpr (kWords == 1) {
      taken.word[0] = takenTerminators(static_cast<Mask>(digits), static_cast<Mask>(spaces), static_cast<Mask>(large),
                                       previous, last);
      previous = static_cast<Mask>(digits);
      count += static_cast<std::size_t>(bitCount(taken.word[0]));
    } else {
      // The same rule on the lanes, the loads back giving the digits before
      // each byte: no mask crosses from one word to the next, and only two
      // go to general registers. With masks in register pairs the shifts
      // cost more than these compares; in 64-bit code, less.
      const M digit1 = _mm512_cmple_epu8_mask(b.minus1, nine);
      const M terminators = _kand_mask64(spaces, digit1);
      const M fourthDigit = _kand_mask64(_kand_mask64(digits23, digit1), digits);
      const M cuts = _kor_mask64(_kor_mask64(_knot_mask64(_kor_mask64(digits, spaces)), fourthDigit),
                                 _kand_mask64(large, terminators));
      const Words terminatorWords = wordsOf(terminators);
      const Words cutWords = wordsOf(cuts);
#pragma GCC unroll 2
      for (std::size_t h = 0; h < kWords; ++h) {
        taken.word[h] = terminatorsBeforeCut(terminatorWords.word[h], cutWords.word[h], last);
        count += static_cast<std::size_t>(bitCount(taken.word[h]));
        if (last) break;
      }
    }
    // At most 2 + kLanes / 2 values: a terminator needs a digit before it.
    const V all = _mm512_mask_expand_epi8(carry, lanesFrom(before), _mm512_maskz_compress_epi8(lanesOf(taken), values));
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    if (triples >= room) {
      triples = room;
      last = true;
    }
    if (triples != 0) {
      const M whole = lanesBelow(3 * triples);
      _mm512_mask_storeu_epi8(pixel, whole, all);
      pixel += triples;
      carried = count - 3 * triples;
      stopPos = pos;
      stopTaken = taken;
      stopIndex = 3 * triples - 1 - before;
      carry = _mm512_maskz_compress_epi8(_knot_mask64(whole), all);
    } else {
      carried = count;
      carry = all;
    }
    if (last) break;
  }
  pixelOut = pixel;
  for (std::size_t h = 0; h < kWords; ++h) {
    const auto inWord = static_cast<std::size_t>(bitCount(stopTaken.word[h]));
    if (stopIndex < inWord)
      return stopPos + kWordBits * h + static_cast<std::size_t>(nthBit(stopTaken.word[h], stopIndex));
    stopIndex -= inWord;
  }
  return 0;
}
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx512
#endif

#if defined(COLORRASTER_LEVEL_neon)
namespace level_neon {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(neon)
namespace {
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
inline std::uint32_t bitsOf(V a) {
  static const std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const V weighted = vandq_u8(a, vld1q_u8(kWeights));
  return std::uint32_t{vaddv_u8(vget_low_u8(weighted))} | std::uint32_t{vaddv_u8(vget_high_u8(weighted))} << 8;
}
// Lanes with an index of 16 and above become 0, as with pshufb.
inline V shuffle(V table, V index) { return vqtbl1q_u8(table, index); }
template <class... Bytes>
inline V table(Bytes... bytes) {
  const std::uint8_t values[16] = {static_cast<std::uint8_t>(bytes)...};
  return vld1q_u8(values);
}
#include "ShuffleDigits.inl"
inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  std::size_t count = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto bits = static_cast<unsigned>(mask >> g & 0xff);
    // Indices of 8 and above (0x80 in the table) give 0.
    vst1_u8(out + count, vtbl1_u8(vld1_u8(values + g), vld1_u8(kPackTable.shuffles[bits])));
    count += static_cast<std::size_t>(bitCount(bits));
  }
  return count;
}
// The kernel, on the operations above.
#include "ScanKernel.inl"
}  // namespace
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixel, RGBColor* end) {
  return scanWindows(text, n, pixel, end);
}
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_neon
#endif

}  // namespace colorraster_ppm
