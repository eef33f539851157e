#pragma once

// Notices a serial device going away and coming back, so a window or a tool can close the
// port at once and take it up again without the user. It listens instead of looking: the
// device manager announces adapters (a udev monitor), and the folder that holds the port's
// name or link is watched for entries made and removed (inotify), so a connected, idle
// program is never woken by it. A USB adapter that returns under a new name (ttyUSB0 becomes
// ttyUSB1) is recognised by its serial number. A pseudo-terminal named by its own path
// (/dev/pts/N) is never taken up again: its number goes to whoever opens the next one. Through
// a link, a pseudo-terminal is taken up again only when the link was made again since the port
// was opened (see PortIdentity): a link left behind may lead to another program's terminal.
//
// A network gateway (tcp://HOST:PORT) has no device to hear about. Its client notices a
// closed connection itself; the watcher, told so by expectReturn(), then tries to connect
// every GatewayRetryMs, only while the gateway is away, and reports it returned once it
// accepts. While the gateway counts as present the watcher opens nothing: a gateway may take
// only a connection or two.

#include "link/portidentity.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QFileSystemWatcher;
class QTcpSocket;
class UdevMonitor;

class PortWatcher : public QObject
{
    Q_OBJECT

public:
    // A device expected back that is already there (its port failed, or it was not ready to
    // open) is looked at again after this long, until it is taken up.
    static constexpr int RetryMs = 500;
    // How often an absent gateway is tried.
    static constexpr int GatewayRetryMs = 750;

    explicit PortWatcher(QObject* parent = nullptr);
    ~PortWatcher() override;

    // Watches the device at `location` (its path in /dev, or a link to it); `portName` is how
    // the user named it and is what returned() hands back while the path stays the same.
    // `opened`: what the location led to when the port was opened (or tried), the device to
    // follow; without it, what it leads to now. A device that differs from it by now is seen at
    // a look soon after.
    void watch(const QString& portName, const QString& location);
    void watch(const QString& portName, const QString& location, const PortIdentity& opened);
    void stop();
    bool isWatching() const { return m_watching; }

    // The device is to be taken as gone (its port failed): the next look that finds it there
    // reports it returned.
    void expectReturn();

    // Whether the device was there at the last look.
    bool isPresent() const { return m_present; }
    // Whether the location still leads to the device that was opened (one look at it now);
    // always true for a gateway, whose client notices a lost connection itself.
    bool holdsOpenedDevice() const;

    // Whether a timer is running: only for a device expected back that is already there, an
    // absent gateway, or where neither the device manager nor the folders can be heard.
    bool isPolling() const { return m_timer.isActive(); }

    // The folders watched for the port's name (empty for a gateway or while not watching).
    QStringList watchedFolders() const;

signals:
    void disappeared();
    // The device is back, under `portName` (a new name when a USB adapter was renamed).
    void returned(const QString& portName);

private:
    void look();
    void lookAtGateway();
    void followFolders();
    void deviceAnnounced(const QString& action, const QString& devicePath,
                         const QString& serialNumber);
    bool hearsEvents() const;

    QTimer m_timer;
    QString m_portName;
    QString m_location;
    QString m_serialNumber;
    PortIdentity m_opened;
    bool m_watching = false;
    bool m_present = false;
    bool m_network = false;
    QFileSystemWatcher* m_folders = nullptr;
    UdevMonitor* m_devices = nullptr;
    QTcpSocket* m_probe = nullptr; // a connection attempt to an absent gateway
};
