#pragma once

#include "serial/baudrates.h"

#include <QLatin1String>
#include <QString>
#include <QVariant>

// The vocabulary of the serial line settings. The same keys name the entries of an in-memory set
// (QHash<QString, QVariant>) and the entries of the per-user settings store, where the prefix is
// the group. Values use the numbering of QSerialPort's enumerations, so they can be handed to a
// port unchanged; readers convert with toInt()/toUInt() because the store may give them back as
// text.
namespace SerialParams {

// The prefix used throughout the program; it is also the settings group.
constexpr char Prefix[] = "RS485";

constexpr char Address[] = "/Address";
constexpr char Baud[] = "/Baud";
constexpr char Parity[] = "/Parity"; // QSerialPort::Parity: 0 none, 2 even, 3 odd, 4 space, 5 mark
constexpr char StopBits[] = "/StopBits"; // QSerialPort::StopBits: 1, 2, 3 = one and a half
constexpr char FlowCtrl[] = "/FlowCtrl"; // QSerialPort::FlowControl: 0 none, 1 RTS/CTS, 2 XON/XOFF
constexpr char Bits[] = "/Bits";         // data bits 5..8

// Values assumed when a key is missing.
constexpr int DefaultAddress = 0; // in Modbus addressing this means: scan the bus
constexpr unsigned DefaultBaud = 115200;
constexpr int DefaultParity = 0;
constexpr int DefaultStopBits = 1;
constexpr int DefaultFlowCtrl = 0;
constexpr int DefaultBits = 8;
// The reader's factory address, assumed by the connection when no usable address is stored.
constexpr int DefaultReaderAddress = 95;

// A stored baud rate: an accepted rate (baudrates.h), or the default for anything else
// (missing, zero, a rate no port keeps, or not a number), so that one bad value cannot stop
// every start.
inline unsigned baudRate(const QVariant& stored)
{
    bool ok = false;
    const qlonglong rate = stored.toString().trimmed().toLongLong(&ok);
    return ok && BaudRates::accepted(rate) ? unsigned(rate) : DefaultBaud;
}

// `prefix` followed by one of the suffixes above.
inline QString key(const QString& prefix, const char* suffix)
{
    return prefix + QLatin1String(suffix);
}

// A suffix under the program's own prefix, e.g. "RS485/Baud".
inline QString key(const char* suffix)
{
    return key(QLatin1String(Prefix), suffix);
}

// Outside the serial group, which holds the line settings only: whether a bus scan waits for
// each address only as long as the line needs (true) or the full 600 ms.
constexpr char QuickScanKey[] = "Scan/Quick";
// The network gateway (tcp://HOST:PORT) last connected to, offered beside the serial ports.
constexpr char NetworkPortKey[] = "Network/LastPort";
// A scan's wait per address through each gateway, under the gateway's name, percent-encoded.
constexpr char GatewayWaitGroup[] = "Network/GatewayWait";

} // namespace SerialParams
