#pragma once

#include "sim/virtualbus.h"

#include <cstdint>

namespace sim {

// Wire time of a frame of the given length plus the 3.5-character gap after it, in whole
// microseconds rounded up; 0 when the line is not emulated.
int64_t frameTimeUs(const LineEmulation& line, int bytes);

// Wire time of the frame alone, and the silence the line keeps after a frame (3.5 characters,
// or with compliantGaps at least 1.75 ms above 19200 baud), in whole microseconds rounded up.
int64_t wireTimeUs(const LineEmulation& line, int bytes);
int64_t gapUs(const LineEmulation& line);

// How long after the request's arrival the reader's answer reaches the client, processing
// included.
int64_t answerDelayUs(const LineEmulation& line, int requestBytes, int answerBytes);

} // namespace sim
