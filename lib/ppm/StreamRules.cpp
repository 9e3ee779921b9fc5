// SPDX-License-Identifier: MIT
// What extraction and insertion do on the paths the fast reader and writer
// stand in for. Where the standard libraries differ in it, each library's
// rule is chosen here, at the top, by its own macro; the differential tests
// of the reader and the writer judge each.
#include "StreamRules.h"

#include <climits>
#include <istream>
#include <locale>
#include <ostream>
#include <streambuf>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace colorraster_ppm {
namespace {

#if defined(_LIBCPP_VERSION)
// libc++ skips whitespace in the sentry, outside the extraction's handler: an
// exception from the buffer there passes through and sets nothing.
constexpr bool kSkipExceptionPassesThrough = true;
// A refused insertion sets badbit and failbit inside the insertion's handler:
// what they throw escapes only where badbit is among the exceptions.
constexpr bool kRefusalSetsFailbit = true;
#else
// libstdc++ catches it in the sentry: badbit, then failbit for the failed
// sentry.
constexpr bool kSkipExceptionPassesThrough = false;
// A refused insertion sets badbit; the next insertion's sentry adds failbit.
constexpr bool kRefusalSetsFailbit = false;
#endif

bool usesClassicLocale(const std::ios_base& s) { return s.getloc() == std::locale::classic(); }

void setQuietly(std::ios& s, std::ios_base::iostate bits) {
  try {
    s.setstate(bits);
  } catch (const std::ios_base::failure&) {
  }
}

}  // namespace

bool insertsPlainDecimal(std::ostream& os) {
  // A tie is flushed and unitbuf syncs around every insertion, and a stream
  // that is not good takes nothing: those streams are rare for images, and
  // insertion alone gets them right.
  const std::ios_base::fmtflags base = os.flags() & std::ios_base::basefield;
  return os.good() && os.rdbuf() != nullptr && os.tie() == nullptr && !(os.flags() & std::ios_base::unitbuf) &&
         (base == std::ios_base::dec || base == std::ios_base::fmtflags{}) && !(os.flags() & std::ios_base::showpos) &&
         usesClassicLocale(os);
}

bool extractsPlainDecimal(const std::istream& is) {
  // With stream exceptions enabled, extraction alone decides what is thrown.
  return (is.flags() & std::ios_base::basefield) == std::ios_base::dec && (is.flags() & std::ios_base::skipws) &&
         is.exceptions() == std::ios_base::goodbit && usesClassicLocale(is);
}

bool isClassicSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The forced unwinding carries no C++ object, which the sanitizer's null
// check would take for a null reference; kept out of line so that the
// attribute stays with the handler.
#if defined(__GNUC__)
__attribute__((noinline, no_sanitize("null")))
#endif
void setBadbitInHandler(std::ios& s) {
#if defined(__GLIBCXX__)
  // libstdc++ unwinds a cancelled thread with abi::__forced_unwind, which
  // must be rethrown; badbit is set as libstdc++'s own handlers set it,
  // without a second exception thrown (and caught) inside the handler, which
  // ends the forced unwinding with "FATAL: exception not rethrown".
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    s._M_setstate(std::ios_base::badbit);
    throw;
  } catch (...) {
  }
#endif
  const bool passOn = (s.exceptions() & std::ios_base::badbit) != 0;
  setQuietly(s, std::ios_base::badbit);
  if (passOn) throw;
}

void refuseInsertion(std::ostream& os) {
  if (kRefusalSetsFailbit) {
    try {
      os.setstate(std::ios_base::badbit | std::ios_base::failbit);
    } catch (...) {
      setBadbitInHandler(os);
    }
  } else {
    os.setstate(std::ios_base::badbit);
  }
}

namespace {

// The digits of a number from `c` on, after `result` (the value of those
// already taken, `digits` whether there were any), as the number's
// extraction takes them, leaving its state bits.
void takeDigits(std::istream& is, std::streambuf& buffer, std::char_traits<char>::int_type c, bool negative,
                bool digits, std::uint32_t result, std::uint32_t& value) {
  using Traits = std::char_traits<char>;
  const Traits::int_type end = Traits::eof();
  std::ios_base::iostate state = std::ios_base::goodbit;
  try {
    bool overflow = false;
    for (; c != end && c >= '0' && c <= '9'; c = buffer.snextc()) {
      digits = true;
      const auto digit = static_cast<std::uint32_t>(c - '0');
      if (result > UINT32_MAX / 10 || result * 10 > UINT32_MAX - digit) {
        overflow = true;
      } else {
        result = result * 10 + digit;
      }
    }
    if (!digits) {
      value = 0;
      state = std::ios_base::failbit;
    } else if (overflow) {
      value = UINT32_MAX;
      state = std::ios_base::failbit;
    } else {
      value = negative ? 0u - result : result;
    }
    if (c == end) state |= std::ios_base::eofbit;
  } catch (...) {
    setBadbitInHandler(is);
    return;
  }
  if (state != std::ios_base::goodbit) is.setstate(state);
}

}  // namespace

// Skips whitespace, an optional sign, decimal digits; no digits gives 0 and
// failure, overflow the largest value and failure, a minus sign the value
// negated modulo 2^32. A buffer that throws gives badbit, and what the
// library's sentry does when it throws while whitespace is skipped.
void extractDecimal(std::istream& is, std::uint32_t& value) {
  std::streambuf& buffer = *is.rdbuf();
  if (!is.good()) {
    is.setstate(std::ios_base::failbit);
    return;
  }
  using Traits = std::char_traits<char>;
  const Traits::int_type end = Traits::eof();
  Traits::int_type c = end;
  try {
    c = buffer.sgetc();
    while (c != end && isClassicSpace(c)) c = buffer.snextc();
  } catch (...) {
    if (kSkipExceptionPassesThrough) throw;
    setBadbitInHandler(is);
    is.setstate(std::ios_base::failbit);
    return;
  }
  if (c == end) {
    is.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    return;
  }
  bool negative = false;
  try {
    negative = c == '-';
    if (negative || c == '+') c = buffer.snextc();
  } catch (...) {
    setBadbitInHandler(is);
    return;
  }
  takeDigits(is, buffer, c, negative, false, 0, value);
}

void finishDecimal(std::istream& is, std::uint32_t taken, std::uint32_t& value) {
  std::streambuf& buffer = *is.rdbuf();
  std::char_traits<char>::int_type c = std::char_traits<char>::eof();
  try {
    c = buffer.sgetc();
  } catch (...) {
    setBadbitInHandler(is);
    return;
  }
  takeDigits(is, buffer, c, false, true, taken, value);
}

}  // namespace colorraster_ppm
