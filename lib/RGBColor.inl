// SPDX-License-Identifier: MIT
// Inline definitions of RGBColor; included by RGBColor.h only.

namespace colorraster_detail {

inline RGBColor::uchar saturate(int value) {
  return static_cast<RGBColor::uchar>(value < 0 ? 0 : value > 255 ? 255 : value);
}

inline RGBColor::uchar scale(RGBColor::uchar channel, float factor) {
  // The product of an 8-bit value and a float is exact in a double, and so is
  // that product plus 0.5 below 256: truncating it rounds halves up, with no
  // second rounding.
  const double product = channel * static_cast<double>(factor);
  if (!(product >= 0.5)) return 0;  // also catches NaN
  if (product >= 254.5) return 255;
  return static_cast<RGBColor::uchar>(product + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

}  // namespace colorraster_detail

inline RGBColor::uchar RGBColor::red() const { return rc; }
inline RGBColor::uchar RGBColor::green() const { return gc; }
inline RGBColor::uchar RGBColor::blue() const { return bc; }

inline void RGBColor::set(uchar red, uchar green, uchar blue) {
  rc = red;
  gc = green;
  bc = blue;
}

inline bool RGBColor::operator==(const RGBColor& other) const {
  return rc == other.rc && gc == other.gc && bc == other.bc;
}

inline bool RGBColor::operator!=(const RGBColor& other) const { return !(*this == other); }

inline RGBColor& RGBColor::operator+=(const RGBColor& other) {
  rc = colorraster_detail::saturate(rc + other.rc);
  gc = colorraster_detail::saturate(gc + other.gc);
  bc = colorraster_detail::saturate(bc + other.bc);
  return *this;
}

inline RGBColor& RGBColor::operator+=(uchar value) { return *this += RGBColor(value, value, value); }

inline RGBColor& RGBColor::operator-=(const RGBColor& other) {
  rc = colorraster_detail::saturate(rc - other.rc);
  gc = colorraster_detail::saturate(gc - other.gc);
  bc = colorraster_detail::saturate(bc - other.bc);
  return *this;
}

inline RGBColor& RGBColor::operator-=(uchar value) { return *this -= RGBColor(value, value, value); }

inline RGBColor& RGBColor::operator*=(float factor) {
  rc = colorraster_detail::scale(rc, factor);
  gc = colorraster_detail::scale(gc, factor);
  bc = colorraster_detail::scale(bc, factor);
  return *this;
}
