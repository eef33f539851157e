/*
 * Tests ReaderSession end to end against a virtual bus: reading and writing settings, single
 * commands, identification, and scans for readers. The fixture starts the bus and opens the
 * session on its pseudo-terminal; the tests then compare what the session returns with what the
 * virtual reader recorded. Calls block and report through their result and lastFailure(), while
 * progress callbacks and signals arrive during the call, which is how a test can stop the work or
 * take the port away midway. Faults are set on a reader by command prefix or by kind of request.
 */
#include "link/readersession.h"
#include "sim/virtualbus.h"

#include <QElapsedTimer>
#include <QModbusRtuSerialMaster>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Outcome = ReaderSession::CommandResult::Outcome;
using Failure = ReaderSession::Failure;

// The session on the pseudo-terminal of a virtual bus; readers are added before open().
struct SessionFixture
{
    sim::VirtualBus bus;
    ReaderSession session;

    bool open()
    {
        std::string error;
        if (!bus.start(&error)) {
            qWarning("bus: %s", error.c_str());
            return false;
        }
        // The empty braces select the default line settings; a test that needs another rate starts
        // the bus itself and opens the session directly.
        if (session.open(QString::fromStdString(bus.devicePath()), {}))
            return true;
        qWarning("%s", qPrintable(session.errorString()));
        return false;
    }

    // The session lets go of the port before the bus takes the pseudo-terminal away, so an
    // ordinary teardown does not look like a lost port.
    ~SessionFixture()
    {
        session.close();
        bus.stop();
    }
};

// The commands in the order in which the reader got them, which proves what was really sent,
// independently of the results that the session reports.
QList<QByteArray> commandsOf(const sim::VirtualReader& reader)
{
    QList<QByteArray> commands;
    for (const std::string& command : reader.commands())
        commands << QByteArray::fromStdString(command);
    return commands;
}

// Values that the tests can recognise again: address 17 is not the 95 of the readers, and the
// format has spaces at both ends and the characters ';', '#' and '=', which must reach the reader
// unchanged.
WriteSettings sampleSettings()
{
    WriteSettings w;
    w.address = 17;
    w.stopIndex = 2;
    w.parityIndex = 1;
    w.baud = 9600;
    w.timeoutMs = 20;
    w.led = false;
    w.buzzer = true;
    w.gain = 40;
    w.intervalMs = 1000;
    w.scanAfterPowerOn = false;
    w.classicKeyType = ClassicKeyType::B;
    w.classicKey = "A0A1A2A3A4A5";
    w.format = " %U;#= ";
    return w;
}

QList<Outcome> outcomes(const QList<ReaderSession::CommandResult>& results)
{
    // The list has the order of the commands, so a position in it is also the position of the
    // command in the write.
    QList<Outcome> list;
    for (const auto& result : results)
        list << result.outcome;
    return list;
}

} // namespace

Q_DECLARE_METATYPE(QList<int>)

class tst_ReaderSession : public QObject
{
    Q_OBJECT

private slots:
    void readGivesTheReadersSettings()
    {
        SessionFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        sim::ReaderSettings s = reader.settings();
        // Gain, format and key are changed first, so that finding them in the result shows they
        // were read from this reader. The spaces around the format must survive the parsing.
        s.gain = 41;
        s.format = "  %U# ";
        s.ultralightKey = "0BADC0DE";
        reader.setSettings(s);
        QVERIFY(f.open());

        QList<QByteArray> seen;
        // The callback gets each query together with its reply, and its return value decides
        // whether the read goes on.
        const std::optional<ReaderSettings> read =
            f.session.readSettings(95, [&](const QByteArray& query, const QByteArray& reply) {
                seen << query;
                return !reply.isEmpty();
            });
        QVERIFY(read);
        QCOMPARE(seen, configurationQueries());
        QCOMPARE(commandsOf(reader), configurationQueries());
        QCOMPARE(read->gain.value_or(0), 41);
        QCOMPARE(read->format.value_or(QString()), QString("  %U# "));
        QCOMPARE(read->ultralightKey.value_or(QString()), QString("0BADC0DE"));
        QCOMPARE(read->connectivity.size(), 1);
        QCOMPARE(read->connectivity.first().address.value_or(0), 95u);

        // The callback stops the read where it likes.
        reader.clearRecord();
        int replies = 0;
        // The callback returns true for replies 1 and 2 and false for the third. That query has
        // already been sent by then, so three commands are on record, and the read gives no
        // settings at all instead of a partial set.
        QVERIFY(!f.session.readSettings(
            95, [&](const QByteArray&, const QByteArray&) { return ++replies < 3; }));
        QCOMPARE(f.session.lastFailure(), Failure::Aborted);
        QCOMPARE(commandsOf(reader), configurationQueries().mid(0, 3));
    }

    // An ERROR reply ends the read at once: the failing query is the last one the reader saw, and
    // the queries before it do not yield a partial result.
    void readStopsAtAnErrorReply()
    {
        SessionFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setCommandFault("AT+T?", sim::Fault::ErrorReply);
        QVERIFY(f.open());
        QVERIFY(!f.session.readSettings(95));
        QCOMPARE(f.session.lastFailure(), Failure::ErrorReply);
        QCOMPARE(commandsOf(reader).last(), QByteArray("AT+T?"));
    }

    void writeSendsTheWindowsOrder_data()
    {
        QTest::addColumn<bool>("connectivity");
        QTest::newRow("with the connectivity record") << true;
        QTest::newRow("without it") << false;
    }

    void writeSendsTheWindowsOrder()
    {
        QFETCH(bool, connectivity);
        SessionFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open());
        const WriteSettings w = sampleSettings();

        const QList<ReaderSession::CommandResult> results =
            f.session.writeSettings(95, w, connectivity);
        QList<QByteArray> expected = settingCommands(w);
        // The connectivity record goes before all other commands. It carries the new address 17
        // and the rate 9600, yet the commands after it still go to 95.
        if (connectivity)
            expected.prepend("AT+[=17,20,1,8,9600,20");
        QCOMPARE(commandsOf(reader), expected);
        // writeCommands() gives the same list without sending anything, so it can show beforehand
        // what a write will do; the two must not drift apart.
        QCOMPARE(ReaderSession::writeCommands(w, connectivity), expected);
        QVERIFY(ReaderSession::allConfirmed(results));
        QCOMPARE(results.size(), expected.size());
        QCOMPARE(results.last().command, QByteArray("AT+P"));

        const sim::ReaderSettings s = reader.settings();
        QCOMPARE(s.gain, 40);
        QCOMPARE(s.format, std::string(" %U;#= "));
        // The stored address changes only when the connectivity record was part of the write.
        QCOMPARE(s.address, connectivity ? 17 : 95);
        QCOMPARE(reader.address(), 95); // the new address takes effect after a reset
    }

    // ERROR is the reader's own refusal of the command. After an exception or a spoiled reply the
    // session cannot tell whether the command took effect, so the outcome is Unconfirmed instead.
    void writeStopsAtARefusal_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("failure");
        QTest::newRow("ERROR") << QByteArray("AT+G=") << int(sim::Fault::ErrorReply)
                               << int(Outcome::Refused) << int(Failure::ErrorReply);
        QTest::newRow("Modbus exception") << QByteArray("AT+G=") << int(sim::Fault::Exception)
                                          << int(Outcome::Unconfirmed) << int(Failure::Exception);
        QTest::newRow("spoiled reply") << QByteArray("AT+G=") << int(sim::Fault::WrongByteCount)
                                       << int(Outcome::Unconfirmed) << int(Failure::BadReply);
    }

    void writeStopsAtARefusal()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(int, fault);
        QFETCH(int, outcome);
        QFETCH(int, failure);
        SessionFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setCommandFault(prefix.toStdString(), sim::Fault(fault));
        QVERIFY(f.open());

        const auto results = f.session.writeSettings(95, sampleSettings(), false);
        // Commands that were never sent have an entry too: two confirmed, the failing gain command
        // third, and five not sent make eight. The position of the failure can therefore be read
        // from the list.
        QCOMPARE(outcomes(results),
                 (QList<Outcome>{Outcome::Confirmed, Outcome::Confirmed, Outcome(outcome),
                                 Outcome::NotSent, Outcome::NotSent, Outcome::NotSent,
                                 Outcome::NotSent, Outcome::NotSent}));
        QCOMPARE(results.at(2).failure, Failure(failure));
        QCOMPARE(f.session.lastFailure(), Failure(failure));
        // The code is looked at only in the exception row, where the reply carries one.
        if (Failure(failure) == Failure::Exception)
            QCOMPARE(results.at(2).exceptionCode, 4);
        // Nothing after the failing command reached the reader.
        QVERIFY(commandsOf(reader).last().startsWith("AT+G="));
    }

    void silentReader()
    {
        SessionFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // A prefix that matches the fourth command of the write; the three before it are confirmed
        // as usual.
        reader.setCommandFault("AT+T", sim::Fault::Silent);
        QVERIFY(f.open());

        // A reader that falls silent in the middle of a write: the command it never confirmed,
        // and what came before and after.
        const auto results = f.session.writeSettings(95, sampleSettings(), false);
        // A command without a reply is Unconfirmed, not Refused, since the reader may have carried
        // it out before falling silent.
        QCOMPARE(outcomes(results).mid(0, 5),
                 (QList<Outcome>{Outcome::Confirmed, Outcome::Confirmed, Outcome::Confirmed,
                                 Outcome::Unconfirmed, Outcome::NotSent}));
        QCOMPARE(results.at(3).failure, Failure::NoReply);

        // The command fault is lifted first, so the failure below comes from the reader being
        // silent as a whole.
        reader.clearFaults();
        reader.setSilent(true);
        QString description;
        QVERIFY(!f.session.identify(95, &description));
        QCOMPARE(f.session.lastFailure(), Failure::NoReply);
        QVERIFY(!f.session.failureText().isEmpty());
    }

    void identifyAndSend()
    {
        SessionFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setIdentification("RD-485\r\nfw 2.1");
        QVERIFY(f.open());
        QString description;
        QByteArray raw;
        QVERIFY(f.session.identify(95, &description, &raw));
        // The description joins the lines with a space and drops the closing OK, while the raw
        // reply keeps the line ends and the OK.
        QCOMPARE(description, QString("RD-485 fw 2.1"));
        QCOMPARE(raw, QByteArray("RD-485\r\nfw 2.1\r\nOK\r\n"));

        QByteArray reply;
        QVERIFY(f.session.send(95, "AT+G?", &reply));
        QCOMPARE(reply, QByteArray("+G=30\r\nOK\r\n"));
        // "ERROR" is a reply too; identification takes it as a refusal.
        QVERIFY(f.session.send(95, "AT+NOPE", &reply));
        QCOMPARE(reply, QByteArray("ERROR\r\n"));
        reader.setCommandFault("ATI", sim::Fault::ErrorReply);
        QVERIFY(!f.session.identify(95, &description));
        QCOMPARE(f.session.lastFailure(), Failure::ErrorReply);
        // At two characters per register, 247 characters need 124 registers, one more than the 123
        // that a single Modbus write can carry. The command is refused as too long instead of
        // being cut.
        QVERIFY(!f.session.send(95, QByteArray(247, 'A'), &reply));
        QCOMPARE(f.session.lastFailure(), Failure::TooLong);
    }

    // Each open gives the client the gap of its own line: one that talked at 300 baud does
    // not go on waiting 129 ms before every request at 115200.
    void eachOpenKeepsTheGapOfItsLine()
    {
        SessionFixture f;
        f.bus.addReader(95);
        std::string error;
        QVERIFY(f.bus.start(&error));
        const QString port = QString::fromStdString(f.bus.devicePath());
        ReaderSession::LineSettings slow;
        slow.baud = 300;
        QVERIFY(f.session.open(port, slow));
        // The pointer is fetched once and used again after the second open, so this test relies on
        // the session keeping one client object from one open to the next.
        auto* client = qobject_cast<QModbusRtuSerialMaster*>(f.session.client());
        QVERIFY(client);
        // The delay is in microseconds: the 129 ms at 300 baud is about 129000, against 2000 at
        // 115200.
        QVERIFY(client->interFrameDelay() > 100000);
        ReaderSession::LineSettings fast;
        fast.baud = 115200;
        QVERIFY(f.session.open(port, fast));
        QCOMPARE(client->interFrameDelay(), 2000);
    }

    void scanFindsTheReaders_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QList<int>>("found");
        // A full scan waits 600 ms at every silent address: the ends and the middle of the bus
        // are enough to show it finds its readers there.
        QTest::newRow("full, low end") << 0 << 2 << false << QList<int>{1};
        QTest::newRow("full, middle") << 94 << 96 << false << QList<int>{95};
        QTest::newRow("full, high end") << 246 << 300 << false << QList<int>{247};
        QTest::newRow("quick, whole bus") << 1 << 247 << true << QList<int>{1, 95, 247};
    }

    void scanFindsTheReaders()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, quick);
        QFETCH(QList<int>, found);
        SessionFixture f;
        for (int address : {1, 95, 247})
            f.bus.addReader(address);
        QVERIFY(f.open());
        QSignalSpy progress(&f.session, &ReaderSession::scanProgress);
        QSignalSpy readers(&f.session, &ReaderSession::readerFound);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(f.session.scan(first, last, quick), found);
        // The number of addresses left after the range is cut: 246 to 300 gives 247 - 246 + 1 = 2.
        // Progress is reported once for each of them, whether or not a reader answers.
        const int probed = qMin(last, 247) - qMax(first, 1) + 1;
        QCOMPARE(progress.size(), probed);
        QCOMPARE(readers.size(), found.size());
        // A reader whose reply came late (a busy machine) is counted once it is asked again.
        QVERIFY(progress.last().at(1).toInt() <= found.size() - (found.contains(qMin(last, 247))));
        const int silent = probed - found.size();
        // A quick scan of the whole bus has 247 - 3 = 244 silent addresses and must end within
        // 48.8 seconds. A full scan has to spend its wait at the silent address, less 50 ms for
        // timers that fire early.
        if (quick)
            QVERIFY2(clock.elapsed() < silent * 200, qPrintable(QString::number(clock.elapsed())));
        else
            QVERIFY(clock.elapsed() >= silent * ReaderSession::ScanWaitMs - 50);

        // The waits of a scan do not stay behind.
        QCOMPARE(f.session.client()->timeout(), ReaderSession::ClientTimeoutMs);
        QByteArray reply;
        // An ordinary command still works after the scan, on the same open port.
        QVERIFY(f.session.send(found.first(), "AT+G?", &reply));
    }

    // Replies that come after a quick scan's wait are heard: each names its reader, which is
    // asked again with the full wait before the scan ends; the scan counts them.
    void quickScanCreditsLateReplies_data()
    {
        QTest::addColumn<QList<int>>("delays"); // ms, of the readers at 3, 4, 5, 12
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("surelyLate"); // a reply comes far past the quick wait
        // The readers at 3, 4 and 5 are neighbours, so a late reply from one may arrive while the
        // next address is being asked.
        QTest::newRow("within 50 ms") << QList<int>{40, 40, 40, 0} << 14 << false;
        QTest::newRow("within 600 ms") << QList<int>{0, 0, 0, 300} << 20 << true;
        // The last address's reply comes after the scan's last wait.
        QTest::newRow("at the last address") << QList<int>{0, 0, 0, 45} << 12 << false;
        QTest::newRow("none late") << QList<int>{0, 0, 0, 0} << 14 << false;
    }

    void quickScanCreditsLateReplies()
    {
        QFETCH(QList<int>, delays);
        QFETCH(int, last);
        QFETCH(bool, surelyLate);
        SessionFixture f;
        const QList<int> addresses{3, 4, 5, 12};
        for (int i = 0; i < addresses.size(); ++i)
            f.bus.addReader(addresses.at(i)).setReplyDelay(delays.at(i));
        QVERIFY(f.open());
        // The list must match exactly: a late reply from 5 that is heard while 6 is asked must be
        // credited to 5 and must not add 6, and a reader heard twice is listed once.
        QCOMPARE(f.session.scan(1, last, true), addresses);
        const ReaderSession::ScanReport report = f.session.lastScanReport();
        QVERIFY(report.quick);
        // Only a lower bound is checked, and only where the delay leaves no doubt, because short
        // delays may or may not fall within the wait on a busy machine.
        if (surelyLate)
            QVERIFY(report.lateReplies >= 1);
        QVERIFY(!report.portLost);
    }

    // A frame with a bad CRC shows that something is on the line but does not count as a reader,
    // so 2 is not in the result. It is counted as spoiled and not also as late.
    void spoiledRepliesAreCounted()
    {
        SessionFixture f;
        f.bus.addReader(2).setFault(sim::Request::PendingRead, sim::Fault::BadCrc);
        QVERIFY(f.open());
        QCOMPARE(f.session.scan(1, 3, true), QList<int>{});
        QVERIFY(f.session.lastScanReport().spoiledReplies >= 1);
        QCOMPARE(f.session.lastScanReport().lateReplies, 0);
    }

    // The port going away mid-scan ends it as a port failure, with what was found before.
    void portLostMidScan()
    {
        SessionFixture f;
        f.bus.addReader(2);
        QVERIFY(f.open());
        // The slot runs inside scan(), so the port goes away while the scan is under way, after
        // the reader at 2 was found. The fixture's destructor stops the bus once more, so stop()
        // has to bear a second call.
        connect(&f.session, &ReaderSession::scanProgress, &f.session, [&](int address) {
            if (address == 5)
                f.bus.stop();
        });
        QCOMPARE(f.session.scan(1, 247, true), QList<int>{2});
        // A lost port has to be told from silence; otherwise the remaining addresses would merely
        // look empty.
        QCOMPARE(f.session.lastFailure(), Failure::NotOpen);
        QVERIFY(f.session.lastScanReport().portLost);
    }

    void abortStopsTheScan()
    {
        SessionFixture f;
        f.bus.addReader(2);
        QVERIFY(f.open());
        connect(&f.session, &ReaderSession::scanProgress, &f.session, [&](int address) {
            if (address == 4)
                f.session.abort();
        });
        // An aborted scan returns the readers found so far, so a caller has to look at
        // lastFailure() to know that the list may be incomplete.
        QCOMPARE(f.session.scan(1, 247, true), QList<int>{2});
        QCOMPARE(f.session.lastFailure(), Failure::Aborted);
        // The abort holds until it is taken back.
        QVERIFY(!f.session.dropBuffers(2));
        f.session.resetAbort();
        QVERIFY(f.session.dropBuffers(2));
    }

    // After a failed open the session can still be called: a read fails with NotOpen, and a write
    // still returns its list of results, with the first command marked as not sent.
    void portThatDoesNotOpen()
    {
        ReaderSession session;
        QVERIFY(!session.open("/nonexistent/ttyUSB9", {}));
        QVERIFY(session.errorString().contains("/nonexistent/ttyUSB9"));
        QVERIFY(!session.readSettings(95));
        QCOMPARE(session.lastFailure(), Failure::NotOpen);
        QCOMPARE(outcomes(session.writeSettings(95, sampleSettings(), false)).first(),
                 Outcome::NotSent);
    }
};

QTEST_GUILESS_MAIN(tst_ReaderSession)
#include "tst_readersession.moc"
