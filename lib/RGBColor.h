// SPDX-License-Identifier: MIT
// RGBColor: a 24-bit colour value, three 8-bit channels stored as exactly three
// bytes (red, green, blue), so that an array of colours is a packed RGB buffer.
#ifndef COLORRASTER_RGBCOLOR_H
#define COLORRASTER_RGBCOLOR_H

#include <cstdint>

#include "ColorRasterExport.h"

class COLORRASTER_API RGBColor {
 public:
  using uchar = std::uint8_t;

  static const RGBColor White;
  static const RGBColor Red;
  static const RGBColor Green;
  static const RGBColor Blue;
  static const RGBColor Black;
  static const RGBColor Yellow;
  static const RGBColor Magenta;
  static const RGBColor Cyan;

  // Black.
  RGBColor();
  RGBColor(uchar red, uchar green, uchar blue);
  // A grey level: all three channels set to `grey`.
  explicit RGBColor(uchar grey);

  uchar red() const;
  uchar green() const;
  uchar blue() const;
  void set(uchar red, uchar green, uchar blue);

  // Writes "(rrr, ggg, bbb)" to standard output: each channel right-aligned in
  // a field of width 3, in the number base and fill character std::cout has.
  void print() const;

  bool operator==(const RGBColor& other) const;
  bool operator!=(const RGBColor& other) const;

  // Channel arithmetic saturates: each channel is clamped to 0..255 instead of
  // wrapping, so White += Red stays White and Black -= Red stays Black.
  RGBColor& operator+=(const RGBColor& other);
  RGBColor& operator+=(uchar value);
  RGBColor& operator-=(const RGBColor& other);
  RGBColor& operator-=(uchar value);
  // Multiplies each channel by `factor`, rounds to nearest (halves away from
  // zero) and clamps to 0..255; a negative or NaN factor gives 0.
  RGBColor& operator*=(float factor);

 protected:
  uchar rc;
  uchar gc;
  uchar bc;

 private:
  // Lets the constants be constant-initialised, so that they hold their
  // values before any dynamic initialisation runs, in every translation unit.
  struct Constant {};
  constexpr RGBColor(uchar red, uchar green, uchar blue, Constant) : rc(red), gc(green), bc(blue) {}
};

#include "RGBColor.inl"

#endif
