#pragma once

// A look at the raw line when a reader does not answer: one short request sent on a plain
// serial port (the Modbus client hides every byte that does not make a valid reply) and the
// bytes that come back, sorted into what they say about the cause.

#include <QByteArray>
#include <QString>

class QSerialPort;

namespace LineProbe {

enum class Finding
{
    Nothing,     // not one byte came back
    Garbage,     // bytes, but no valid frame from the address
    Echo,        // the request itself came back: the adapter hears its own transmitter
    Exception,   // a valid exception reply: a device is there, but refuses the request
    Answer,      // a valid reply from the address
    PortRefused, // the port could not be opened
};

struct Result
{
    Finding finding = Finding::Nothing;
    int exceptionCode = 0;
    bool replied = false; // a valid reply or exception from the address came (echo or not)
    QByteArray received;  // every byte that arrived, in order
    QString portError;    // with PortRefused
};

// The probe's request: a read of input register 0 (the reader's reply size) at `address`,
// as a complete RTU frame. Harmless to a reader and answered by it at once.
QByteArray request(int address);

// What `received` says, after `sent` went out to `address`.
Result classify(const QByteArray& sent, int address, const QByteArray& received);

// Sends the request on `port` (open, with its line settings) and collects what arrives for
// up to `waitMs`; it stops early once a whole reply or exception is in. The event loop runs
// meanwhile.
Result probe(QSerialPort& port, int address, int waitMs);

// The same on the named port, opened here with these line settings (8 data bits) and closed
// again; PortRefused, with the port's reason, when it does not open.
Result probePort(const QString& portName, int baud, int parity, int stopBits, int address,
                 int waitMs);

} // namespace LineProbe
