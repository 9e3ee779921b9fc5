// SPDX-License-Identifier: MIT
// With a byte shuffle, 100 times the hundreds digit (modulo 256) and the
// largest tens and ones each hundreds digit allows are looked up in 16-byte
// tables: 99 and more pass for 0 and 1, 55 for 2, nothing for 3 to 9 (the
// signed comparison takes every low value above -1). Scan.cpp includes it in
// each level with shuffle(), which gives 0 for an index of 16 and above, and
// table(...), which repeats a 16-byte table in each 128-bit lane.
COLORRASTER_KERNEL_TARGET inline V hundredsValue(V hundreds) {
  return shuffle(table(0, 100, 200, 44, 144, 244, 88, 188, 32, 132, 0, 0, 0, 0, 0, 0), hundreds);
}
COLORRASTER_KERNEL_TARGET inline auto aboveLimit(V hundreds, V low) {
  return greater(low, shuffle(table(127, 127, 55, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0), hundreds));
}
