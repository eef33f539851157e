#pragma once

// Hears serial devices come and go as the system's device manager announces them (a udev
// monitor on the "tty" subsystem), so nothing needs to look at the ports while nothing
// changes. The announcement comes once the device manager has finished with the device: its
// node has its permissions and its /dev/serial links are made.
//
// Where no device manager can be heard (a container without netlink, a system without
// udev), isListening() is false and the owner has to look by itself.

#include <QObject>
#include <QString>

struct udev;
struct udev_monitor;
class QSocketNotifier;

class UdevMonitor : public QObject
{
    Q_OBJECT

public:
    explicit UdevMonitor(QObject* parent = nullptr);
    ~UdevMonitor() override;

    bool isListening() const { return m_notifier != nullptr; }

    // The adapter's serial number as the device manager knows it (empty for a device without
    // one, a pseudo-terminal, or a path that is no character device). One look at one device,
    // never an enumeration of them all.
    static QString serialNumberOf(const QString& devicePath);

signals:
    // `action` is the device manager's word ("add", "remove", "change", ...); `devicePath` the
    // node in /dev; `serialNumber` the adapter's, when it has one.
    void deviceChanged(const QString& action, const QString& devicePath,
                       const QString& serialNumber);

private:
    void receive();

    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};
