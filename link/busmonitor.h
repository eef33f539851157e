#pragma once

// Listens to a serial bus without a word: the port is opened for reading only, and nothing is
// ever written to it (no request, no buffer reset, no identification), so another master and
// its readers go on undisturbed. What is heard is cut into frames and read by BusTraffic; the
// window and the command-line tool show the frames its sink receives.

#include "link/busframecutter.h"
#include "link/bustraffic.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class BusMonitor : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString port;
        int baud = 115200;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    explicit BusMonitor(BusTraffic::Sink* sink, QObject* parent = nullptr);
    ~BusMonitor() override;

    // Opens the port for reading; false with the reason when it cannot be opened.
    bool start(const Settings& settings, QString* error);
    // Cuts what waits, releases the port; the request still open never got its reply.
    void stop();
    bool isRunning() const;
    QString portName() const;

    const BusCounts& counts() const { return m_traffic.counts(); }
    void clearCounts() { m_traffic.clearCounts(); }
    // The wall-clock time, in milliseconds since the epoch, of a moment on the frames' clock.
    qint64 epochMsecs(qint64 us) const { return (m_startEpochUs + us) / 1000; }

signals:
    // The port failed while listening (an adapter pulled out): listening has stopped.
    void portLost(const QString& reason);

private:
    // Why the port failed, in the user's language where the error is a usual one.
    static QString reasonOf(const QSerialPort& port);
    // True when bytes were read.
    bool readAvailable();
    void lineQuiet();
    void cutOff(const QVector<CutPiece>& pieces);
    qint64 nowUs() const;

    QSerialPort* m_port = nullptr;
    BusFrameCutter m_cutter;
    BusTraffic m_traffic;
    QElapsedTimer m_clock;
    qint64 m_startEpochUs = 0;
    QTimer m_quiet;
    bool m_longQuiet = false; // the next time-out cuts even the start of a frame
};
