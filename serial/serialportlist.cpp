/*
 * Merges the system's enumerated ports with device paths named at run time or in the environment,
 * and resolves a name from either source to a device. Lookups try the enumeration first and fall
 * back on the extra paths. Nothing is cached except the named paths, so each call sees the ports
 * present at that moment.
 */
#include "serial/serialportlist.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace {

QStringList& namedPorts()
{
    // Created on first use and returned by reference, so that adding and clearing act on the one
    // shared list.
    static QStringList ports;
    return ports;
}

QStringList environmentPorts()
{
    const QString value = qEnvironmentVariable(SerialPortList::ExtraPortsVariable);
    // Skipping empty parts means an unset variable gives no entries, and "/dev/pts/3::/dev/ttyV0"
    // gives two.
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

bool findEnumerated(const QString& name, QSerialPortInfo& found)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (info.portName() == name) {
            // `found` is assigned only on a match; callers must check the result before using it.
            found = info;
            return true;
        }
    }
    return false;
}

// Paths are taken as they stand: a relative or empty entry names no device.
bool isExtraPort(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) &&
           (namedPorts().contains(name) || environmentPorts().contains(name));
}

} // namespace

namespace SerialPortList {

QStringList names()
{
    QStringList result;
    // A path that leads to an enumerated port would offer the same device twice.
    QStringList enumeratedLocations;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        result.append(info.portName());
        enumeratedLocations.append(info.systemLocation());
    }
    const QStringList extras = namedPorts() + environmentPorts();
    for (const QString& path : extras) {
        // With ttyUSB0 enumerated at /dev/ttyUSB0, that path is skipped. Checking `result` also
        // drops a path that is both named and in the environment.
        if (path.startsWith(QLatin1Char('/')) && !result.contains(path) &&
            !enumeratedLocations.contains(path))
            result.append(path);
    }
    return result;
}

bool contains(const QString& name)
{
    QSerialPortInfo info;
    return findEnumerated(name, info) || isExtraPort(name);
}

void addNamedPort(const QString& path)
{
    // Any text is stored; entries without a leading '/' are passed over when the list is read.
    if (!namedPorts().contains(path))
        namedPorts().append(path);
}

void clearNamedPorts()
{
    namedPorts().clear();
}

QString systemLocation(const QString& name)
{
    QSerialPortInfo info;
    if (findEnumerated(name, info))
        return info.systemLocation();
    return isExtraPort(name) ? name : QString();
}

bool select(const QString& name, QSerialPort& port)
{
    QSerialPortInfo info;
    if (findEnumerated(name, info)) {
        // An enumerated port is set from its info object, an extra one by its full path, since it
        // has no such object.
        port.setPort(info);
        return true;
    }
    if (!isExtraPort(name))
        return false;
    port.setPortName(name);
    return true;
}

} // namespace SerialPortList
