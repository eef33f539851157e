// The capture of the bytes Qt's Modbus RTU client writes and reads. The client reports them only
// in its debug messages, which Qt does not promise to keep: these tests pin the messages'
// exact wording on the Qt the program is built with, so that a Qt that words them differently
// fails here, and check that such a Qt shows in the capture instead of as an empty wire view.

#include "../support/ptymaster.h"

#include "link/rtuframe.h"
#include "link/wirecapture.h"

#include <QLoggingCategory>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QSignalSpy>
#include <QtTest>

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

} // namespace

class tst_WireCapture : public QObject
{
    Q_OBJECT

private slots:
    void messagesOfThisQt();
    void messagesAreRead_data();
    void messagesAreRead();
    void captureGivesTheBytesThatCrossedThePort();
    void missingMessagesMakeTheCaptureUnavailable();
};

void tst_WireCapture::messagesOfThisQt()
{
    // Before any capture exists: the client's own messages, with the rules asking for them.
    previousFilter = QLoggingCategory::installFilter(clientDebugOn);
    chained = qInstallMessageHandler(recorder);
    recorded.clear();
    {
        Line line;
        QVERIFY(line.open());
        QByteArray sent;
        QVERIFY(line.converse(&sent));
        QCOMPARE(sent, request + request);
    }
    qInstallMessageHandler(chained);
    QLoggingCategory::installFilter(previousFilter);

    // The messages the capture reads, word for word. Should this fail after a Qt update, the
    // wire view's capture (link/wirecapture.cpp) must be taught the new wording first.
    const QString adu = QString::fromLatin1(request.toHex());
    const QString answer = QString::fromLatin1(reply.toHex());
    QStringList read;
    for (const QString& message : qAsConst(recorded)) {
        if (message.contains(QLatin1String("Sent Serial ADU")) ||
            message.contains(QLatin1String("Response buffer")) ||
            message.contains(QLatin1String("Received ADU")) ||
            message.contains(QLatin1String("Receive timeout")))
            read << message;
    }
    QCOMPARE(read,
             QStringList({
                 "qt.modbus.lowlevel: (RTU client) Sent Serial ADU: 0x" + adu,
                 "qt.modbus.lowlevel: (RTU client) Response buffer: \"" + answer.left(6) + "\"",
                 "qt.modbus.lowlevel: (RTU client) Response buffer: \"" + answer + "\"",
                 "qt.modbus: (RTU client) Received ADU: \"" + answer + "\"",
                 "qt.modbus.lowlevel: (RTU client) Sent Serial ADU: 0x" + adu,
                 "qt.modbus: (RTU client) Receive timeout: 0x0300000001",
             }));
    for (const QString& message : qAsConst(read)) {
        const int colon = message.indexOf(QLatin1String(": "));
        const QByteArray category = message.left(colon).toLatin1();
        QVERIFY2(
            WireCapture::parse(category.constData(), QtDebugMsg, message.mid(colon + 2)).kind !=
                WireCapture::Message::Kind::Other,
            qPrintable(message));
    }
    QVERIFY2(QString::fromLatin1(qVersion()).startsWith(WireCapture::checkedQtRelease() + '.'),
             "the capture's messages were checked on another Qt release");
}

void tst_WireCapture::messagesAreRead_data()
{
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");

    using Kind = WireCapture::Message::Kind;
    const QByteArray low = "qt.modbus.lowlevel";
    QTest::newRow("written") << low << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5f03a1"
                             << int(Kind::Written) << QByteArray::fromHex("5f03a1");
    QTest::newRow("buffered") << low << int(QtDebugMsg) << "(RTU client) Response buffer: \"5f\""
                              << int(Kind::Buffered) << QByteArray::fromHex("5f");
    QTest::newRow("buffer emptied")
        << low << int(QtDebugMsg) << "(RTU client) Response buffer: \"\"" << int(Kind::Buffered)
        << QByteArray();
    QTest::newRow("consumed") << QByteArray("qt.modbus") << int(QtDebugMsg)
                              << "(RTU client) Received ADU: \"5f03\"" << int(Kind::Consumed)
                              << QByteArray::fromHex("5f03");
    QTest::newRow("timed out") << QByteArray("qt.modbus") << int(QtDebugMsg)
                               << "(RTU client) Receive timeout: 0x03" << int(Kind::TimedOut)
                               << QByteArray();
    QTest::newRow("upper-case hex")
        << low << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5F03" << int(Kind::Other)
        << QByteArray();
    QTest::newRow("odd digits") << low << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5f0"
                                << int(Kind::Other) << QByteArray();
    QTest::newRow("unquoted buffer") << low << int(QtDebugMsg) << "(RTU client) Response buffer: 5f"
                                     << int(Kind::Other) << QByteArray();
    QTest::newRow("other category")
        << QByteArray("qt.modbus") << int(QtDebugMsg) << "(RTU client) Sent Serial ADU: 0x5f"
        << int(Kind::Other) << QByteArray();
    QTest::newRow("a warning") << low << int(QtWarningMsg) << "(RTU client) Sent Serial ADU: 0x5f"
                               << int(Kind::Other) << QByteArray();
    QTest::newRow("the server's") << low << int(QtDebugMsg) << "(RTU server) Sent Serial ADU: 0x5f"
                                  << int(Kind::Other) << QByteArray();
}

void tst_WireCapture::messagesAreRead()
{
    QFETCH(QByteArray, category);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    const WireCapture::Message m = WireCapture::parse(category.constData(), QtMsgType(type), text);
    QCOMPARE(int(m.kind), kind);
    QCOMPARE(m.bytes, bytes);
}

void tst_WireCapture::captureGivesTheBytesThatCrossedThePort()
{
    Line line;
    WireCapture capture(line.client.get());
    QSignalSpy written(&capture, &WireCapture::written);
    QSignalSpy read(&capture, &WireCapture::read);
    QSignalSpy timedOut(&capture, &WireCapture::timedOut);
    QSignalSpy unavailable(&capture, &WireCapture::unavailable);
    QSignalSpy reopened(&capture, &WireCapture::reopened);
    QVERIFY(line.open());
    QCOMPARE(reopened.count(), 1);

    // The rules of the test environment turn the client's messages off; the capture reads them
    // all the same.
    QByteArray sent;
    QVERIFY(line.converse(&sent));

    QCOMPARE(written.count(), 2);
    QCOMPARE(written.at(0).at(0).toByteArray() + written.at(1).at(0).toByteArray(), sent);
    QByteArray received;
    for (const QList<QVariant>& piece : qAsConst(read))
        received += piece.at(0).toByteArray();
    QCOMPARE(received, reply);
    QCOMPARE(read.count(), 2); // as the port read them
    QCOMPARE(timedOut.count(), 1);
    QCOMPARE(unavailable.count(), 0);
    // Stamped when they happened: the reply's second piece came after the pause.
    QVERIFY(read.at(1).at(1).toLongLong() - read.at(0).at(1).toLongLong() >= 20);
}

void tst_WireCapture::missingMessagesMakeTheCaptureUnavailable()
{
    Line line;
    WireCapture capture(line.client.get());
    QSignalSpy written(&capture, &WireCapture::written);
    QSignalSpy unavailable(&capture, &WireCapture::unavailable);
    QVERIFY(line.open());
    // A handler installed later that keeps the client's messages to itself stands for a Qt that
    // no longer reports the bytes the way the capture reads them.
    swallowClientMessages = true;
    chained = qInstallMessageHandler(recorder);
    QByteArray sent;
    const bool conversed = line.converse(&sent);
    qInstallMessageHandler(chained);
    swallowClientMessages = false;
    QVERIFY(conversed);

    QCOMPARE(written.count(), 0);
    QCOMPARE(unavailable.count(), 1);
    QVERIFY2(unavailable.at(0).at(0).toString().contains(QLatin1String("did not report")),
             qPrintable(unavailable.at(0).at(0).toString()));
}

QTEST_MAIN(tst_WireCapture)
#include "tst_wirecapture.moc"
