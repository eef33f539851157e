#pragma once

// The shortest time a request sequence can take on a real line: every request and answer
// frame on the wire with the 3.5-character gap after it, plus the reader's processing time
// for every request it answers. Counted in the same way as the virtual reader holds back its
// answers, so an ideal client on the emulated line would reach it exactly.

#include "sim/virtualbus.h"

#include <cstdint>
#include <vector>

namespace bench {

// Length of an RTU frame: address, PDU and CRC.
int requestFrameBytes(const sim::Received& request);
// Length of the normal answer to the request; 0 for a broadcast, which gets none.
int answerFrameBytes(const sim::Received& request);

struct WireFloor
{
    int frames = 0;
    int bytes = 0;
    int64_t us = 0;
};

WireFloor wireFloor(const std::vector<sim::Received>& requests, const sim::LineEmulation& line);

} // namespace bench
