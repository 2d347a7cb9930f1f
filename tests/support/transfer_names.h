#pragma once
// The X11 driver's transfer ways by name, for the names and messages of tests run by each.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "x11/display_driver.h"

namespace ddraw {

const char* WayName(X11Transfer way);
void PrintTo(X11Transfer way, std::ostream* out);  // found by GoogleTest beside the type

}  // namespace ddraw

namespace testsupport {

// The test name of a way, for INSTANTIATE_TEST_SUITE_P.
std::string TransferTestName(const testing::TestParamInfo<ddraw::X11Transfer>& info);

}  // namespace testsupport
