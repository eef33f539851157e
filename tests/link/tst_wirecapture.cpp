// The capture of the bytes Qt's Modbus RTU and TCP clients write and read. The clients report
// them only in their debug messages, which Qt does not promise to keep: these tests pin the
// messages' exact wording on the Qt the program is built with, so that a Qt that words them
// differently fails here, and check that such a Qt shows in the capture instead of as an empty
// wire view.

#include "../support/ptymaster.h"

#include "link/rtuframe.h"
#include "link/wirecapture.h"

#include <QLoggingCategory>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QByteArray withCrc(const QByteArray& bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

const QByteArray request = withCrc(QByteArray::fromHex("5F0300000001"));
const QByteArray reply = withCrc(QByteArray::fromHex("5F03020007"));

// Every message of the client's categories, as "category: text".
QStringList recorded;
QtMessageHandler chained = nullptr;
bool swallowClientMessages = false;

void recorder(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QLatin1String category(context.category ? context.category : "");
    if (category == QLatin1String("qt.modbus") || category == QLatin1String("qt.modbus.lowlevel")) {
        recorded << category + QStringLiteral(": ") + text;
        if (swallowClientMessages)
            return;
    }
    if (chained)
        chained(type, context, text);
}

// Turns the client's debug messages on whatever the rules say (QT_LOGGING_RULES outranks
// rules set by the program).
QLoggingCategory::CategoryFilter previousFilter = nullptr;
void clientDebugOn(QLoggingCategory* category)
{
    if (previousFilter)
        previousFilter(category);
    const QLatin1String name(category->categoryName());
    if (name == QLatin1String("qt.modbus") || name == QLatin1String("qt.modbus.lowlevel"))
        category->setEnabled(QtDebugMsg, true);
}

// A client on a fresh pseudo-terminal; the test plays the reader on its master side.
struct Line
{
    PtyMaster pty;
    std::unique_ptr<QModbusRtuSerialMaster> client = std::make_unique<QModbusRtuSerialMaster>();

    bool open()
    {
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, pty.slavePath());
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 115200);
        client->setTimeout(150);
        client->setNumberOfRetries(0);
        return pty.isValid() && client->connectDevice();
    }

    // What the client wrote, read while its event loop runs (it writes from a timer).
    QByteArray readSent(int count)
    {
        QByteArray bytes;
        (void)QTest::qWaitFor(
            [&] {
                bytes += pty.read(count - bytes.size(), 0);
                return bytes.size() >= count;
            },
            2000);
        return bytes;
    }

    // One read of holding register 0 at 95, answered in two pieces with a pause between them
    // (so the client reads twice), and one that is not answered.
    bool converse(QByteArray* sent)
    {
        std::unique_ptr<QModbusReply> answered(
            client->sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1), 95));
        *sent = readSent(request.size());
        pty.write(reply.left(3));
        QTest::qWait(30);
        pty.write(reply.mid(3));
        if (!QTest::qWaitFor([&] { return answered->isFinished(); }, 2000))
            return false;
        std::unique_ptr<QModbusReply> unanswered(
            client->sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1), 95));
        *sent += readSent(request.size());
        return QTest::qWaitFor([&] { return unanswered->isFinished(); }, 2000) &&
               unanswered->error() == QModbusDevice::TimeoutError;
    }
};

// Reader 95 behind a gateway: the test plays the gateway on a local server.
const QByteArray tcpRequest0 = QByteArray::fromHex("0000000000065f0300000001");
const QByteArray tcpRequest1 = QByteArray::fromHex("0001000000065f0300000001");
const QByteArray tcpReply = QByteArray::fromHex("0000000000055f03020007");
// A reply with a transaction id nobody used.
const QByteArray tcpStray = QByteArray::fromHex("00ff000000055f03020008");

struct Gateway
{
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    std::unique_ptr<QModbusTcpClient> client = std::make_unique<QModbusTcpClient>();

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
        client->setConnectionParameter(QModbusDevice::NetworkPortParameter, server.serverPort());
        client->setTimeout(150);
        client->setNumberOfRetries(0);
        return client->connectDevice() &&
               QTest::qWaitFor(
                   [&] {
                       if (!peer && server.hasPendingConnections())
                           peer = server.nextPendingConnection();
                       return peer && client->state() == QModbusDevice::ConnectedState;
                   },
                   2000);
    }

    QByteArray readSent(int count)
    {
        QByteArray bytes;
        (void)QTest::qWaitFor(
            [&] {
                bytes += peer->readAll();
                return bytes.size() >= count;
            },
            2000);
        return bytes;
    }

    void write(const QByteArray& bytes)
    {
        peer->write(bytes);
        peer->flush();
        QTest::qWait(30); // read apart from what follows
    }

    // A read answered in two pieces, the second bringing the start of a stray ADU along; a
    // second read, during which the rest of the stray ADU comes, and which is not answered.
    bool converse(QByteArray* sent)
    {
        std::unique_ptr<QModbusReply> answered(
            client->sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1), 95));
        *sent = readSent(tcpRequest0.size());
        write(tcpReply.left(4));
        write(tcpReply.mid(4) + tcpStray.left(3));
        if (!QTest::qWaitFor([&] { return answered->isFinished(); }, 2000))
            return false;
        std::unique_ptr<QModbusReply> unanswered(
            client->sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1), 95));
        *sent += readSent(tcpRequest1.size());
        write(tcpStray.mid(3));
        return QTest::qWaitFor([&] { return unanswered->isFinished(); }, 2000) &&
               unanswered->error() == QModbusDevice::TimeoutError;
    }
};

// The client's messages that contain one of `wanted`, made while `converse` runs with no
// capture about and the rules asking for them.
QStringList messagesDuring(const std::function<void()>& converse, const QStringList& wanted)
{
    previousFilter = QLoggingCategory::installFilter(clientDebugOn);
    chained = qInstallMessageHandler(recorder);
    recorded.clear();
    converse();
    qInstallMessageHandler(chained);
    QLoggingCategory::installFilter(previousFilter);
    QStringList read;
    for (const QString& message : qAsConst(recorded)) {
        if (std::any_of(wanted.begin(), wanted.end(),
                        [&](const QString& w) { return message.contains(w); }))
            read << message;
    }
    return read;
}

// What a capture reports.
struct Reports
{
    explicit Reports(WireCapture* capture)
        : written(capture, &WireCapture::written), read(capture, &WireCapture::read),
          timedOut(capture, &WireCapture::timedOut),
          unavailable(capture, &WireCapture::unavailable), reopened(capture, &WireCapture::reopened)
    {
    }

    // The frames written, joined.
    QByteArray sent() const
    {
        QByteArray bytes;
        for (const QList<QVariant>& frame : written)
            bytes += frame.at(0).toByteArray();
        return bytes;
    }

    QSignalSpy written;
    QSignalSpy read;
    QSignalSpy timedOut;
    QSignalSpy unavailable;
    QSignalSpy reopened;
};

// Whether the capture reads every one of `messages` ("category: text").
bool allRead(const QStringList& messages)
{
    for (const QString& message : messages) {
        const int colon = message.indexOf(QLatin1String(": "));
        const QByteArray category = message.left(colon).toLatin1();
        if (WireCapture::parse(category.constData(), QtDebugMsg, message.mid(colon + 2)).kind ==
            WireCapture::Message::Kind::Other) {
            qWarning("not read: %s", qPrintable(message));
            return false;
        }
    }
    return true;
}

} // namespace

class tst_WireCapture : public QObject
{
    Q_OBJECT

private slots:
    void messagesOfThisQt();
    void tcpMessagesOfThisQt();
    void messagesAreRead_data();
    void messagesAreRead();
    void captureGivesTheBytesThatCrossedThePort_data();
    void captureGivesTheBytesThatCrossedThePort();
    void framesAreSentOnceThePortWroteThem();
    void aReplyReadAtOnceComesAfterItsRequest();
    void missingMessagesMakeTheCaptureUnavailable_data();
    void missingMessagesMakeTheCaptureUnavailable();
};

void tst_WireCapture::messagesOfThisQt()
{
    // Before any capture exists: the client's own messages, with the rules asking for them.
    bool conversed = false;
    QByteArray sent;
    const QStringList read = messagesDuring(
        [&] {
            Line line;
            conversed = line.open() && line.converse(&sent);
        },
        {"Sent Serial ADU", "Response buffer", "Received ADU", "Receive timeout"});
    QVERIFY(conversed);
    QCOMPARE(sent, request + request);

    // The messages the capture reads, word for word. Should this fail after a Qt update, the
    // wire view's capture (link/wirecapture.cpp) must be taught the new wording first.
    const QString adu = QString::fromLatin1(request.toHex());
    const QString answer = QString::fromLatin1(reply.toHex());
    QCOMPARE(read,
             QStringList({
                 "qt.modbus.lowlevel: (RTU client) Sent Serial ADU: 0x" + adu,
                 "qt.modbus.lowlevel: (RTU client) Response buffer: \"" + answer.left(6) + "\"",
                 "qt.modbus.lowlevel: (RTU client) Response buffer: \"" + answer + "\"",
                 "qt.modbus: (RTU client) Received ADU: \"" + answer + "\"",
                 "qt.modbus.lowlevel: (RTU client) Sent Serial ADU: 0x" + adu,
                 "qt.modbus: (RTU client) Receive timeout: 0x0300000001",
             }));
    QVERIFY(allRead(read));
    QVERIFY2(QString::fromLatin1(qVersion()).startsWith(WireCapture::checkedQtRelease() + '.'),
             "the capture's messages were checked on another Qt release");
}

void tst_WireCapture::tcpMessagesOfThisQt()
{
    bool conversed = false;
    QByteArray sent;
    const QStringList read = messagesDuring(
        [&] {
            Gateway gateway;
            conversed = gateway.open() && gateway.converse(&sent);
        },
        {"Sent TCP ADU", "Response buffer", "Received PDU", "Timeout of request"});
    QVERIFY(conversed);
    QCOMPARE(sent, tcpRequest0 + tcpRequest1);

    // As for the RTU client: should this fail after a Qt update, teach the capture first.
    const auto hex = [](const QByteArray& bytes) {
        return "\"" + QString::fromLatin1(bytes.toHex()) + "\"";
    };
    QCOMPARE(read, QStringList({
                       "qt.modbus.lowlevel: (TCP client) Sent TCP ADU: " + hex(tcpRequest0),
                       "qt.modbus.lowlevel: (TCP client) Response buffer: " + hex(tcpReply.left(4)),
                       "qt.modbus.lowlevel: (TCP client) Response buffer: " +
                           hex(tcpReply + tcpStray.left(3)),
                       "qt.modbus: (TCP client) Received PDU: 3 \"020007\"",
                       "qt.modbus.lowlevel: (TCP client) Sent TCP ADU: " + hex(tcpRequest1),
                       "qt.modbus.lowlevel: (TCP client) Response buffer: " + hex(tcpStray),
                       "qt.modbus: (TCP client) Received PDU: 3 \"020008\"",
                       "qt.modbus: (TCP client) Timeout of request with tId: 1",
                   }));
    QVERIFY(allRead(read));
}

void tst_WireCapture::messagesAreRead_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("transaction");

    using Kind = WireCapture::Message::Kind;
    const QByteArray low = "qt.modbus.lowlevel";
    QTest::newRow("written") << low << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5f03a1"
                             << int(Kind::Written) << QByteArray::fromHex("5f03a1") << -1;
    QTest::newRow("buffered") << low << int(QtDebugMsg) << "(RTU client) Response buffer: \"5f\""
                              << int(Kind::Buffered) << QByteArray::fromHex("5f") << -1;
    QTest::newRow("buffer emptied")
        << low << int(QtDebugMsg) << "(RTU client) Response buffer: \"\"" << int(Kind::Buffered)
        << QByteArray() << -1;
    QTest::newRow("consumed") << QByteArray("qt.modbus") << int(QtDebugMsg)
                              << "(RTU client) Received ADU: \"5f03\"" << int(Kind::Consumed)
                              << QByteArray::fromHex("5f03") << -1;
    QTest::newRow("timed out") << QByteArray("qt.modbus") << int(QtDebugMsg)
                               << "(RTU client) Receive timeout: 0x03" << int(Kind::TimedOut)
                               << QByteArray() << -1;
    QTest::newRow("upper-case hex")
        << low << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5F03" << int(Kind::Other)
        << QByteArray() << -1;
    QTest::newRow("odd digits") << low << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5f0"
                                << int(Kind::Other) << QByteArray() << -1;
    QTest::newRow("unquoted buffer") << low << int(QtDebugMsg) << "(RTU client) Response buffer: 5f"
                                     << int(Kind::Other) << QByteArray() << -1;
    QTest::newRow("other category")
        << QByteArray("qt.modbus") << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5f"
        << int(Kind::Other) << QByteArray() << -1;
    QTest::newRow("a warning") << low << int(QtWarningMsg) << "(RTU client) Sent Serial ADU: 0x5f"
                               << int(Kind::Other) << QByteArray() << -1;
    QTest::newRow("the server's") << low << int(QtDebugMsg) << "(RTU server) Sent Serial ADU: 0x5f"
                                  << int(Kind::Other) << QByteArray() << -1;

    const QByteArray modbus = "qt.modbus";
    QTest::newRow("tcp written") << low << int(QtDebugMsg)
                                 << "(TCP client) Sent TCP ADU: \"0003000000065f0300000001\""
                                 << int(Kind::Written)
                                 << QByteArray::fromHex("0003000000065f0300000001") << -1;
    QTest::newRow("tcp buffered") << low << int(QtDebugMsg)
                                  << "(TCP client) Response buffer: \"00030000\""
                                  << int(Kind::Buffered) << QByteArray::fromHex("00030000") << -1;
    QTest::newRow("tcp consumed") << modbus << int(QtDebugMsg)
                                  << "(TCP client) Received PDU: 3 \"020007\""
                                  << int(Kind::Consumed) << QByteArray() << -1;
    QTest::newRow("tcp timed out")
        << modbus << int(QtDebugMsg) << "(TCP client) Timeout of request with tId: 1a"
        << int(Kind::TimedOut) << QByteArray() << 0x1a;
    QTest::newRow("tcp time-out without an id")
        << modbus << int(QtDebugMsg) << "(TCP client) Timeout of request with tId: x"
        << int(Kind::Other) << QByteArray() << -1;
    QTest::newRow("tcp written, unquoted")
        << low << int(QtDebugMsg) << "(TCP client) Sent TCP ADU: 0003" << int(Kind::Other)
        << QByteArray() << -1;
    QTest::newRow("tcp PDU sent") << modbus << int(QtDebugMsg)
                                  << "(TCP client) Sent TCP PDU: 0x0300000001 with tId: 3"
                                  << int(Kind::Other) << QByteArray() << -1;
    QTest::newRow("rtu words of the tcp client")
        << low << int(QtDebugMsg) << "(TCP client) Sent Serial ADU: 0x5f" << int(Kind::Other)
        << QByteArray() << -1;
}

void tst_WireCapture::messagesAreRead()
{
    QFETCH(QByteArray, category);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, transaction);
    const WireCapture::Message m = WireCapture::parse(category.constData(), QtMsgType(type), text);
    QCOMPARE(int(m.kind), kind);
    QCOMPARE(m.bytes, bytes);
    QCOMPARE(m.transaction, transaction);
}

void tst_WireCapture::captureGivesTheBytesThatCrossedThePort_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QList<QByteArray>>("pieces"); // as the port read them
    QTest::addColumn<int>("transaction");          // the one that timed out
    QTest::newRow("serial") << false << QList<QByteArray>{reply.left(3), reply.mid(3)} << -1;
    // Each piece once, though the client's buffer held the start of the stray ADU across the
    // second request.
    QTest::newRow("tcp") << true
                         << QList<QByteArray>{tcpReply.left(4), tcpReply.mid(4) + tcpStray.left(3),
                                              tcpStray.mid(3)}
                         << 1;
}

void tst_WireCapture::captureGivesTheBytesThatCrossedThePort()
{
    QFETCH(bool, tcp);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, transaction);
    Line line;
    Gateway gateway;
    WireCapture capture(tcp ? static_cast<QModbusClient*>(gateway.client.get())
                            : line.client.get());
    Reports reports(&capture);
    QVERIFY(tcp ? gateway.open() : line.open());
    QCOMPARE(reports.reopened.count(), 1);

    // The rules of the test environment turn the client's messages off; the capture reads them
    // all the same.
    QByteArray sent;
    QVERIFY(tcp ? gateway.converse(&sent) : line.converse(&sent));

    QCOMPARE(reports.written.count(), 2);
    QCOMPARE(reports.sent(), sent);
    QList<QByteArray> received;
    for (const QList<QVariant>& piece : qAsConst(reports.read))
        received << piece.at(0).toByteArray();
    QCOMPARE(received, pieces);
    QCOMPARE(reports.timedOut.count(), 1);
    QCOMPARE(reports.timedOut.at(0).at(1).toInt(), transaction);
    QCOMPARE(reports.unavailable.count(), 0);
    // Stamped when they happened: the reply's second piece came after the pause.
    QVERIFY(reports.read.at(1).at(1).toLongLong() - reports.read.at(0).at(1).toLongLong() >= 20);
}

void tst_WireCapture::framesAreSentOnceThePortWroteThem()
{
    // A frame the client reports as written but the port never writes (the client dropped it
    // with the port's buffers) is not shown as sent; the frames that did leave are.
    Line line;
    WireCapture capture(line.client.get());
    Reports reports(&capture);
    QVERIFY(line.open());
    WireCapture::Message dropped;
    dropped.kind = WireCapture::Message::Kind::Written;
    dropped.bytes = QByteArray::fromHex("5f0400000001");
    capture.take(dropped);
    QTest::qWait(20);
    QCOMPARE(reports.written.count(), 0);
    QByteArray sent;
    QVERIFY(line.converse(&sent));
    QCOMPARE(reports.sent(), sent);
    QCOMPARE(reports.unavailable.count(), 0);
}

void tst_WireCapture::aReplyReadAtOnceComesAfterItsRequest()
{
    // The port says it wrote a frame a turn of the event loop after it did, and a quick reader
    // answers in between: the reply still comes after the request it answers.
    Line line;
    WireCapture capture(line.client.get());
    Reports reports(&capture);
    QStringList order;
    connect(&capture, &WireCapture::written, [&] { order << "written"; });
    connect(&capture, &WireCapture::read, [&] { order << "read"; });
    QVERIFY(line.open());
    QStringList expected;
    for (int n = 0; n < 20; ++n) {
        std::unique_ptr<QModbusReply> answered(line.client->sendReadRequest(
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 1), 95));
        QCOMPARE(line.readSent(request.size()), request);
        line.pty.write(reply);
        QVERIFY(QTest::qWaitFor([&] { return answered->isFinished(); }, 2000));
        QCOMPARE(answered->error(), QModbusDevice::NoError);
        expected << "written"
                 << "read";
    }
    QTest::qWait(20); // what the port reports late
    QCOMPARE(order, expected);
    QCOMPARE(reports.sent(), request.repeated(20));
    QCOMPARE(reports.unavailable.count(), 0);
}

void tst_WireCapture::missingMessagesMakeTheCaptureUnavailable_data()
{
    QTest::addColumn<bool>("tcp");
    QTest::newRow("serial") << false;
    QTest::newRow("tcp") << true;
}

void tst_WireCapture::missingMessagesMakeTheCaptureUnavailable()
{
    QFETCH(bool, tcp);
    Line line;
    Gateway gateway;
    WireCapture capture(tcp ? static_cast<QModbusClient*>(gateway.client.get())
                            : line.client.get());
    Reports reports(&capture);
    QVERIFY(tcp ? gateway.open() : line.open());
    // A handler installed later that keeps the client's messages to itself stands for a Qt that
    // no longer reports the bytes the way the capture reads them.
    swallowClientMessages = true;
    chained = qInstallMessageHandler(recorder);
    QByteArray sent;
    const bool conversed = tcp ? gateway.converse(&sent) : line.converse(&sent);
    qInstallMessageHandler(chained);
    swallowClientMessages = false;
    QVERIFY(conversed);

    QCOMPARE(reports.written.count(), 0);
    QCOMPARE(reports.unavailable.count(), 1);
    const QString reason = reports.unavailable.at(0).at(0).toString();
    QVERIFY2(reason.contains(QLatin1String("did not report")), qPrintable(reason));
}

QTEST_MAIN(tst_WireCapture)
#include "tst_wirecapture.moc"
