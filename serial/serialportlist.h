#pragma once

#include <QString>
#include <QStringList>

class QSerialPort;

// The serial ports the utility offers and accepts. The system's enumeration lists hardware ports
// by their short names (ttyUSB0) but never pseudo-terminals or some virtual adapters, so device
// paths the user named on the command line and those in the environment variable
// ZODUVAZIRU_EXTRA_PORTS (paths separated by ':', e.g. "/dev/pts/3:/dev/ttyV0") are listed too,
// each exactly as given. A name that is not in the list is not a port.
namespace SerialPortList {

constexpr const char* ExtraPortsVariable = "ZODUVAZIRU_EXTRA_PORTS";

// Enumerated names first, then named paths, then the environment's; no name twice.
QStringList names();
bool contains(const QString& name);

// Lists `path` for the rest of the run (a port given with --port).
void addNamedPort(const QString& path);
void clearNamedPorts();

// The device file behind a listed name; empty for a name that is not listed.
QString systemLocation(const QString& name);

// Points `port` at the listed port `name`; false, with `port` untouched, if it is not listed.
bool select(const QString& name, QSerialPort& port);

} // namespace SerialPortList
