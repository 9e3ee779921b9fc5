// SPDX-License-Identifier: MIT
// The scanning kernel, written once and compiled once per instruction-set
// level: PpmScan.cpp includes it inside each level's namespace, after
// defining COLORRASTER_KERNEL_TARGET (the level's function attribute), its
// vector type V of kLanes bytes with the operations classify() uses, and
// gather(), which appends the values at the set bits of a mask to a buffer
// (with 8 bytes of room past them) and returns how many it appended.
//
// The text is walked in fixed 64-byte windows. A number is marked by its
// terminator, the whitespace byte after its last digit; classify() gives for
// every byte the value of the up to three digits before it, and whether they
// make more than 255. Each window is cut before the first byte that only
// extraction may read: neither digit nor classic whitespace, the fourth digit
// of a run, the terminator of a value above 255, and the end of the text (the
// last window is a copy padded with zero bytes). The values at the
// terminators before the cut are gathered, and whole triples go to the
// pixels.

// The values of the digits before each byte: a byte's digit value is 0 for
// a byte that is no digit, and the hundreds count only where the tens are a
// digit too. Ones and tens fit a byte (at most 99); with hundreds of 0, 1 or
// 2 a valid value is below 256 and fits one as well, and it is too large
// where the hundreds exceed 2, or are 2 with tens and ones above 55.
COLORRASTER_KERNEL_TARGET inline void classify(const unsigned char* w, Window& win) {
  const V zeroChar = set1('0');
  const V nine = set1(9);
  const V two = set1(2);
  std::uint64_t digits = 0;
  std::uint64_t spaces = 0;
  std::uint64_t large = 0;
  for (std::size_t k = 0; k < kWindow; k += kLanes) {
    const V bytes = load(w + k);
    const V v0 = sub(bytes, zeroChar);
    const V v1 = sub(load(w + k - 1), zeroChar);
    const V v2 = sub(load(w + k - 2), zeroChar);
    const V v3 = sub(load(w + k - 3), zeroChar);
    const V isDigit2 = atMost(v2, nine);
    const V ones = both(v1, atMost(v1, nine));
    const V tens = both(v2, isDigit2);
    const V hundreds = both(both(v3, atMost(v3, nine)), isDigit2);
    const V low = add(ones, add(times8(tens), add(tens, tens)));
    const V high = either(both(equal(hundreds, set1(1)), set1(100)), both(equal(hundreds, two), set1(200)));
    store(win.values + k, add(low, high));
    const V tooLarge = either(greater(hundreds, two), both(equal(hundreds, two), greater(low, set1(55))));
    const V space = either(equal(bytes, set1(' ')), atMost(sub(bytes, set1('\t')), set1('\r' - '\t')));
    digits |= bitsOf(atMost(v0, nine)) << k;
    spaces |= bitsOf(space) << k;
    large |= bitsOf(tooLarge) << k;
  }
  win.digits = digits;
  win.spaces = spaces;
  win.large = large;
}

COLORRASTER_KERNEL_TARGET
std::size_t scan(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  RGBColor* pixel = pixelOut;
  unsigned char staged[2 + kWindow + 8];  // values not yet in a whole triple, then this window's
  std::size_t carried = 0;
  std::size_t stop = 0;        // just after the last digit of the last triple taken
  std::uint64_t previous = 0;  // digit bits of the previous window; none before the text
  alignas(64) unsigned char padded[4 + kWindow];
  for (std::size_t pos = 0; pos < n; pos += kWindow) {
    const std::size_t available = n - pos;
    const unsigned char* w = reinterpret_cast<const unsigned char*>(text) + pos;
    if (pos == 0 || available < kWindow) {
      // Nothing before the text is read: the first window looks back at
      // zero bytes, which are no digits.
      std::memset(padded, 0, sizeof padded);
      if (pos != 0) std::memcpy(padded, w - 4, 4);
      std::memcpy(padded + 4, w, available < kWindow ? available : kWindow);
      w = padded + 4;
    }
    Window win;
    classify(w, win);
    const std::uint64_t digits = win.digits;
    const std::uint64_t d1 = digits << 1 | previous >> 63;
    const std::uint64_t d2 = digits << 2 | previous >> 62;
    const std::uint64_t d3 = digits << 3 | previous >> 61;
    const std::uint64_t terminators = win.spaces & d1;
    const std::uint64_t cuts = ~(digits | win.spaces) | (digits & d1 & d2 & d3) | (win.large & terminators);
    std::uint64_t taken = terminators;
    bool last = false;
    if (cuts != 0) {
      taken &= lowBitsBelow(lowestBit(cuts));
      last = true;
    }
    const std::size_t count = carried + gather(win.values, taken, staged + carried);
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    if (triples >= room) {
      triples = room;
      last = true;
    }
    if (triples != 0) {
      copyTriples(pixel, staged, 3 * triples);
      pixel += triples;
      stop = pos + static_cast<std::size_t>(nthBit(taken, 3 * triples - 1 - carried));
      carried = count - 3 * triples;
      for (std::size_t i = 0; i < carried; ++i) staged[i] = staged[3 * triples + i];
    } else {
      carried = count;
    }
    if (last) break;
    previous = digits;
  }
  pixelOut = pixel;
  return stop;
}
