// SPDX-License-Identifier: MIT
// The scanning kernel of the vector levels but AVX-512 (which has its own in
// Scan.cpp), written once and compiled once per instruction-set level:
// Scan.cpp includes it inside each level's namespace, after defining
// COLORRASTER_KERNEL_TARGET (the level's function attribute), its vector
// type V of kLanes bytes with the operations classify() uses, and gather(),
// which appends the values at the set bits of a mask to a buffer (with 8
// bytes of room past them) and returns how many it appended.
//
// The text is walked in windows of kWindow bytes, one mask bit a byte.
// classify() gives for every byte the value of the up to three digits
// before it, and whether they make more than 255; takenTerminators() says
// which numbers the window hands over. The end of the text cuts the last
// window too: it is a copy padded with zero bytes. The values at the
// terminators taken are gathered, and whole triples go to the pixels.

// The values of the digits before each byte. Only the values and the range
// at terminators are used, where the byte before is a digit: the ones are
// taken as they are, the tens and hundreds are 0 where their byte is no
// digit, and the hundreds count only where the tens are a digit too. Ones
// and tens fit a byte (at most 99); with hundreds of 0, 1 or 2 a valid value
// is below 256 and fits one as well, and it is too large where the hundreds
// exceed 2, or are 2 with tens and ones above 55 (aboveLimit()).
COLORRASTER_KERNEL_TARGET inline void classify(const unsigned char* w, Window& win) {
  const V zeroChar = set1('0');
  const V nine = set1(9);
  Mask digits = 0;
  Mask spaces = 0;
  Mask large = 0;
  for (std::size_t k = 0; k < kWindow; k += kLanes) {
    const V bytes = load(w + k);
    const V v0 = sub(bytes, zeroChar);
    const V ones = sub(load(w + k - 1), zeroChar);
    const V v2 = sub(load(w + k - 2), zeroChar);
    const V v3 = sub(load(w + k - 3), zeroChar);
    const auto isDigit2 = atMost(v2, nine);  // a mask where the level has them
    const V tens = both(v2, isDigit2);
    const V hundreds = both(both(v3, atMost(v3, nine)), isDigit2);
    const V low = add(ones, add(times8(tens), add(tens, tens)));
    store(win.values + k, add(low, hundredsValue(hundreds)));
    const auto space = either(equal(bytes, set1(' ')), atMost(sub(bytes, set1('\t')), set1('\r' - '\t')));
    digits |= static_cast<Mask>(Mask{bitsOf(atMost(v0, nine))} << k);
    spaces |= static_cast<Mask>(Mask{bitsOf(space)} << k);
    large |= static_cast<Mask>(Mask{bitsOf(aboveLimit(hundreds, low))} << k);
  }
  win.digits = digits;
  win.spaces = spaces;
  win.large = large;
}

// The triples of a window are copied to the pixels during the next one:
// read back at once, the staged bytes are loaded across the several smaller
// stores that gathered them, which waits until those stores are done
// (copying at once measured 5-10 % slower at every level). The staging
// buffers alternate, the values of a triple not yet whole moving to the
// next.
COLORRASTER_KERNEL_TARGET
std::size_t scanWindows(const char* text, std::size_t n, RGBColor*& pixelOut, RGBColor* const end) {
  RGBColor* pixel = pixelOut;
  unsigned char staged[2][2 + kWindow + 8] = {};  // values not yet in a whole triple, then this window's
  unsigned char* current = staged[0];
  std::size_t carried = 0;
  RGBColor* copyTo = pixel;  // the triples gathered but not yet copied
  const unsigned char* copyFrom = current;
  std::size_t copyBytes = 0;
  std::size_t stop = 0;  // just after the last digit of the last triple taken
  Mask previous = 0;     // digit bits of the previous window; none before the text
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
    if (copyBytes != 0) {
      copyTriples(copyTo, copyFrom, copyBytes);
      copyBytes = 0;
    }
    bool last = false;
    const Mask taken = takenTerminators(win.digits, win.spaces, win.large, previous, last);
    const std::size_t before = carried;
    const std::size_t count = before + gather(win.values, taken, current + before);
    std::size_t triples = count / 3;
    const auto room = static_cast<std::size_t>(end - pixel);
    bool full = false;
    if (triples >= room) {
      triples = room;
      full = last = true;
    }
    if (triples != 0) {
      copyTo = pixel;
      copyFrom = current;
      copyBytes = 3 * triples;
      pixel += triples;
      carried = count - 3 * triples;
      // Where the image ends, more numbers of this window may follow the
      // last triple it takes (once a read).
      stop =
          pos + static_cast<std::size_t>(full ? nthBit(taken, 3 * triples - 1 - before) : bitBelowTop(taken, carried));
      // Two bytes move whatever `carried` is (0 to 2): no branch.
      unsigned char* const next = current == staged[0] ? staged[1] : staged[0];
      next[0] = current[3 * triples];
      next[1] = current[3 * triples + 1];
      current = next;
    } else {
      carried = count;
    }
    if (last) break;
    previous = win.digits;
  }
  if (copyBytes != 0) copyTriples(copyTo, copyFrom, copyBytes);
  pixelOut = pixel;
  return stop;
}
