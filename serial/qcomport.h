#pragma once

#include "serial/serialparams.h"

#include <QHash>
#include <QSerialPort>
#include <QString>
#include <QVariant>

class QSettings;

// The line parameters of a serial parameter set after validation, ready to be given to a port.
// A default-constructed value is the default set: 115200 baud, 8 data bits, no parity, one stop
// bit, no flow control.
struct ComPortParameters
{
    quint32 baudRate = SerialParams::DefaultBaud;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

bool operator==(const ComPortParameters& a, const ComPortParameters& b);
inline bool operator!=(const ComPortParameters& a, const ComPortParameters& b)
{
    return !(a == b);
}

// Turns a serial parameter set into an open QSerialPort. Values outside the ranges of
// QSerialPort's enumerations are replaced by the defaults; when the set comes from the settings
// store, the replacements are written back so the store heals itself.
class QComPort
{
public:
    QComPort() = delete;

    // Overwrites baud rate, parity, data bits, flow control and stop bits under `prefix` with
    // their defaults; the address is left alone.
    static void defaultComSettings(QSettings& settings, const QString& prefix);

    // `portName` is a name of the utility's port list (see SerialPortList): a short name as the
    // system enumerates it (ttyUSB0, not /dev/ttyUSB0) or a device path listed as such. If the list
    // does not have exactly that name, they return false and neither the store nor `port` is
    // touched. Otherwise `port` is configured and opened for reading and writing; on a false
    // result its error state tells why.
    static bool setupComPortFromSettings(const QString& portName, QSettings& settings,
                                         const QString& prefix, QSerialPort& port);
    // The set is only read; each missing key falls back on its own default.
    static bool setupComPortFromHash(const QString& portName,
                                     const QHash<QString, QVariant>& params, const QString& prefix,
                                     QSerialPort& port);

    // The steps of the two set-ups that need no port lookup.
    //
    // Reads the parameters stored under `prefix`. A store without a baud rate (or with an empty
    // one) is taken as never configured and first receives the whole default set; every invalid
    // value read afterwards is written back as its replacement.
    static ComPortParameters parametersFromSettings(QSettings& settings, const QString& prefix);
    static ComPortParameters parametersFromHash(const QHash<QString, QVariant>& params,
                                                const QString& prefix);
    // The baud rate goes to each direction separately.
    static void applyParameters(const ComPortParameters& parameters, QSerialPort& port);
};
