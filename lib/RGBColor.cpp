// SPDX-License-Identifier: MIT
// RGBColor: the out-of-line constructors, the colour constants and the console printer.
#include "RGBColor.h"

#include <iomanip>
#include <iostream>

static_assert(sizeof(RGBColor) == 3, "RGBColor must be three packed bytes");

// The standard library this library is built with (ColorRasterExport.h).
extern "C" const char COLORRASTER_STDLIB = 0;

const RGBColor RGBColor::White(255, 255, 255, Constant{});
const RGBColor RGBColor::Red(255, 0, 0, Constant{});
const RGBColor RGBColor::Green(0, 255, 0, Constant{});
const RGBColor RGBColor::Blue(0, 0, 255, Constant{});
const RGBColor RGBColor::Black(0, 0, 0, Constant{});
const RGBColor RGBColor::Yellow(255, 255, 0, Constant{});
const RGBColor RGBColor::Magenta(255, 0, 255, Constant{});
const RGBColor RGBColor::Cyan(0, 255, 255, Constant{});

RGBColor::RGBColor() : rc(0), gc(0), bc(0) {}

RGBColor::RGBColor(uchar red, uchar green, uchar blue) : rc(red), gc(green), bc(blue) {}

RGBColor::RGBColor(uchar grey) : rc(grey), gc(grey), bc(grey) {}

void RGBColor::print() const {
  // Widened so that the channels print as numbers, not as characters.
  std::cout << "(" << std::setw(3) << static_cast<unsigned>(rc) << ", " << std::setw(3) << static_cast<unsigned>(gc)
            << ", " << std::setw(3) << static_cast<unsigned>(bc) << ")";
}
