#pragma once

// Finds the line settings a reader answers at: at one address, it tries the baud rates and
// parities one after the other on a plain serial port, most common first, each with a wait
// taken from the line (wire time plus turnaround) instead of the 2 s a request may take.
// It runs in the event loop, so Abort takes effect at once.

#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

class ReaderFinder : public QObject
{
    Q_OBJECT

public:
    struct LineSettings
    {
        int baud = 115200;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;

        bool operator==(const LineSettings& o) const
        {
            return baud == o.baud && parity == o.parity && stopBits == o.stopBits;
        }
    };

    explicit ReaderFinder(QObject* parent = nullptr);

    // The settings tried, in order: 115200, 9600, 19200, 57600 and 38400 first, then the other
    // standard rates from the fastest down; each with no, even and odd parity.
    static QList<LineSettings> sweep();
    // The wait for one try at `baud`.
    static int waitMs(int baud);

    // Opens the port and starts; false (with the reason) when the port does not open.
    bool start(const QString& portName, int address, QString* error = nullptr);
    void abort();
    bool isRunning() const { return m_port.isOpen(); }

    // "9600 8E1"
    static QString describe(const LineSettings& settings);

signals:
    void trying(const ReaderFinder::LineSettings& settings, int index, int total);
    // A reader answered: the sweep stops here, the port is closed.
    void found(const ReaderFinder::LineSettings& settings);
    // Every setting tried and none answered, or aborted; the port is closed.
    void exhausted(bool aborted);

private:
    void tryNext();
    void finishTry();

    QSerialPort m_port;
    QTimer m_wait;
    QList<LineSettings> m_sweep;
    int m_index = -1;
    int m_address = 0;
    QByteArray m_received;
};

Q_DECLARE_METATYPE(ReaderFinder::LineSettings)
