#pragma once

#include "sim/virtualbus.h"

#include <cstdint>

namespace sim {

// Wire time of a frame of the given length plus the 3.5-character gap after it, in whole
// microseconds rounded up; 0 when the line is not emulated.
int64_t frameTimeUs(const LineEmulation& line, int bytes);

} // namespace sim
