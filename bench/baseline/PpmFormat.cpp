// SPDX-License-Identifier: MIT
// The P3 writer's formatter. The portable and SSE2 levels copy each value's
// line from a table; the levels with a byte shuffle format 16 channels a
// step: digits by multiplication, four 4-byte slots "h t o \n" a vector, and
// one shuffle per four channels, chosen by which of them reach 10 and 100,
// to drop the leading zeros.
#include "PpmFormat.h"

#include <cstdint>
#include <cstring>

#include "PpmScan.h"
#include "SimdLevels.h"

namespace baseline_scan {
namespace {

// "0\n" to "255\n", each padded to 4 bytes, with its length.
struct Line {
  char text[4];
  std::uint32_t length;
};

struct LineTable {
  Line lines[256];
};

constexpr LineTable makeLineTable() {
  LineTable table{};
  for (unsigned v = 0; v < 256; ++v) {
    Line& line = table.lines[v];
    unsigned n = 0;
    if (v >= 100) line.text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) line.text[n++] = static_cast<char>('0' + v / 10 % 10);
    line.text[n++] = static_cast<char>('0' + v % 10);
    line.text[n++] = '\n';
    line.length = n;
  }
  return table;
}

constexpr LineTable kLineTable = makeLineTable();

char* formatByTable(const unsigned char* channels, std::size_t count, char* out) {
  const auto put = [&out](unsigned char v) {
    std::memcpy(out, kLineTable.lines[v].text, 4);  // always 4 bytes; the next line overwrites the excess
    out += kLineTable.lines[v].length;
  };
  std::size_t i = 0;
  // Three channels loaded before any text is stored: a store through a char
  // pointer may alias them, and would make the compiler reload after each.
  for (; i + 3 <= count; i += 3) {
    const unsigned char a = channels[i];
    const unsigned char b = channels[i + 1];
    const unsigned char c = channels[i + 2];
    put(a);
    put(b);
    put(c);
  }
  for (; i < count; ++i) put(channels[i]);
  return out;
}

#if COLORRASTER_X86_LEVELS
// For four channels' slots "h t o \n", keyed by bit i for channel i >= 10
// and bit 4 + i for channel i >= 100: the shuffle that keeps each channel's
// significant digits and line break, in order, and the length of the text.
struct SlotTable {
  alignas(16) unsigned char shuffles[256][16];
  unsigned char length[256];
};

constexpr SlotTable makeSlotTable() {
  SlotTable table{};
  for (unsigned key = 0; key < 256; ++key) {
    unsigned n = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const unsigned slot = 4 * i;
      if (key >> (4 + i) & 1) table.shuffles[key][n++] = static_cast<unsigned char>(slot);
      if (key >> i & 1) table.shuffles[key][n++] = static_cast<unsigned char>(slot + 1);
      table.shuffles[key][n++] = static_cast<unsigned char>(slot + 2);
      table.shuffles[key][n++] = static_cast<unsigned char>(slot + 3);
    }
    table.length[key] = static_cast<unsigned char>(n);
    for (; n < 16; ++n) table.shuffles[key][n] = 0x80;
  }
  return table;
}

alignas(64) constexpr SlotTable kSlotTable = makeSlotTable();

// The kernel, once per level that has a byte shuffle.
#define COLORRASTER_SHUFFLE_FORMATTER                                                                       \
  COLORRASTER_FORMAT_TARGET inline char* putSlots(char* out, __m128i slots, unsigned key) {                 \
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSlotTable.shuffles[key]));       \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, order));                      \
    return out + kSlotTable.length[key];                                                                    \
  }                                                                                                         \
  COLORRASTER_FORMAT_TARGET char* format(const unsigned char* channels, std::size_t count, char* out) {     \
    const __m128i zero = _mm_setzero_si128();                                                               \
    const __m128i ten = _mm_set1_epi16(10);                                                                 \
    const __m128i zeroChar = _mm_set1_epi8('0');                                                            \
    const __m128i lineBreak = _mm_set1_epi8('\n');                                                          \
    std::size_t i = 0;                                                                                      \
    for (; i + 16 <= count; i += 16) {                                                                      \
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels + i));                    \
      const __m128i reach10 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(10)), v);                        \
      const __m128i reach100 = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(100)), v);                      \
      const auto bits10 = static_cast<unsigned>(_mm_movemask_epi8(reach10));                                \
      const auto bits100 = static_cast<unsigned>(_mm_movemask_epi8(reach100));                              \
      __m128i digits[2][3];                                                                                 \
      const __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};                   \
      for (int h = 0; h < 2; ++h) {                                                                         \
        /* v / 10 and v / 100, exact for v < 256 */                                                         \
        const __m128i tens = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(6554));                              \
        const __m128i hundreds = _mm_mulhi_epu16(halves[h], _mm_set1_epi16(656));                           \
        digits[h][0] = hundreds;                                                                            \
        digits[h][1] = _mm_sub_epi16(tens, _mm_mullo_epi16(hundreds, ten));                                 \
        digits[h][2] = _mm_sub_epi16(halves[h], _mm_mullo_epi16(tens, ten));                                \
      }                                                                                                     \
      const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(digits[0][0], digits[1][0]), zeroChar);        \
      const __m128i tens = _mm_add_epi8(_mm_packus_epi16(digits[0][1], digits[1][1]), zeroChar);            \
      const __m128i ones = _mm_add_epi8(_mm_packus_epi16(digits[0][2], digits[1][2]), zeroChar);            \
      const __m128i ht[2] = {_mm_unpacklo_epi8(hundreds, tens), _mm_unpackhi_epi8(hundreds, tens)};         \
      const __m128i ob[2] = {_mm_unpacklo_epi8(ones, lineBreak), _mm_unpackhi_epi8(ones, lineBreak)};       \
      for (int h = 0; h < 2; ++h) {                                                                         \
        const unsigned low10 = bits10 >> (8 * h);                                                           \
        const unsigned low100 = bits100 >> (8 * h);                                                         \
        out = putSlots(out, _mm_unpacklo_epi16(ht[h], ob[h]), (low10 & 15) | (low100 & 15) << 4);           \
        out = putSlots(out, _mm_unpackhi_epi16(ht[h], ob[h]), (low10 >> 4 & 15) | (low100 >> 4 & 15) << 4); \
      }                                                                                                     \
    }                                                                                                       \
    return formatByTable(channels + i, count - i, out);                                                     \
  }

namespace level_sse42 {
#define COLORRASTER_FORMAT_TARGET __attribute__((target("sse4.2")))
COLORRASTER_SHUFFLE_FORMATTER
#undef COLORRASTER_FORMAT_TARGET
}  // namespace level_sse42

namespace level_avx2 {
#define COLORRASTER_FORMAT_TARGET __attribute__((target("avx2")))
COLORRASTER_SHUFFLE_FORMATTER
#undef COLORRASTER_FORMAT_TARGET
}  // namespace level_avx2
#endif

using Formatter = char* (*)(const unsigned char*, std::size_t, char*);

Formatter chooseFormatter() {
  switch (activeLevel()) {
#if COLORRASTER_X86_LEVELS
    case Level::avx2:
      return level_avx2::format;
    case Level::sse42:
      return level_sse42::format;
#endif
    default:
      return formatByTable;
  }
}

}  // namespace

char* formatChannels(const unsigned char* channels, std::size_t count, char* out) {
  static const Formatter formatter = chooseFormatter();
  return formatter(channels, count, out);
}

}  // namespace baseline_scan
