// SPDX-License-Identifier: MIT
// Internal: the writer's fast path, which formats the channels into large
// blocks and hands them to the stream buffer.
#ifndef COLORRASTER_PPM_BLOCKWRITER_H
#define COLORRASTER_PPM_BLOCKWRITER_H

#include <iosfwd>

#include "Kernels.h"
#include "RGBColor.h"

namespace colorraster_ppm {

// The channels of [begin, end), one value and a line break each, on a stream
// that insertsPlainDecimal() accepted, leaving it in the state the run of
// insertions would leave it. Returns false, having written nothing, when
// there is no memory for a block.
bool writeDecimalChannels(std::ostream& os, const RGBColor* begin, const RGBColor* end, FormatKernel format);

}  // namespace colorraster_ppm

#endif
