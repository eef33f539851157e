/*
 * Watches udev's tty events from Qt's event loop and emits deviceChanged for those with both an
 * action and a device node. The constructor makes context, monitor and notifier in that order and
 * stops at the first failure, leaving the notifier null; the destructor releases whatever was
 * made. serialNumberOf() stands apart and looks up one path through a context of its own.
 */
#include "link/udevmonitor.h"

#include <QFile>
#include <QSocketNotifier>

#include <libudev.h>
#include <sys/stat.h>

namespace {

QString serialNumberProperty(struct udev_device* device)
{
    // What an adapter's USB descriptor says, as the serial port enumeration reports it too.
    const char* serial = udev_device_get_property_value(device, "ID_SERIAL_SHORT");
    return serial ? QString::fromLocal8Bit(serial) : QString();
}

} // namespace

UdevMonitor::UdevMonitor(QObject* parent) : QObject(parent)
{
    m_udev = udev_new();
    if (!m_udev)
        return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // The filter is set before receiving is enabled, so the socket starts out with tty events
    // only.
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0)
        return;
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &UdevMonitor::receive);
}

UdevMonitor::~UdevMonitor()
{
    // The notifier goes before the monitor, whose release closes the descriptor it watches.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevMonitor::receive()
{
    // Everything that is waiting, so one wake-up serves a burst of announcements.
    while (struct udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node)
            emit deviceChanged(QString::fromLatin1(action), QString::fromLocal8Bit(node),
                               serialNumberProperty(device));
        // The device owns the strings read from it, so this comes after they are copied into
        // QStrings.
        udev_device_unref(device);
    }
}

QString UdevMonitor::serialNumberOf(const QString& devicePath)
{
    struct stat status;
    // stat() follows links, so a /dev/serial link gives the device number of the node behind it.
    if (::stat(QFile::encodeName(devicePath).constData(), &status) != 0 || !S_ISCHR(status.st_mode))
        return QString();
    struct udev* context = udev_new();
    if (!context)
        return QString();
    QString serial;
    if (struct udev_device* device = udev_device_new_from_devnum(context, 'c', status.st_rdev)) {
        serial = serialNumberProperty(device);
        udev_device_unref(device);
    }
    udev_unref(context);
    return serial;
}
