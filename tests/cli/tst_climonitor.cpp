// zoduvaziru-cli monitor as a process, listening on the virtual reader's tap while a libmodbus
// master drives the bus and the line adds noise: one JSON object per frame, a summary on Ctrl+C,
// and an output that a replay through the cutter reads the same way.

#include "../sim/modbusmaster.h"
#include "../sim/rawline.h"
#include "link/busframecutter.h"
#include "link/bustraffic.h"
#include "link/rtuframe.h"
#include "sim/virtualbus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <thread>

namespace {

// Modbus RTU sends the CRC low byte first. For 07 04 00 00 00 01 the CRC is 0xAC31, so 31 AC is
// appended, the same ending the poll in the first test shows.
QByteArray withCrc(const QByteArray& bytes)
{
    const quint16 crc = modbusCrc16(bytes);
    return bytes + char(crc & 0xFF) + char(crc >> 8);
}

QList<QJsonObject> jsonLines(const QByteArray& out)
{
    // One object per non-blank line, in output order. The newline that ends the output leaves an
    // empty last piece, which is skipped. A line that is not JSON still adds an empty object, so
    // it shifts the counts and shows up in the comparisons.
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.trimmed().isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

// Collects what BusTraffic makes of replayed bytes, as two parallel lists that can be compared
// with the "kind" and "text" values of the JSON lines.
struct Replay : BusTraffic::Sink
{
    QStringList kinds;
    QStringList texts;
    void frame(const BusFrame& frame) override
    {
        kinds << BusTraffic::kindKey(frame.kind);
        texts << BusTraffic::text(frame);
    }
    // Silence has no line of its own in the JSON output, only a count in the summary, so there is
    // nothing to compare here.
    void unanswered(qint64) override {}
};

struct Monitor
{
    // Declared after the bus in the tests, so on any exit from a test the process is gone before
    // the bus is destroyed.
    QProcess process;

    // Returns true only once the tool has announced that it listens; frames sent earlier could be
    // missed. The text read here is consumed, so a later read of standard error returns only what
    // came after it.
    bool start(const QStringList& arguments)
    {
        process.start(CLI_PROGRAM, QStringList{"monitor"} + arguments);
        if (!process.waitForStarted())
            return false;
        // Listening once the tool says so.
        QByteArray err;
        // waitForReadyRead() watches the current read channel only, so it has to be standard error
        // during the wait. The message may come in pieces, hence the accumulation; the 5000 ms
        // apply to each wait, not to the whole loop.
        process.setReadChannel(QProcess::StandardError);
        while (!err.contains("Listening on") && process.waitForReadyRead(5000))
            err += process.readAllStandardError();
        process.setReadChannel(QProcess::StandardOutput);
        return err.contains("Listening on");
    }

    // A process ended by a signal gives -1, which no test expects. A SIGINT that the tool did not
    // handle would therefore fail the comparison with 0.
    int finish()
    {
        process.waitForFinished(10000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // A failed QVERIFY returns from the test at once, possibly with the tool still listening, so
    // it is ended here.
    ~Monitor()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class tst_CliMonitor : public QObject
{
    Q_OBJECT

private slots:
    void listensToAnotherMaster();
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row.
    void portErrors_data();
    void portErrors();
    void portLost_data();
    void portLost();
};

void tst_CliMonitor::listensToAnotherMaster()
{
    sim::VirtualBus bus;
    // The only reader on the bus, so a request to address 9 stays unanswered.
    bus.addReader(7);
    bus.setTap(true);
    std::string error;
    QVERIFY2(bus.start(&error), error.c_str());

    Monitor monitor;
    QVERIFY(monitor.start({"--port", QString::fromStdString(bus.tapPath()), "--json"}));

    {
        // A PLC's poll, a read the reader refuses, a broadcast and a reader that is not there.
        ModbusMaster plc(bus.devicePath(), 7, 150);
        // The scope closes this master before RawLine opens the same device below.
        QVERIFY(plc.isConnected());
        QCOMPARE(plc.pendingSize(), std::optional<int>(0));
        QVERIFY(!plc.readRegisters(400, 2));
        plc.setAddress(0);
        plc.resetBuffers(); // nobody answers a broadcast, whatever libmodbus makes of it
        plc.setAddress(9);
        QVERIFY(!plc.pendingSize());
    }
    {
        // Noise on the line, then a request in two pieces.
        RawLine line(bus.devicePath());
        QVERIFY(line.send(QByteArray::fromHex("FF00")));
        // The silence sets the noise apart from the request, so that it is reported as a garbage
        // piece of its own.
        QTest::qWait(60);
        const QByteArray request = withCrc(QByteArray::fromHex("070400000001"));
        QVERIFY(line.send(request.left(3)));
        // A pause this short must not split the frame: the expected kinds hold one request here,
        // not two pieces of garbage.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QVERIFY(line.send(request.mid(3)));
        // Address, function, byte count, two data bytes for the one register and two CRC bytes
        // make 7.
        QCOMPARE(line.receive(7).size(), 7);
    }
    // Leaves the monitor time to hear and print the last reply before it is interrupted.
    QTest::qWait(100);
    ::kill(pid_t(monitor.process.processId()), SIGINT);
    QCOMPARE(monitor.finish(), 0);

    const QList<QJsonObject> objects = jsonLines(monitor.process.readAllStandardOutput());
    QVERIFY(!objects.isEmpty());
    QStringList kinds;
    // The last object is the summary, which has no kind, so the loop stops before it.
    for (int i = 0; i + 1 < objects.size(); ++i)
        kinds << objects.at(i).value("kind").toString();
    QCOMPARE(kinds, QStringList({"request", "reply", "request", "exception", "broadcast", "request",
                                 "garbage", "request", "reply"}));

    const QJsonObject poll = objects.at(0);
    QCOMPARE(poll.value("address").toInt(), 7);
    QCOMPARE(poll.value("function").toInt(), 4);
    QCOMPARE(poll.value("bytes").toString(), QStringLiteral("07 04 00 00 00 01 31 AC"));
    QCOMPARE(poll.value("text").toString(), QStringLiteral("Address 7 · Read input registers 0"));
    // Time and gap differ from run to run, so only their form is checked.
    QVERIFY(QDateTime::fromString(poll.value("time").toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(poll.value("gap_ms").isDouble());
    QCOMPARE(objects.at(1).value("answers").toInt(), 0);
    QCOMPARE(objects.at(3).value("text").toString(),
             QStringLiteral("Address 7 · Read holding registers: exception 2 (illegal data "
                            "address)"));
    // Index 6 is the noise. A missing key would be undefined rather than null, so the key has to
    // be there with an explicit null.
    QVERIFY(objects.at(6).value("address").isNull());

    const QJsonObject summary = objects.last().value("summary").toObject();
    // Nine lines came before the summary, and the garbage is not counted as a frame: 9 - 1 = 8.
    // Its two bytes, FF 00, are counted separately.
    QCOMPARE(summary.value("frames").toInt(), 8);
    QCOMPARE(summary.value("garbage_bytes").toInt(), 2);
    QCOMPARE(summary.value("broadcasts").toInt(), 1);
    // The poll, the refused read and the split request make three requests; the first and last got
    // replies, the middle one the exception.
    const QJsonObject seven = summary.value("addresses").toObject().value("7").toObject();
    QCOMPARE(seven.value("requests").toInt(), 3);
    QCOMPARE(seven.value("replies").toInt(), 2);
    QCOMPARE(seven.value("exceptions").toInt(), 1);
    const QJsonObject nine = summary.value("addresses").toObject().value("9").toObject();
    QCOMPARE(nine.value("unanswered").toInt(), 1);

    // The bytes of the output, played through the cutter again, read the same.
    Replay replay;
    BusTraffic traffic(&replay);
    BusFrameCutter cutter;
    QVector<CutPiece> pieces;
    QStringList texts;
    for (int i = 0; i + 1 < objects.size(); ++i) {
        const QByteArray bytes =
            QByteArray::fromHex(objects.at(i).value("bytes").toString().toLatin1());
        texts << objects.at(i).value("text").toString();
        // Each line gets a time of its own, 0, 100000, 200000 and so on, and the flush hands over
        // its piece before the next line is fed.
        cutter.feed(bytes, i * 100000, &pieces);
        cutter.flush(&pieces);
    }
    for (const CutPiece& piece : qAsConst(pieces))
        traffic.take(piece);
    QCOMPARE(replay.kinds, kinds);
    QCOMPARE(replay.texts, texts);
}

void tst_CliMonitor::portErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such port") << QStringList{"--port", "/dev/zoduvaziru-no-such-port"}
                                  << "cannot listen on /dev/zoduvaziru-no-such-port";
    // This one exists and can be opened, but it is not a terminal device.
    QTest::newRow("not a serial port")
        << QStringList{"--port", "/dev/null"} << "cannot listen on /dev/null";
    QTest::newRow("a gateway") << QStringList{"--port", "tcp://127.0.0.1:502"}
                               << "not to a gateway";
}

void tst_CliMonitor::portErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    for (const bool json : {false, true}) {
        QProcess process;
        // The duration limits the run, so a port accepted by mistake shows as a wrong exit code.
        process.start(CLI_PROGRAM, QStringList{"monitor", "--duration", "0.2"} + arguments +
                                       (json ? QStringList{"--json"} : QStringList()));
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 3);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        const QByteArray out = process.readAllStandardOutput();
        if (!json) {
            QVERIFY(out.isEmpty());
            // Goes on to the --json round; a return would skip it.
            continue;
        }
        // With --json the error is the one object on the standard output.
        const QList<QJsonObject> objects = jsonLines(out);
        // Checked before at(0), which must not be called on an empty list.
        QCOMPARE(objects.size(), 1);
        QVERIFY2(objects.at(0).value("error").toString().contains(message), out.constData());
        QCOMPARE(objects.at(0).value("exit").toInt(), 3);
    }
}

void tst_CliMonitor::portLost_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void tst_CliMonitor::portLost()
{
    QFETCH(bool, json);
    sim::VirtualBus bus;
    bus.addReader(7);
    bus.setTap(true);
    std::string error;
    QVERIFY2(bus.start(&error), error.c_str());
    Monitor monitor;
    QStringList arguments{"--port", QString::fromStdString(bus.tapPath())};
    if (json)
        arguments << "--json";
    QVERIFY(monitor.start(arguments));
    {
        ModbusMaster plc(bus.devicePath(), 7, 150);
        QCOMPARE(plc.pendingSize(), std::optional<int>(0));
    }
    QTest::qWait(100);
    // The adapter is unplugged: the tap's device goes.
    bus.stop();
    // No signal is sent here: the tool has to notice the loss and end by itself, with the same
    // code as for a port it cannot open.
    QCOMPARE(monitor.finish(), 3);
    const QString err = QString::fromLocal8Bit(monitor.process.readAllStandardError());
    QVERIFY2(err.contains("failed while listening"), qPrintable(err));
    const QByteArray out = monitor.process.readAllStandardOutput();
    if (!json) {
        // The master's single poll gives two frames, the request and its reply.
        QVERIFY2(out.contains("2 frames, 0 CRC errors"), out.constData());
        return;
    }
    // The frames heard, the summary, then the error.
    const QList<QJsonObject> objects = jsonLines(out);
    // Request, reply, summary and error, in that order. Unlike after Ctrl+C, the summary is not
    // the last object.
    QCOMPARE(objects.size(), 4);
    QCOMPARE(objects.at(2).value("summary").toObject().value("frames").toInt(), 2);
    QVERIFY2(objects.at(3).value("error").toString().contains("failed while listening"),
             out.constData());
    QCOMPARE(objects.at(3).value("exit").toInt(), 3);
}

// Runs on a QCoreApplication, so the tests need no display but still have the event loop that
// qWait relies on.
QTEST_GUILESS_MAIN(tst_CliMonitor)
#include "tst_climonitor.moc"
