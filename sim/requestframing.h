#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// The length of the Modbus RTU request frame that starts at data[0], worked out the way a
// libmodbus server reads a request (from its function code and, where present, its byte
// count), so that the server always gets whole frames and never loses step with the line.
// Returns 0 while more bytes are needed to tell, -1 when no request can start like this
// (longer than an RTU frame may be).
int requestFrameLength(const uint8_t* data, size_t size);

} // namespace sim
