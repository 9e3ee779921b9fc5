// SPDX-License-Identifier: MIT
// gather() for the x86 levels with a byte shuffle (SSSE3 and later): eight
// bytes at a time, one shuffle each, from the table of kPackTable.
COLORRASTER_KERNEL_TARGET inline std::size_t gather(const unsigned char* values, Mask mask, unsigned char* out) {
  std::size_t count = 0;
#pragma GCC unroll 8
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto bits = static_cast<unsigned>(mask >> g & 0xff);
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + g));
    const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackTable.shuffles[bits]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count), _mm_shuffle_epi8(bytes, order));
    count += static_cast<std::size_t>(bitCount(bits));
  }
  return count;
}
