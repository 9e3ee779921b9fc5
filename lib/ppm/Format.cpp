// SPDX-License-Identifier: MIT
// The formatters of every level: a line table for the portable level and the
// levels without a byte shuffle, and the kernel of FormatKernel.inl for the
// x86 levels with one.
#include <cstdint>
#include <cstring>

#include "Kernels.h"

namespace colorraster_ppm {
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

#if defined(COLORRASTER_LEVEL_sse42) || defined(COLORRASTER_LEVEL_avx2) || defined(COLORRASTER_LEVEL_avx512)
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
#endif

}  // namespace

namespace level_portable {
char* format(const unsigned char* channels, std::size_t count, char* out) {
  return formatByTable(channels, count, out);
}
}  // namespace level_portable

#if defined(COLORRASTER_LEVEL_sse2)
namespace level_sse2 {
char* format(const unsigned char* channels, std::size_t count, char* out) {
  return formatByTable(channels, count, out);
}
}  // namespace level_sse2
#endif

#if defined(COLORRASTER_LEVEL_sse42)
namespace level_sse42 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(sse42)
namespace {
#include "FormatKernel.inl"
}  // namespace
char* format(const unsigned char* channels, std::size_t count, char* out) { return formatSteps(channels, count, out); }
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_sse42
#endif

#if defined(COLORRASTER_LEVEL_avx2)
namespace level_avx2 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx2)
namespace {
#include "FormatKernel.inl"
}  // namespace
char* format(const unsigned char* channels, std::size_t count, char* out) { return formatSteps(channels, count, out); }
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx2
#endif

// The AVX-512 level formats with the 16-channel kernel: a wider one gained
// little to a file and nothing to a string stream.
#if defined(COLORRASTER_LEVEL_avx512)
namespace level_avx512 {
#define COLORRASTER_KERNEL_TARGET COLORRASTER_TARGET(avx512)
namespace {
#include "FormatKernel.inl"
}  // namespace
char* format(const unsigned char* channels, std::size_t count, char* out) { return formatSteps(channels, count, out); }
#undef COLORRASTER_KERNEL_TARGET
}  // namespace level_avx512
#endif

#if defined(COLORRASTER_LEVEL_neon)
namespace level_neon {
char* format(const unsigned char* channels, std::size_t count, char* out) {
  return formatByTable(channels, count, out);
}
}  // namespace level_neon
#endif

}  // namespace colorraster_ppm
