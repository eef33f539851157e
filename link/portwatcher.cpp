#include "link/portwatcher.h"

#include "link/networkport.h"
#include "link/udevmonitor.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTcpSocket>

namespace {

// The folder that holds `path`, or the nearest one above it that exists: /dev/serial/by-id
// goes away with the last adapter, and its parent then tells when it is made again.
QString nearestFolder(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            return QString();
        folder = up;
    }
    return folder;
}

} // namespace

PortWatcher::PortWatcher(QObject* parent) : QObject(parent)
{
    QObject::connect(&m_timer, &QTimer::timeout, this, &PortWatcher::look);
}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::hearsEvents() const
{
    return (m_devices && m_devices->isListening()) ||
           (m_folders && !m_folders->directories().isEmpty());
}

QStringList PortWatcher::watchedFolders() const
{
    return m_folders ? m_folders->directories() : QStringList();
}

void PortWatcher::watch(const QString& portName, const QString& location)
{
    watch(portName, location, PortIdentity::of(location.isEmpty() ? portName : location));
}

bool PortWatcher::holdsOpenedDevice() const
{
    return m_network || m_opened.sameDevice(PortIdentity::of(m_location));
}

void PortWatcher::watch(const QString& portName, const QString& location,
                        const PortIdentity& opened)
{
    m_portName = portName;
    m_location = location.isEmpty() ? portName : location;
    m_network = NetworkPort::isNetwork(portName);
    m_watching = true;
    m_timer.stop();
    if (m_probe)
        m_probe->abort();
    if (m_network) {
        m_present = true;
        m_serialNumber.clear();
        if (m_folders)
            m_folders->removePaths(m_folders->directories());
        return;
    }
    if (!m_devices) {
        m_devices = new UdevMonitor(this);
        QObject::connect(m_devices, &UdevMonitor::deviceChanged, this,
                         &PortWatcher::deviceAnnounced);
    }
    if (!m_folders) {
        m_folders = new QFileSystemWatcher(this);
        QObject::connect(m_folders, &QFileSystemWatcher::directoryChanged, this,
                         &PortWatcher::look);
    }
    followFolders();
    m_opened = opened;
    m_present = opened.exists;
    m_serialNumber = m_present ? UdevMonitor::serialNumberOf(m_location) : QString();
    // Without anything to hear, the watcher has to look by itself; a device that went or came
    // while the port was being opened and taken up is not announced again.
    const PortIdentity now = PortIdentity::of(m_location);
    const bool changed = m_present ? !m_opened.sameDevice(now) : m_opened.mayTakeUp(now);
    if (!hearsEvents() || changed)
        m_timer.start(RetryMs);
}

void PortWatcher::stop()
{
    m_watching = false;
    m_timer.stop();
    if (m_probe)
        m_probe->abort();
    if (m_folders && !m_folders->directories().isEmpty())
        m_folders->removePaths(m_folders->directories());
}

void PortWatcher::expectReturn()
{
    m_present = false;
    // The device may be there already; whether it is, is seen at the next look, after the
    // caller has finished with the port.
    if (m_watching)
        m_timer.start(m_network ? GatewayRetryMs : RetryMs);
}

// The folders whose entries tell about the port: the one holding its name and, for a link,
// the one holding the device it leads to (a by-id link's ttyUSB0 in /dev). Followed again at
// each look, as links are made again with other targets and folders come and go.
void PortWatcher::followFolders()
{
    QStringList wanted;
    const auto want = [&wanted](const QString& path) {
        const QString folder = nearestFolder(path);
        if (!folder.isEmpty() && !wanted.contains(folder))
            wanted.append(folder);
    };
    want(m_location);
    const QFileInfo name(m_location);
    if (name.isSymLink())
        want(name.symLinkTarget());
    const QStringList watched = m_folders->directories();
    for (const QString& folder : watched) {
        if (!wanted.contains(folder))
            m_folders->removePath(folder);
    }
    for (const QString& folder : qAsConst(wanted)) {
        if (!watched.contains(folder))
            m_folders->addPath(folder);
    }
}

void PortWatcher::lookAtGateway()
{
    if (m_present) {
        m_timer.stop();
        return;
    }
    if (!m_probe) {
        m_probe = new QTcpSocket(this);
        QObject::connect(m_probe, &QTcpSocket::connected, this, [this] {
            m_probe->abort();
            if (m_present || !m_watching)
                return;
            m_present = true;
            m_timer.stop();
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
    if (!m_watching)
        return;
    if (m_network) {
        lookAtGateway();
        return;
    }
    followFolders();
    // Nothing more to look for until something changes, unless nothing can be heard.
    if (hearsEvents())
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start(RetryMs);
    // Another device in the place of the one opened (a link made again at once, a number
    // handed on) is the device gone, whether or not what is there now may be taken up.
    const PortIdentity now = PortIdentity::of(m_location);
    if (m_present && !m_opened.sameDevice(now)) {
        m_present = false;
        emit disappeared();
        if (!m_watching)
            return;
    }
    // A pseudo-terminal's number is handed to the next program that opens one: the path
    // coming back is not the device coming back. A link to one (as a virtual reader publishes)
    // is removed and made again by its owner, so a link made again does count.
    if (!m_present && m_opened.mayTakeUp(now)) {
        m_present = true;
        emit returned(m_portName);
    }
}

void PortWatcher::deviceAnnounced(const QString& action, const QString& devicePath,
                                  const QString& serialNumber)
{
    if (!m_watching || m_network)
        return;
    // An adapter back under another name: the device manager says which serial number the
    // new node has, so no port needs to be looked at.
    if (!m_present && action == QLatin1String("add") && !m_serialNumber.isEmpty() &&
        serialNumber == m_serialNumber && devicePath != m_location &&
        !PortIdentity::of(m_location).exists) {
        m_present = true;
        m_location = devicePath;
        m_portName = QFileInfo(devicePath).fileName();
        m_timer.stop();
        followFolders();
        emit returned(m_portName);
        return;
    }
    look();
}
