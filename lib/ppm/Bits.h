// SPDX-License-Identifier: MIT
// Internal: the bit operations of the kernels on the masks of a window, one
// bit a byte. A mask is as wide as a general register (Mask): where
// registers are 32 bits wide, a 64-bit count is a library call (__ctzdi2)
// and every other operation two.
#ifndef COLORRASTER_PPM_BITS_H
#define COLORRASTER_PPM_BITS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace colorraster_ppm {

constexpr bool kWideRegisters = sizeof(std::size_t) >= 8;

// One bit a byte of a window as wide as a general register.
using Mask = std::conditional_t<kWideRegisters, std::uint64_t, std::uint32_t>;

// The position of the lowest set bit; `bits` is not 0.
inline int lowestBit(Mask bits) {
#if defined(__GNUC__)
  return kWideRegisters ? __builtin_ctzll(bits) : __builtin_ctz(static_cast<unsigned>(bits));
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index = 0;
  _BitScanForward64(&index, bits);
  return static_cast<int>(index);
#elif defined(_MSC_VER)
  unsigned long index = 0;
  _BitScanForward(&index, bits);
  return static_cast<int>(index);
#else
  int n = 0;
  for (; !(bits & 1); bits >>= 1) ++n;
  return n;
#endif
}

// The position of the highest set bit; `bits` is not 0.
inline int highestBit(Mask bits) {
  constexpr int kTop = 8 * sizeof(Mask) - 1;
#if defined(__GNUC__)
  return kTop - (kWideRegisters ? __builtin_clzll(bits) : __builtin_clz(static_cast<unsigned>(bits)));
#else
  int n = kTop;
  for (; !(bits >> kTop); bits <<= 1) --n;
  return n;
#endif
}

inline int bitCount(Mask bits) {
#if defined(__GNUC__)
  return kWideRegisters ? __builtin_popcountll(bits) : __builtin_popcount(static_cast<unsigned>(bits));
#else
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
#endif
}

// Bits 0 to n - 1, for n from 0 to one less than the mask's width.
template <class M>
M lowBitsBelow(int n) {
  return static_cast<M>((M{1} << n) - 1);
}

// The position of set bit number `index` (from 0, lowest first) of `bits`.
inline int nthBit(Mask bits, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) bits &= bits - 1;
  return lowestBit(bits);
}

// The position of the set bit of `bits` that has `above` set bits above it,
// for `above` 0, 1 or 2: the highest, cleared up to twice by masks.
// Compilers turn a conditional choice here into a branch, which is
// mispredicted on most windows.
inline int bitBelowTop(Mask bits, std::size_t above) {
  const auto first = static_cast<Mask>(Mask{0} - static_cast<Mask>(above >= 1));
  const auto second = static_cast<Mask>(Mask{0} - static_cast<Mask>(above >= 2));
  bits &= static_cast<Mask>(~((Mask{1} << highestBit(bits)) & first));
  bits &= static_cast<Mask>(~((Mask{1} << highestBit(bits)) & second));
  return highestBit(bits);
}

}  // namespace colorraster_ppm

#endif
