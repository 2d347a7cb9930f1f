#pragma once
// The headless window system: forms exist without windows, error boxes go to standard
// error, and tests drive the message queue by posting messages.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/window_system.h"

namespace vcl {

class HeadlessWindowSystem;
std::unique_ptr<HeadlessWindowSystem> MakeHeadlessWindowSystem();

}  // namespace vcl
