// SPDX-License-Identifier: MIT
// A consumer's own library, built on ColorRaster.
#include "ColorRaster.h"

ColorRaster makeTile() { return ColorRaster(2, 2); }
