#pragma once

#include "serial/uartframe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QVariant>

#include <cstdint>

class QCommandLineParser;

// A message link over a plain serial line. Each message travels as one frame (serial/uartframe.h);
// received frames are queued in arrival order.
//
// The class also hosts the serial command-line functions, which need no instance: they let the
// user give the serial parameters on the command line instead of in the serial dialog, and store
// them in the settings store, where the connection and later runs find them.
class UARTCommunicator : public QObject
{
    Q_OBJECT
    // Kept here, not read back from the port; writing it to an open port changes the line at once.
    Q_PROPERTY(int baud READ baud WRITE setBaud)
    // The address that send() uses; 0 (the broadcast address) until set.
    Q_PROPERTY(uint8_t target READ target WRITE setTarget)
    // "<port name>:<target>" while open (ttyUSB0:5), empty while closed.
    Q_PROPERTY(QString portName READ portName)

public:
    // The largest payload the length byte can describe.
    static constexpr int MaxPayload = UARTFrame::MaxPayload;

    explicit UARTCommunicator(QObject* parent = nullptr);
    ~UARTCommunicator() override;

    int baud() const { return m_baud; }
    void setBaud(int baud);
    uint8_t target() const { return m_target; }
    void setTarget(uint8_t target) { m_target = target; }
    QString portName() const;

    Q_INVOKABLE bool isOpen() const;
    // Opens the port `port` of the utility's port list (see SerialPortList) with the parameters
    // of `cfg` under "RS485", or with those of the settings store when `cfg` is empty. Bytes not
    // yet consumed as frames are dropped; queued messages are kept.
    Q_INVOKABLE bool open(const QString& port, const QHash<QString, QVariant>& cfg);
    Q_INVOKABLE bool open(const QString& port);
    // Flushes and closes the port. Queued messages stay until drop() or get().
    Q_INVOKABLE void close();
    // Empties the message queue.
    Q_INVOKABLE void drop();
    // Discards what the port holds unread; frames already split off stay queued.
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool pending() const;
    Q_INVOKABLE int queue() const;
    // The oldest message, removed from the queue; address 255 with no payload when there is none.
    Q_INVOKABLE UARTMessage get();
    // Spins the event loop until the next readyRead() or, for a positive `ms`, for `ms` + 500 ms
    // at most; a negative `ms` waits without limit, 0 does not wait and just reports pending().
    // A message already queued does not end the wait early. For a positive `ms` the result tells
    // whether a message is queued or unread bytes wait in the port; otherwise it is true.
    Q_INVOKABLE bool waitMessageReady(int ms);
    Q_INVOKABLE bool waitMessageReady();

    // Declares the options "baud", "parity", "stop" and "address" (short names b, p, s, a).
    static void app_addParserOptions(QCommandLineParser& parser);
    // Whether any of the serial options was given; if so, the serial dialog is not needed.
    static bool app_parserOptionsSet(const QCommandLineParser& parser);
    // Checks the given serial options in the order address, parity, baud, stop and stores each
    // valid one under "RS485". Stops at the first invalid value with its message in `errorText`
    // (values stored before it stay); `errorText` is left alone on success.
    static bool app_processParserOptions(QCommandLineParser& parser, QString& errorText);

signals:
    // Once for every message appended to the queue.
    void readyRead();
    // Whenever the port is about to close, and once more after a fatal port error closed it.
    void disconnected();

public slots:
    // False if the port is closed, the payload is longer than MaxPayload (nothing is written
    // then), or the port does not take the whole frame.
    bool sendto(uint8_t addr, const QByteArray& msg);
    bool sendto(const UARTMessage& msg);
    bool send(const QByteArray& msg);
    // Handles at once whatever the port has received.
    void readAll();

private slots:
    void hnd_readyRead();
    void hnd_error(QSerialPort::SerialPortError error);

private:
    int m_baud = 115200;
    uint8_t m_target = 0;
    QSerialPort* m_port;
    UARTFrameSplitter m_received;
    QList<UARTMessage> m_queue;
    // Closing a port whose device has gone raises further errors from within close().
    bool m_closingOnError = false;
};
