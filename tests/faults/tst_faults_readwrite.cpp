// Faults against the configuration read, the configuration write and the firmware hand-off.
// Each starts from a reader that connected cleanly; the trouble begins after the connection.

#include "faultfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using faults::Trouble;
using sim::Fault;
using sim::Request;

namespace {

const QString notResponding = QStringLiteral("The device is not responding");
// A reply that came but was spoiled, and a refusal, are told apart from silence.
const QStringList badReply{"The device sent a reply that does not fit the request (corrupted, "
                           "or of the wrong size). Check the line for noise and the line "
                           "settings."};
const QStringList refused{"The device refused the request (Modbus exception 4)."};

// Replies that always come after the wait: how late they came varies with the machine.
const QStringList lateReplies{
    "Replies came, but too late: N s after their request, where the program waits N s. The "
    "reader or something between it and the adapter (a converter, a radio link) is too slow; "
    "the wiring and the line settings are right."};

QStringList texts(const QList<SeenDialog>& seen)
{
    static const QRegularExpression seconds("\\b\\d+\\.\\d s\\b");
    QStringList out;
    for (const SeenDialog& dialog : seen)
        out << QString(dialog.text).replace(seconds, "N s");
    return out;
}

// Answers "Yes" to the firmware question and the default to everything else.
bool answerYes(QWidget* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
            return true;
        }
    }
    return ModalAnswerer::acceptDefault(dialog);
}

} // namespace

class tst_FaultsReadWrite : public QObject
{
    Q_OBJECT

private:
    // Runs the button's operation as the running program would, inside its event loop.
    // Returns whether the operation asked the application to quit (it never should: that
    // would lose the user's edits).
    static bool run(QAbstractButton* button, qint64* elapsedMs)
    {
        QElapsedTimer clock;
        clock.start();
        const bool quit = quitRequestedDuring([&] { button->click(); });
        *elapsedMs = clock.elapsed();
        return quit;
    }

    static void checkLogs(const faults::ConnectedCell& c)
    {
        const QString log = faults::checkTrafficLog(c.f.logRows());
        QVERIFY2(log.isEmpty(), qPrintable(log));
        const QString exported = faults::checkExport(c.f);
        QVERIFY2(exported.isEmpty(), qPrintable(exported));
        QCOMPARE(storeContents(), c.storeBefore);
    }

    // A reader that fell silent, or a port that went away, leaves the window not connected;
    // one that answered, if badly, stays connected for Read to try again.
    static void checkLinkState(const faults::ConnectedCell& c, const QStringList& messages)
    {
        const bool lost = messages == QStringList{notResponding};
        QCOMPARE(c.f.window->linkState(),
                 lost ? DEVUVOVivude::LinkState::NotConnected : DEVUVOVivude::LinkState::Connected);
        QVERIFY(c.f.find<QWidget>("controlWidget")->isEnabled());
        QCOMPARE(c.f.find<QPushButton>("readButton")->isEnabled(), !lost);
        QCOMPARE(c.f.find<QPushButton>("writeButton")->isEnabled(), !lost);
    }

    // Once the trouble is gone, a read goes through again (after a Reconnect when the reader
    // had fell silent), unless the port went with it: then nothing more is sent.
    static void checkAfterwards(faults::ConnectedCell& c, const Trouble& trouble)
    {
        faults::clear(c.reader);
        ModalAnswerer answerer;
        const int rows = c.f.logRows().size();
        if (trouble.portGone) {
            QVERIFY(!quitRequestedDuring(
                [&] { QMetaObject::invokeMethod(c.f.window.get(), "on_readButton_clicked"); }));
            QCOMPARE(c.f.logRows().size(), rows);
            QCOMPARE(c.f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
            return;
        }
        if (c.f.window->linkState() != DEVUVOVivude::LinkState::Connected) {
            QVERIFY(!quitRequestedDuring([&] { c.f.window->reconnect(); }));
            QCOMPARE(c.f.window->linkState(), DEVUVOVivude::LinkState::Connected);
        }
        const bool quit = quitRequestedDuring(
            [&] { QMetaObject::invokeMethod(c.f.window.get(), "on_readButton_clicked"); });
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(texts(answerer.seen).join('|')));
        QVERIFY(!quit);
        QCOMPARE(c.f.status(), QString("Config read"));
        QVERIFY(c.f.find<QWidget>("controlWidget")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_faults_readwrite");
    }

    void read_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<int>("waits");

        const QStringList unanswered{notResponding};
        QTest::newRow("silent") << Trouble::on(Request::PendingRead, Fault::Silent) << unanswered
                                << true << 1;
        // One reply lost, spoiled or late on the line: the request goes out again and the read
        // goes through.
        QTest::newRow("one reply late")
            << Trouble::on(Request::ReplyRead, Fault::Late).once() << QStringList() << false << 1;
        QTest::newRow("one reply lost") << Trouble::on(Request::PendingRead, Fault::Silent).once()
                                        << QStringList() << false << 1;
        QTest::newRow("one bad CRC")
            << Trouble::onCommand("AT+Z?", Fault::BadCrc).once() << QStringList() << false << 1;
        QTest::newRow("noise before one reply")
            << Trouble::on(Request::ReplyRead, Fault::GarbageBefore).once() << QStringList()
            << false << 1;
        QTest::newRow("one reply from another address")
            << Trouble::onCommand("AT+G?", Fault::OtherAddress).once() << QStringList() << false
            << 1;
        QTest::newRow("exception")
            << Trouble::on(Request::ReplyRead, Fault::Exception) << refused << true << 0;
        QTest::newRow("wrong byte count")
            << Trouble::on(Request::ReplyRead, Fault::WrongByteCount) << badReply << true << 0;
        QTest::newRow("fewer registers")
            << Trouble::on(Request::ReplyRead, Fault::FewerRegisters) << badReply << true << 0;
        // Only one command's reply is spoiled: told apart from silence all the same.
        QTest::newRow("one command's reply of a wrong size")
            << Trouble::onCommand("AT+T?", Fault::WrongByteCount) << badReply << true << 0;
        // Replies that always come spoiled, or always late: the reader is there (the window stays
        // connected), and what is wrong is named.
        QTest::newRow("bad CRC") << Trouble::onCommand("AT+Z?", Fault::BadCrc) << badReply << true
                                 << 1;
        QTest::newRow("every reply 2.5 s late") << Trouble::late(2500) << lateReplies << true << 2;
        QTest::newRow("garbage before")
            << Trouble::on(Request::PendingRead, Fault::GarbageBefore) << badReply << true << 1;
        QTest::newRow("garbage inside")
            << Trouble::on(Request::ReplyRead, Fault::GarbageInside) << badReply << true << 1;
        QTest::newRow("from another address")
            << Trouble::onCommand("AT+G?", Fault::OtherAddress) << badReply << true << 1;
        QTest::newRow("local echo")
            << Trouble::on(Request::PendingRead, Fault::Echo) << badReply << true << 1;
        QTest::newRow("pending above 500")
            << Trouble::on(Request::PendingRead, Fault::OversizedPending) << badReply << true << 0;
        QTest::newRow("ERROR") << Trouble::onCommand("AT+G?", Fault::ErrorReply)
                               << QStringList{"Device communication error"} << true << 0;
        QTest::newRow("markup") << Trouble::reply("AT+F?", "+F=<b>%U</b>&amp;\r\nOK\r\n")
                                << QStringList() << false << 0;
        QTest::newRow("port gone") << Trouble::portGoneDuring("AT+G?") << unanswered << true << 1;
    }

    void read()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QStringList, messages);
        QFETCH(bool, stops);
        QFETCH(int, waits);

        faults::ConnectedCell c;
        QVERIFY(c.connect());
        const auto puller = faults::inject(trouble, c.f.bus, c.reader);
        ModalAnswerer answerer;
        qint64 ms = 0;
        QVERIFY(!run(c.f.find<QPushButton>("readButton"), &ms));
        QVERIFY2(faults::overTime(ms, waits).isEmpty(), faults::overTime(ms, waits));
        QCOMPARE(texts(answerer.seen), messages);
        QCOMPARE(c.f.status() == "Config read", !stops);
        checkLinkState(c, messages);
        if (!trouble.canned.isNull())
            QCOMPARE(c.f.find<QLineEdit>("fmtEdit")->text(), QString("<b>%U</b>&amp;"));
        checkLogs(c);
        // The reader quick again (a reply delay outlasts clearing the faults), once the late
        // replies still under way have come.
        if (trouble.replyDelayMs > 0) {
            c.reader.setReplyDelay(0);
            QTest::qWait(trouble.replyDelayMs);
        }
        checkAfterwards(c, trouble);
    }

    void write_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<int>("waits");
        QTest::addColumn<QString>("lastSent");

        const QStringList unanswered{notResponding};
        QTest::newRow("silent") << Trouble::onCommand("AT+G=", Fault::Silent) << unanswered << true
                                << 1 << "AT+G=30";
        QTest::newRow("exception")
            << Trouble::onCommand("AT+T", Fault::Exception) << refused << true << 0 << "AT+T250";
        QTest::newRow("wrong byte count") << Trouble::on(Request::ReplyRead, Fault::WrongByteCount)
                                          << badReply << true << 0 << "AT+L1";
        QTest::newRow("fewer registers") << Trouble::on(Request::PendingRead, Fault::FewerRegisters)
                                         << badReply << true << 0 << "AT+L1";
        QTest::newRow("bad CRC") << Trouble::on(Request::PendingRead, Fault::BadCrc) << badReply
                                 << true << 1 << "AT+L1";
        QTest::newRow("one bad CRC") << Trouble::onCommand("AT+G=", Fault::BadCrc).once()
                                     << QStringList() << false << 1 << "AT+P";
        QTest::newRow("one reply lost") << Trouble::on(Request::ReplyRead, Fault::Silent).once()
                                        << QStringList() << false << 1 << "AT+P";
        QTest::newRow("noise before one reply")
            << Trouble::on(Request::BufferReset, Fault::GarbageBefore).once() << QStringList()
            << false << 1 << "AT+P";
        QTest::newRow("pending above 500")
            << Trouble::on(Request::PendingRead, Fault::OversizedPending) << badReply << true << 0
            << "AT+L1";
        // The rest of the write is not sent, nor the save; one message names the setting, and
        // the window is read back from the reader (the choice offered first).
        QTest::newRow("a refused setting in the middle of a write")
            << Trouble::onCommand("AT+G=", Fault::ErrorReply)
            << QStringList{"The reader refused the setting \"Gain\". Nothing was saved in the "
                           "reader: the settings it confirmed hold only until it restarts."}
            << true << 0 << "AT+F?";
        QTest::newRow("markup") << Trouble::reply("AT+F=%U", "+F=<b>x</b>\r\nOK\r\n")
                                << QStringList() << false << 0 << "AT+P";
        QTest::newRow("port gone")
            << Trouble::portGoneDuring("AT+G=30") << unanswered << true << 1 << "AT+G=30";
    }

    void write()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QStringList, messages);
        QFETCH(bool, stops);
        QFETCH(int, waits);
        QFETCH(QString, lastSent);

        faults::ConnectedCell c;
        QVERIFY(c.connect());
        const auto puller = faults::inject(trouble, c.f.bus, c.reader);
        ModalAnswerer answerer;
        qint64 ms = 0;
        QVERIFY(!run(c.f.find<QPushButton>("writeButton"), &ms));
        QVERIFY2(faults::overTime(ms, waits).isEmpty(), faults::overTime(ms, waits));
        QCOMPARE(texts(answerer.seen), messages);
        QCOMPARE(commandsOf(c.reader).constLast(), lastSent);
        QCOMPARE(c.f.status() == "Config written", !stops);
        checkLinkState(c, messages);
        if (!trouble.canned.isNull())
            QCOMPARE(c.f.find<QLineEdit>("fmtEdit")->text(), QString("<b>x</b>"));
        checkLogs(c);
        checkAfterwards(c, trouble);
    }

    // A reader that did not confirm "AT+X" may not be in upgrade mode: the user is told and
    // the program stays. A confirmation lost once is asked for again.
    void firmware_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<int>("waits");
        QTest::addColumn<bool>("quits");
        QTest::newRow("silent") << Trouble::onCommand("AT+X", Fault::Silent) << 1 << false;
        QTest::newRow("exception") << Trouble::onCommand("AT+X", Fault::Exception) << 0 << false;
        QTest::newRow("bad CRC") << Trouble::onCommand("AT+X", Fault::BadCrc) << 1 << false;
        QTest::newRow("port gone") << Trouble::portGoneDuring("AT+X") << 1 << false;
        // The command lost on its way once: it is not sent again, since a reader that took it
        // may already be in its boot loader; the hand-off is reported unconfirmed.
        QTest::newRow("lost once")
            << Trouble::onCommand("AT+X", Fault::Silent).once() << 1 << false;
        // The reader took the command but its confirmation was spoiled: in upgrade mode it
        // answers nothing more, so the program cannot know and says so.
        QTest::newRow("confirmation spoiled once")
            << Trouble::onCommand("AT+X", Fault::BadCrc).once() << 1 << false;
    }

    void firmware()
    {
        QFETCH(Trouble, trouble);
        QFETCH(int, waits);
        QFETCH(bool, quits);

        faults::ConnectedCell c;
        QVERIFY(c.connect());
        c.reader.clearRecord();
        const auto puller = faults::inject(trouble, c.f.bus, c.reader);
        ModalAnswerer answerer(answerYes);
        qint64 ms = 0;
        QCOMPARE(run(c.f.find<QToolButton>("fwTool"), &ms), quits);
        QVERIFY2(faults::overTime(ms, waits).isEmpty(), faults::overTime(ms, waits));
        QStringList expected{
            "Are you sure? The DFU protocol is not compatible with the Modbus RTU."};
        if (!quits)
            expected << "The reader did not confirm the firmware upgrade command, so it may not "
                        "be in upgrade mode. Check the connection and try again.";
        QCOMPARE(texts(answerer.seen), expected);
        const QStringList sent = commandsOf(c.reader);
        QVERIFY(!sent.isEmpty() && sent.size() <= ModbusExchange::Attempts);
        QVERIFY(sent.filter("AT+X").size() == sent.size());
        checkLogs(c);
    }
};

QTEST_MAIN(tst_FaultsReadWrite)
#include "tst_faults_readwrite.moc"
