// SPDX-License-Identifier: MIT
// Internal: the P3 writer's formatter, which turns channel values into lines
// of decimal text. Like the scanner it has a kernel per instruction-set
// level, and it uses the level the scanner chose.
#ifndef COLORRASTER_BASELINE_PPMFORMAT_H
#define COLORRASTER_BASELINE_PPMFORMAT_H

#include <cstddef>

namespace baseline_scan {

// How many bytes formatChannels() may store past the end of its text.
constexpr std::size_t kFormatOverrun = 16;

// Writes "v\n" for each of the `count` channel values at `channels`, as
// insertion of the value and a line break would (decimal, no leading
// zeros), to `out`, and returns the end of that text. Reads nothing past the
// channels; may store up to kFormatOverrun bytes past the text, so `out`
// must have room for 4 * count + kFormatOverrun bytes.
char* formatChannels(const unsigned char* channels, std::size_t count, char* out);

}  // namespace baseline_scan

#endif
