#pragma once

// The silence a Modbus RTU client keeps between a reply and its next request. The serial line
// asks for 3.5 character times, and for 1.75 ms at rates above 19200 baud; a client that waits
// longer only loses time on every request.
//
// Qt's RTU client waits whole milliseconds, at least 2 ms above 19200 baud and 3.5 eleven-bit
// characters rounded up below; what it is given below that is raised to that. It also keeps the
// longest gap any earlier connection needed: without being told again, a client that once
// talked at 300 baud waits 129 ms before every request at 115200.

#include <QtGlobal>

class QModbusClient;

namespace InterFrameGap {

// The shortest gap allowed at `baud` for characters of `bitsPerCharacter` bits (start, data,
// parity and stop bits), in microseconds, rounded up.
qint64 shortestUs(int baud, int bitsPerCharacter);

// Gives an RTU client the shortest gap for the line settings it holds (its baud rate, data
// bits, parity and stop bits); a network client is left alone. Call it after those settings
// change and before connecting.
void apply(QModbusClient* client);

} // namespace InterFrameGap
