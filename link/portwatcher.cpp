#include "link/portwatcher.h"

#include "link/networkport.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTcpSocket>

namespace {

// A dangling link (a virtual port whose other side is gone) counts as absent.
bool deviceExists(const QString& location)
{
    return QFileInfo::exists(location);
}

QString serialNumberAt(const QString& location)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (info.systemLocation() == location)
            return info.serialNumber();
    }
    return QString();
}

} // namespace

PortWatcher::PortWatcher(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(IntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, &PortWatcher::look);
}

void PortWatcher::watch(const QString& portName, const QString& location)
{
    m_portName = portName;
    m_location = location.isEmpty() ? portName : location;
    m_network = NetworkPort::isNetwork(portName);
    if (m_probe)
        m_probe->abort();
    if (m_network) {
        m_present = true;
        m_serialNumber.clear();
        m_timer.start();
        return;
    }
    m_present = deviceExists(m_location);
    m_serialNumber = m_present ? serialNumberAt(m_location) : QString();
    m_timer.start();
}

void PortWatcher::stop()
{
    m_timer.stop();
    if (m_probe)
        m_probe->abort();
}

QString PortWatcher::renamedPort() const
{
    if (m_serialNumber.isEmpty())
        return QString();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (info.serialNumber() == m_serialNumber)
            return info.portName();
    }
    return QString();
}

void PortWatcher::lookAtGateway()
{
    if (m_present)
        return;
    if (!m_probe) {
        m_probe = new QTcpSocket(this);
        QObject::connect(m_probe, &QTcpSocket::connected, this, [this] {
            m_probe->abort();
            if (m_present || !m_timer.isActive())
                return;
            m_present = true;
            emit returned(m_portName);
        });
    }
    // An attempt still under way is left to finish; the network decides how long it takes.
    if (m_probe->state() != QAbstractSocket::UnconnectedState)
        return;
    NetworkPort::Address address;
    if (NetworkPort::parse(m_portName, &address))
        m_probe->connectToHost(address.host, quint16(address.port));
}

void PortWatcher::look()
{
    if (m_network) {
        lookAtGateway();
        return;
    }
    // A pseudo-terminal's number is handed to the next program that opens one: the path
    // coming back is not the device coming back. A link to one (as a virtual reader publishes)
    // is removed and made again by its owner, so it does count.
    if (m_location.startsWith(QLatin1String("/dev/pts/")) && !m_present)
        return;
    if (deviceExists(m_location)) {
        if (!m_present) {
            m_present = true;
            emit returned(m_portName);
        }
        return;
    }
    if (m_present) {
        m_present = false;
        emit disappeared();
        return;
    }
    // Enumerating is dearer than a look at one path, so it is done only while the device is
    // away, and only for an adapter that has a serial number to recognise it by.
    const QString renamed = renamedPort();
    if (!renamed.isEmpty()) {
        m_present = true;
        m_portName = renamed;
        m_location = QSerialPortInfo(renamed).systemLocation();
        emit returned(renamed);
    }
}
