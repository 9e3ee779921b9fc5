// SPDX-License-Identifier: MIT
// The formatter of the x86 levels with a byte shuffle, 16 channels a step:
// digits by multiplication, four 4-byte slots "h t o \n" a vector, and one
// shuffle per four channels, chosen by which of them reach 10 and 100, to
// drop the leading zeros. Format.cpp includes it inside each such level's
// namespace, after defining COLORRASTER_KERNEL_TARGET. Each shuffle stores 16
// bytes for at least 8 of text ("0\n" four times): at most kFormatOverrun
// past it.
COLORRASTER_KERNEL_TARGET inline char* putSlots(char* out, __m128i slots, unsigned key) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotTable.shuffles[key]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, order));
  return out + kSlotTable.length[key];
}
COLORRASTER_KERNEL_TARGET char* formatSteps(const unsigned char* channels, std::size_t count, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i zeroChar = _mm_set1_epi8('0');
  const __m128i lineBreak = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels + i));
    const __m128i reach10 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(10)), v);
    const __m128i reach100 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(100)), v);
    const auto bits10 = static_cast<unsigned>(_mm_movemask_epi8(reach10));
    const auto bits100 = static_cast<unsigned>(_mm_movemask_epi8(reach100));
    __m128i digits[2][3];
    const __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (int h = 0; h < 2; ++h) {
      // v / 10 and v / 100, exact for v < 256
      const __m128i tens = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(6554));
      const __m128i hundreds = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(656));
      digits[h][0] = hundreds;
      digits[h][1] = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));
      digits[h][2] = _mm_sub_epi16(halves[h], _mm_mullo_epi16(tens, ten));
    }
    const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(digits[0][0], digits[1][0]), zeroChar);
    const __m128i tens = _mm_add_epi8(_mm_packus_epi16(digits[0][1], digits[1][1]), zeroChar);
    const __m128i ones = _mm_add_epi8(_mm_packus_epi16(digits[0][2], digits[1][2]), zeroChar);
    const __m128i ht[2] = {_mm_unpacklo_epi8(hundreds, tens), _mm_unpackhi_epi8(hundreds, tens)};
    const __m128i ob[2] = {_mm_unpacklo_epi8(ones, lineBreak), _mm_unpackhi_epi8(ones, lineBreak)};
    for (int h = 0; h < 2; ++h) {
      const unsigned low10 = bits10 >> (8 * h);
      const unsigned low100 = bits100 >> (8 * h);
      out = putSlots(out, _mm_unpacklo_epi16(ht[h], ob[h]), (low10 & 15) | (low100 & 15) << 4);
      out = putSlots(out, _mm_unpackhi_epi16(ht[h], ob[h]), (low10 >> 4 & 15) | (low100 >> 4 & 15) << 4);
    }
  }
  return formatByTable(channels + i, count - i, out);
}
