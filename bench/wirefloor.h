#pragma once

// The shortest time a request sequence can take on a real line: every request and answer
// frame on the wire with the gap after it, plus the reader's processing time for every request
// it answers. Two floors: with the 3.5-character gap after every frame, which no compliant
// reader reaches above 19200 baud, and with the gap the Modbus serial line asks for (at least
// 1.75 ms above 19200 baud). An ideal client reaches the one its line emulates exactly.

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
    int64_t us = 0;          // 3.5-character gaps
    int64_t compliantUs = 0; // the gaps the standard asks for
};

WireFloor wireFloor(const std::vector<sim::Received>& requests, const sim::LineEmulation& line);

} // namespace bench
