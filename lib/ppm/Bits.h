// SPDX-License-Identifier: MIT
// Internal: the bit operations of the kernels on 64-bit masks, one bit a
// byte of a window.
#ifndef COLORRASTER_PPM_BITS_H
#define COLORRASTER_PPM_BITS_H

#include <cstddef>
#include <cstdint>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace colorraster_ppm {

// The position of the lowest set bit; `bits` is not 0.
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

// The position of the highest set bit; `bits` is not 0.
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

// Bits 0 to n - 1, for n from 0 to 63.
inline std::uint64_t lowBitsBelow(int n) { return (std::uint64_t{1} << n) - 1; }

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

}  // namespace colorraster_ppm

#endif
