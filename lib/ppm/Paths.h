// SPDX-License-Identifier: MIT
// Internal: how many reads and writes took each path, for the tests. A fast
// path that stops being taken changes no byte of the output, only the speed,
// so only a count shows it.
#ifndef COLORRASTER_PPM_PATHS_H
#define COLORRASTER_PPM_PATHS_H

#include <atomic>

namespace colorraster_ppm {

enum class Path : unsigned {
  ReadByExtraction,     // a read whose triples all go through extraction
  ReadInGetArea,        // one that scans the get area in place
  ReadInStdioBuffer,    // one that scans the buffer of the FILE under std::cin
  WriteByInsertion,     // a write whose values all go through insertion
  WriteInPlace,         // one whose whole text goes into the put area
  WriteThroughPutArea,  // a block sent through the put area and overflow()
  WriteToStdio,         // a block sent in pieces that fit the FILE's buffer
  WriteByLines,         // a block sent a number and a line break a call
  Count
};

inline std::atomic<unsigned long> gPathsTaken[static_cast<unsigned>(Path::Count)];

inline void countPath(Path path) { gPathsTaken[static_cast<unsigned>(path)].fetch_add(1, std::memory_order_relaxed); }
inline unsigned long pathTaken(Path path) {
  return gPathsTaken[static_cast<unsigned>(path)].load(std::memory_order_relaxed);
}

}  // namespace colorraster_ppm

#endif
