// SPDX-License-Identifier: MIT
// The colour constants are usable while other translation units are still
// being initialised: a namespace-scope copy made here, before or after the
// library's own initialisers run, holds the constant's channels.
#include <gtest/gtest.h>

#include "RGBColor.h"
#include "support.h"

namespace {

const RGBColor kCopiedRed = RGBColor::Red;
const RGBColor kCopiedCyan = RGBColor::Cyan;

TEST(ColourConstants, AreSetBeforeAnyDynamicInitialisation) {
  EXPECT_EQ(kCopiedRed, RGBColor(255, 0, 0));
  EXPECT_EQ(kCopiedCyan, RGBColor(0, 255, 255));
}

}  // namespace
