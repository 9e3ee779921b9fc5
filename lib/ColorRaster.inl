// SPDX-License-Identifier: MIT
// Inline definitions of ColorRaster's accessors; included by ColorRaster.h only.

inline RGBColor& ColorRaster::operator()(std::uint32_t x, std::uint32_t y) { return _rowStart[y][x]; }

inline const RGBColor& ColorRaster::operator()(std::uint32_t x, std::uint32_t y) const { return _rowStart[y][x]; }

inline RGBColor& ColorRaster::operator[](std::size_t n) { return _pixels[n]; }

inline const RGBColor& ColorRaster::operator[](std::size_t n) const { return _pixels[n]; }

inline std::uint32_t ColorRaster::width() const { return _width; }

inline std::uint32_t ColorRaster::height() const { return _height; }

inline std::size_t ColorRaster::size() const { return _size; }

inline RGBColor* ColorRaster::begin() { return _pixels; }

inline const RGBColor* ColorRaster::begin() const { return _pixels; }

inline RGBColor* ColorRaster::end() { return _pixelsEnd; }

inline const RGBColor* ColorRaster::end() const { return _pixelsEnd; }
