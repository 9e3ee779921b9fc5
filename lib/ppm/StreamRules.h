// SPDX-License-Identifier: MIT
// Internal: what standard extraction and insertion do to a stream on the
// paths the fast reader and writer stand in for: which streams they may
// take, and the state a failing, throwing or cancelled buffer leaves, per
// standard library (StreamRules.cpp keeps each library's rule at its top).
#ifndef COLORRASTER_PPM_STREAMRULES_H
#define COLORRASTER_PPM_STREAMRULES_H

#include <cstdint>
#include <iosfwd>

namespace colorraster_ppm {

// Whether insertion of an unsigned number into `os` gives plain decimal
// text, with nothing else to do around it: a good stream with a buffer, no
// tie, no unitbuf, decimal without showpos, the classic locale.
bool insertsPlainDecimal(std::ostream& os);

// Whether extraction of an unsigned number from `is` reads plain decimal
// text and alone decides what is thrown: decimal, skipws, no exceptions(),
// the classic locale.
bool extractsPlainDecimal(const std::istream& is);

bool isClassicSpace(int c);

// Inside a handler: sets badbit as the streams' own handlers do, and passes
// the exception on where badbit is among the stream's exceptions, and always
// for the unwinding of a cancelled thread, which is not ours to stop.
void setBadbitInHandler(std::ios& s);

// What a formatted insertion does when the buffer takes less than it is
// given.
void refuseInsertion(std::ostream& os);

// What `is >> value` does for an unsigned 32-bit value on a stream that
// extractsPlainDecimal() accepts, without the sentry's flush of a tied
// stream (the first triple of an image goes through extraction, which
// flushes it).
void extractDecimal(std::istream& is, std::uint32_t& value);

// The rest of that extraction where the number's first digits, of value
// `taken`, are already taken from the buffer, on a good stream.
void finishDecimal(std::istream& is, std::uint32_t taken, std::uint32_t& value);

}  // namespace colorraster_ppm

#endif
