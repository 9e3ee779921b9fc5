// SPDX-License-Identifier: MIT
// The reader and writer as they were before the AVX-512 reader, for
// the benchmarks' baseline row.
#ifndef COLORRASTER_BENCH_BASELINE_H
#define COLORRASTER_BENCH_BASELINE_H

#include <iosfwd>

#include "ColorRaster.h"

namespace baseline {

void read(ColorRaster& image, std::istream& is);
void write(const ColorRaster& image, std::ostream& os);

}  // namespace baseline

#endif
