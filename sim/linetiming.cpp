#include "sim/linetiming.h"

namespace sim {

int64_t frameTimeUs(const LineEmulation& line, int bytes)
{
    if (line.baud <= 0 || bytes < 0)
        return 0;
    // Counted in half characters so that the 3.5-character gap stays exact.
    const int64_t halfCharacters = 2 * static_cast<int64_t>(bytes) + 7;
    const int64_t numerator = halfCharacters * line.bitsPerCharacter * 1000000;
    const int64_t denominator = 2 * static_cast<int64_t>(line.baud);
    return (numerator + denominator - 1) / denominator;
}

} // namespace sim
