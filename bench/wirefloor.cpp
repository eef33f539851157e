#include "bench/wirefloor.h"

#include "sim/linetiming.h"

namespace bench {

namespace {

constexpr int addressBytes = 1;
constexpr int crcBytes = 2;
// Address, function, byte count and CRC around the data of a register read.
constexpr int readAnswerOverhead = addressBytes + 2 + crcBytes;
// A write is answered with the address, the function, the register and the quantity or
// value, and the CRC.
constexpr int writeAnswerBytes = addressBytes + 5 + crcBytes;
// Address, function with the error bit, exception code and CRC.
constexpr int exceptionAnswerBytes = addressBytes + 2 + crcBytes;

} // namespace

int requestFrameBytes(const sim::Received& request)
{
    return addressBytes + static_cast<int>(request.pdu.size()) + crcBytes;
}

int answerFrameBytes(const sim::Received& request)
{
    if (request.broadcast)
        return 0;
    switch (request.function) {
    case 3:
    case 4:
        return readAnswerOverhead + 2 * request.quantity;
    case 6:
    case 16:
        return writeAnswerBytes;
    default:
        return exceptionAnswerBytes;
    }
}

WireFloor wireFloor(const std::vector<sim::Received>& requests, const sim::LineEmulation& line)
{
    sim::LineEmulation shortGaps = line;
    shortGaps.compliantGaps = false;
    sim::LineEmulation compliant = line;
    compliant.compliantGaps = true;
    const auto frameUs = [](const sim::LineEmulation& l, int bytes) {
        return sim::wireTimeUs(l, bytes) + sim::gapUs(l);
    };
    WireFloor floor;
    for (const sim::Received& request : requests) {
        const int sent = requestFrameBytes(request);
        const int answered = answerFrameBytes(request);
        floor.frames += answered > 0 ? 2 : 1;
        floor.bytes += sent + answered;
        floor.us += frameUs(shortGaps, sent);
        floor.compliantUs += frameUs(compliant, sent);
        if (answered > 0) {
            floor.us += line.processingUs + frameUs(shortGaps, answered);
            floor.compliantUs += line.processingUs + frameUs(compliant, answered);
        }
    }
    return floor;
}

} // namespace bench
