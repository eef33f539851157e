/*
 * Turns byte counts into microseconds on the emulated serial line, rounding fractions up.
 * answerDelayUs() combines the other functions, and a rate of zero or less leaves only the
 * processing time.
 */
#include "sim/linetiming.h"

namespace sim {

int64_t frameTimeUs(const LineEmulation& line, int bytes)
{
    if (line.baud <= 0 || bytes < 0)
        return 0;
    // Counted in half characters so that the 3.5-character gap stays exact.
    const int64_t halfCharacters = 2 * static_cast<int64_t>(bytes) + 7;
    // With 11 bits per character, 8 bytes at 9600 baud make 23 half characters: 253000000 / 19200,
    // rounded up to 13178.
    const int64_t numerator = halfCharacters * line.bitsPerCharacter * 1000000;
    const int64_t denominator = 2 * static_cast<int64_t>(line.baud);
    return (numerator + denominator - 1) / denominator;
}

int64_t wireTimeUs(const LineEmulation& line, int bytes)
{
    if (line.baud <= 0 || bytes < 0)
        return 0;
    const int64_t numerator = static_cast<int64_t>(bytes) * line.bitsPerCharacter * 1000000;
    return (numerator + line.baud - 1) / line.baud;
}

int64_t gapUs(const LineEmulation& line)
{
    if (line.baud <= 0)
        return 0;
    constexpr int fastLineBaud = 19200;
    constexpr int64_t fastLineGapUs = 1750;
    // At 38400 baud and 11 bits, 3.5 characters would last only 1003 us, so the fixed gap replaces
    // them.
    if (line.compliantGaps && line.baud > fastLineBaud)
        return fastLineGapUs;
    const int64_t numerator = 7 * static_cast<int64_t>(line.bitsPerCharacter) * 1000000;
    const int64_t denominator = 2 * static_cast<int64_t>(line.baud);
    return (numerator + denominator - 1) / denominator;
}

int64_t answerDelayUs(const LineEmulation& line, int requestBytes, int answerBytes)
{
    if (line.baud <= 0)
        return line.processingUs;
    // Counts one gap, after the request; the other branch counts one after the answer too.
    if (line.compliantGaps)
        return wireTimeUs(line, requestBytes) + gapUs(line) + line.processingUs +
               wireTimeUs(line, answerBytes);
    return frameTimeUs(line, requestBytes) + line.processingUs + frameTimeUs(line, answerBytes);
}

} // namespace sim
