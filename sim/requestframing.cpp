#include "sim/requestframing.h"

namespace sim {

namespace {
constexpr size_t maxFrameLength = 256;
constexpr size_t crcLength = 2;
} // namespace

int requestFrameLength(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t function = data[1];
    size_t length = 0;
    if (function <= 6) {
        // Reads and single writes: address and quantity (or value).
        length = 2 + 4 + crcLength;
    } else if (function == 15 || function == 16) {
        if (size < 7)
            return 0;
        length = 7 + data[6] + crcLength;
    } else if (function == 22) {
        length = 2 + 6 + crcLength;
    } else if (function == 23) {
        if (size < 11)
            return 0;
        length = 11 + data[10] + crcLength;
    } else {
        // Functions without data (and those the server does not know).
        length = 2 + crcLength;
    }
    return length > maxFrameLength ? -1 : static_cast<int>(length);
}

} // namespace sim
