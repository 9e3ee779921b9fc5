// SPDX-License-Identifier: MIT
// The scanner's vector operations on 16-byte SSE registers, for the SSE2 and
// SSE4.2 levels: Scan.cpp includes it inside each level's namespace, after
// defining COLORRASTER_KERNEL_TARGET.
using V = __m128i;
constexpr std::size_t kLanes = 16;
COLORRASTER_KERNEL_TARGET inline V load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
COLORRASTER_KERNEL_TARGET inline void store(unsigned char* p, V v) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}
COLORRASTER_KERNEL_TARGET inline V set1(int c) { return _mm_set1_epi8(static_cast<char>(c)); }
COLORRASTER_KERNEL_TARGET inline V add(V a, V b) { return _mm_add_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V sub(V a, V b) { return _mm_sub_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V both(V a, V b) { return _mm_and_si128(a, b); }
COLORRASTER_KERNEL_TARGET inline V either(V a, V b) { return _mm_or_si128(a, b); }
COLORRASTER_KERNEL_TARGET inline V atMost(V a, V b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
COLORRASTER_KERNEL_TARGET inline V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V greater(V a, V b) { return _mm_cmpgt_epi8(a, b); }
COLORRASTER_KERNEL_TARGET inline V times8(V a) { return _mm_slli_epi16(a, 3); }
COLORRASTER_KERNEL_TARGET inline std::uint32_t bitsOf(V a) { return static_cast<std::uint16_t>(_mm_movemask_epi8(a)); }
