#pragma once

// Notices a serial device going away and coming back, so a window or a tool can close the
// port at once and take it up again without the user. A timer looks about once a second:
// cheap enough to leave running, quick enough that a re-plugged adapter is back in use within
// two seconds. A USB adapter that returns under a new name (ttyUSB0 becomes ttyUSB1) is
// recognised by its serial number. A pseudo-terminal named by its own path (/dev/pts/N) is
// never taken up again: its number goes to whoever opens the next one.
//
// A network gateway (tcp://HOST:PORT) has no device to look at. Its client notices a closed
// connection itself; the watcher, told so by expectReturn(), then tries to connect at each look
// and reports the gateway returned once it accepts. While the gateway counts as present the
// watcher opens nothing: a gateway may take only a connection or two.

#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

class PortWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int IntervalMs = 750;

    explicit PortWatcher(QObject* parent = nullptr);

    // Watches the device at `location` (its path in /dev, or a link to it); `portName` is how
    // the user named it and is what returned() hands back while the path stays the same.
    void watch(const QString& portName, const QString& location);
    void stop();
    bool isWatching() const { return m_timer.isActive(); }

    // The device is to be taken as gone (its port failed): the next look that finds it there
    // reports it returned.
    void expectReturn() { m_present = false; }

    // Whether the device was there at the last look.
    bool isPresent() const { return m_present; }

signals:
    void disappeared();
    // The device is back, under `portName` (a new name when a USB adapter was renamed).
    void returned(const QString& portName);

private:
    void look();
    void lookAtGateway();
    QString renamedPort() const;

    QTimer m_timer;
    QString m_portName;
    QString m_location;
    QString m_serialNumber;
    bool m_present = false;
    bool m_network = false;
    QTcpSocket* m_probe = nullptr; // a connection attempt to an absent gateway
};
