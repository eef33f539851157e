#pragma once

// The bytes that Qt's Modbus RTU client writes to and reads from its serial port. The client
// keeps them to itself, but reports each of them through its logging categories: qt.modbus.lowlevel
// ("Sent Serial ADU", the whole frame written; "Response buffer", everything read since the last
// request) and qt.modbus ("Received ADU", the frame it took out of that buffer; "Receive timeout").
// The capture turns those debug messages on, reads them as they are made and passes them on to
// the message handler that was there before only when the logging rules asked for them.
//
// The messages are no promise of Qt's: tst_wirecapture pins their exact wording on the Qt version
// the program is built with, and a capture that sees the port write or read without the matching
// message says so (unavailable()), so that a Qt that reports differently shows up at once in the
// wire view instead of as an empty log.
//
// Qt's Modbus TCP client reports the same under its own words: "Sent TCP ADU" (the ADU written),
// "Response buffer" (everything read and not yet taken), "Received PDU" (it took one ADU, as long
// as its header says, off the front of that buffer) and "Timeout of request with tId".
//
// The messages do not name their client, only its kind: every capture whose client is connected
// and of that kind takes them. The program has one client at a time.

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QModbusClient;

class WireCapture : public QObject
{
    Q_OBJECT

public:
    explicit WireCapture(QModbusClient* client, QObject* parent = nullptr);
    ~WireCapture() override;

    // What one log message says about the wire.
    struct Message
    {
        enum class Kind
        {
            Other,    // nothing the capture reads
            Written,  // the client wrote a frame (bytes: the frame)
            Buffered, // the client's response buffer now holds `bytes`
            Consumed, // the client took the frame `bytes` (TCP: one ADU) off that buffer's start
            TimedOut, // the client stopped waiting for a reply
        };
        Kind kind = Kind::Other;
        QByteArray bytes;
        bool tcp = false;     // a message of the Modbus TCP client
        int transaction = -1; // the transaction id a TCP client's time-out names
    };
    static Message parse(const char* category, QtMsgType type, const QString& text);

    // The Qt release whose messages the capture reads ("5.15").
    static QString checkedQtRelease();

    // Called by the message handler for every message of the client's categories.
    void take(const Message& message);

signals:
    // A frame the client wrote, once all its bytes have left the port.
    void written(const QByteArray& frame, qint64 msecs);
    void read(const QByteArray& bytes, qint64 msecs);
    void timedOut(qint64 msecs, int transaction); // transaction: -1 on a serial line
    // A TCP client took this ADU, header and all, off its buffer, right before it hands the
    // reply of a known transaction its PDU.
    void aduTaken(const QByteArray& adu);
    // The client opened its port: what it held before is gone.
    void reopened();
    // The port wrote or read bytes that no message reported: this Qt reports them differently.
    void unavailable(const QString& reason);

private:
    void watchPort();
    void writtenAhead(qint64 msecs);
    void portWrote(qint64 bytes);
    void portRead();
    void fail(const QString& reason);

    QPointer<QModbusClient> m_client;
    QPointer<QIODevice> m_port;
    bool m_tcp = false;
    QByteArray m_buffer;           // what the client's response buffer holds, as its messages say
    qint64 m_unwrittenBytes = 0;   // of the last frame (TCP: all frames) reported written, what
                                   // the port has not
    QList<QByteArray> m_unwritten; // frames reported written that the port has not yet written
    qint64 m_writtenOfFirst = 0;   // of the first of them, what the port has written
    qint64 m_aheadBytes = 0; // shown as sent before the port said it wrote them (writtenAhead())
    quint64 m_bufferReports = 0;
    quint64 m_bufferReportsSeen = 0;
    bool m_failed = false;
};
