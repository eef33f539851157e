#pragma once

// How long bytes take on an RS-485 line, and the waits derived from it. A quick scan or a
// search of the line settings cannot afford the 600 ms or 2 s a reader may take in the worst
// case; what a reader that answers at all needs is the request's and the reply's wire time
// plus its turnaround.

#include <QtGlobal>

namespace LineTiming {

// Start bit, 8 data bits, parity and stop bits: 11 bits covers every setting.
constexpr int BitsPerCharacter = 11;
// A reader's turnaround (it answers a register read within a few milliseconds) plus the
// operating system's scheduling and a USB adapter's latency timer.
constexpr int TurnaroundMarginMs = 20;
// Nothing shorter: below this the scheduling noise of a desktop decides, not the line.
constexpr int MinimumWaitMs = 30;

// Wire time of `bytes` characters at `baud`, with the 3.5-character silence that ends an RTU
// frame, in microseconds.
inline qint64 frameTimeUs(int bytes, int baud)
{
    if (baud <= 0)
        return 0;
    return (qint64(bytes) * 2 + 7) * BitsPerCharacter * 1000000 / (2 * qint64(baud));
}

// The wait for one short request and its short reply (a register read: 8 bytes out, at most
// 9 back) at `baud`.
inline int shortExchangeWaitMs(int baud)
{
    const qint64 wireUs = frameTimeUs(8, baud) + frameTimeUs(9, baud);
    return int(qMax<qint64>(MinimumWaitMs, (wireUs + 999) / 1000 + TurnaroundMarginMs));
}

} // namespace LineTiming
