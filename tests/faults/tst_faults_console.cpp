// Faults against the command console: typed commands and polling. The console goes on after a
// failure, so every cell also shows that the console works again once the trouble is gone.

#include "faultfixture.h"

#include "widgets/commandconsoledialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>

using faults::Trouble;
using sim::Fault;
using sim::Request;

namespace {

// What the console showed in answer, without the echoes ("> ATI") of the commands typed.
QString consoleText(const WindowFixture& f)
{
    const QTextDocument* log =
        f.window->commandConsole()->findChild<QTextBrowser*>("logBrowser")->document();
    QStringList shown;
    for (QTextBlock b = log->begin(); b.isValid(); b = b.next()) {
        if (!b.text().startsWith(QLatin1String("> ")))
            shown << b.text().replace(QChar::LineSeparator, QLatin1Char('\n'));
    }
    return shown.join(QLatin1Char('\n'));
}

// The console's lines from the given one on.
QStringList linesFrom(const WindowFixture& f, int first)
{
    return consoleText(f).split('\n').mid(first);
}

int lineCount(const WindowFixture& f)
{
    const QString text = consoleText(f);
    return text.isEmpty() ? 0 : text.split('\n').size();
}

void type(WindowFixture& f, const QString& command)
{
    f.window->commandConsole()->findChild<QLineEdit*>("inputField")->setText(command);
    f.window->commandConsole()->findChild<QToolButton*>("sendTool")->click();
}

QCheckBox* pollBox(const WindowFixture& f)
{
    return f.window->commandConsole()->findChild<QCheckBox*>("pollCheck");
}

// Pending-size reads sent so far: one per poll that reached the line.
int pendingReads(const WindowFixture& f)
{
    return f.logRows().filter(QRegularExpression("^>> 5F04")).size();
}

const QString formatReply = QStringLiteral("+F=%U\nOK");

} // namespace

class tst_FaultsConsole : public QObject
{
    Q_OBJECT

private:
    static void checkLogs(const faults::ConnectedCell& c)
    {
        const QString log = faults::checkTrafficLog(c.f.logRows());
        QVERIFY2(log.isEmpty(), qPrintable(log));
        const QString exported = faults::checkExport(c.f);
        QVERIFY2(exported.isEmpty(), qPrintable(exported));
        QCOMPARE(storeContents(), c.storeBefore);
    }

    static bool openConsole(faults::ConnectedCell& c)
    {
        if (!c.connect())
            return false;
        c.f.find<QToolButton>("consoleTool")->click();
        return c.f.window->commandConsole()->isVisible();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_faults_console");
    }

    void command_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("waits");
        QTest::addColumn<QStringList>("afterwards");

        const QString failed = QStringLiteral("Command error");
        const QStringList works{formatReply};
        QTest::newRow("silent") << Trouble::onCommand("AT+G?", Fault::Silent) << failed << 1
                                << works;
        // One reply late, lost or spoiled: the request goes out again and the command works.
        const QString gain = QStringLiteral("+G=30\nOK");
        QTest::newRow("one reply late")
            << Trouble::on(Request::PendingRead, Fault::Late).once() << gain << 1 << works;
        QTest::newRow("one reply lost")
            << Trouble::on(Request::ReplyRead, Fault::Silent).once() << gain << 1 << works;
        // A console command goes out once: a spoiled confirmation of its write is an error.
        QTest::newRow("one bad CRC")
            << Trouble::onCommand("AT+G?", Fault::BadCrc).once() << failed << 1 << works;
        QTest::newRow("noise before one reply")
            << Trouble::on(Request::PendingRead, Fault::GarbageBefore).once() << gain << 1 << works;
        QTest::newRow("one reply from another address")
            << Trouble::on(Request::ReplyRead, Fault::OtherAddress).once() << gain << 1 << works;
        QTest::newRow("exception")
            << Trouble::on(Request::ReplyRead, Fault::Exception) << failed << 0 << works;
        QTest::newRow("wrong byte count")
            << Trouble::on(Request::ReplyRead, Fault::WrongByteCount) << failed << 0 << works;
        QTest::newRow("fewer registers")
            << Trouble::on(Request::PendingRead, Fault::FewerRegisters) << failed << 0 << works;
        QTest::newRow("bad CRC") << Trouble::on(Request::ReplyRead, Fault::BadCrc) << failed << 1
                                 << works;
        QTest::newRow("garbage inside")
            << Trouble::onCommand("AT+G?", Fault::GarbageInside) << failed << 1 << works;
        QTest::newRow("from another address")
            << Trouble::on(Request::PendingRead, Fault::OtherAddress) << failed << 1 << works;
        QTest::newRow("local echo")
            << Trouble::on(Request::ReplyRead, Fault::Echo) << failed << 1 << works;
        QTest::newRow("pending above 500")
            << Trouble::on(Request::PendingRead, Fault::OversizedPending) << failed << 0 << works;
        // Shown as the reader sent it: neither parsed nor taken for markup.
        QTest::newRow("ERROR") << Trouble::onCommand("AT+G?", Fault::ErrorReply) << QString("ERROR")
                               << 0 << works;
        QTest::newRow("markup") << Trouble::reply("AT+G?", "<b>bold</b> &amp; <i>x</i>\r\nOK\r\n")
                                << QString("<b>bold</b> &amp; <i>x</i>\nOK") << 0 << works;
        // The confirmation of the write comes only with the next request: the command is not
        // sent again, and the late confirmation is not taken for a later request's answer; the
        // next command fails on it once, the one after works.
        QTest::newRow("late into the next command")
            << Trouble::onCommand("AT+SCAN?", Fault::LateIntoNext) << failed << 1
            << QStringList{failed, formatReply};
        // Without a port nothing more can be sent; the console says so at once.
        QTest::newRow("port gone")
            << Trouble::portGoneDuring("AT+G?") << failed << 1 << QStringList{"Not connected"};
    }

    void command()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QString, shown);
        QFETCH(int, waits);
        QFETCH(QStringList, afterwards);

        faults::ConnectedCell c;
        QVERIFY(c.connect());
        const auto puller = faults::inject(trouble, c.f.bus, c.reader);
        ModalAnswerer answerer;
        const QString command = trouble.command.startsWith("AT+SCAN") ? "AT+SCAN?" : "AT+G?";

        QElapsedTimer clock;
        clock.start();
        type(c.f, command);
        QVERIFY2(faults::overTime(clock.elapsed(), waits).isEmpty(),
                 faults::overTime(clock.elapsed(), waits));
        QCOMPARE(consoleText(c.f), shown);
        QVERIFY(answerer.seen.isEmpty()); // the console never pops up a box

        faults::clear(c.reader);
        for (const QString& expected : afterwards) {
            const int before = lineCount(c.f);
            type(c.f, "AT+F?");
            QCOMPARE(linesFrom(c.f, before).join('\n'), expected);
        }
        QVERIFY(answerer.seen.isEmpty());
        checkLogs(c);
    }

    void polling_data()
    {
        QTest::addColumn<Trouble>("trouble");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("shown");

        const QString card = QStringLiteral("CARD 0451\r\n");
        // A poll whose reply is lost once asks again: nothing fails, the card shows once.
        QTest::newRow("one reply lost")
            << Trouble::on(Request::ReplyRead, Fault::Silent).once() << card << "CARD 0451";
        QTest::newRow("exception")
            << Trouble::on(Request::PendingRead, Fault::Exception) << card << "CARD 0451";
        QTest::newRow("fewer registers")
            << Trouble::on(Request::PendingRead, Fault::FewerRegisters) << card << "CARD 0451";
        QTest::newRow("pending above 500")
            << Trouble::on(Request::PendingRead, Fault::OversizedPending) << card << "CARD 0451";
        // The held reply read comes with the retry, which takes it; the retry's own, arriving
        // in the buffer reset, is not taken for that. The card is shown once.
        QTest::newRow("late into the next poll")
            << Trouble::on(Request::ReplyRead, Fault::LateIntoNext) << card << "CARD 0451";
        QTest::newRow("ERROR") << Trouble() << QString("ERROR\r\n") << "ERROR";
        QTest::newRow("markup") << Trouble() << QString("<b>card</b> &lt;\r\n")
                                << "<b>card</b> &lt;";
    }

    // The reader reports a card while the trouble lasts. Failed polls say so; once the trouble
    // is gone, the card is shown exactly once, and the polls never piled up meanwhile.
    void polling()
    {
        QFETCH(Trouble, trouble);
        QFETCH(QString, reported);
        QFETCH(QString, shown);

        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        const auto puller = faults::inject(trouble, c.f.bus, c.reader);
        ModalAnswerer answerer;
        c.reader.report(reported.toStdString());
        const int before = lineCount(c.f);
        const int readsBefore = pendingReads(c.f);
        QElapsedTimer clock;
        clock.start();
        pollBox(c.f)->setChecked(true);

        const bool pollsFail = trouble.fault != Fault::None &&
                               trouble.times == sim::VirtualReader::Always &&
                               trouble.fault != Fault::LateIntoNext;
        if (pollsFail) {
            QTRY_VERIFY_WITH_TIMEOUT(consoleText(c.f).contains("Command error"),
                                     faults::ReplyWaitMs + faults::SlackMs);
            // A poll that waits holds back the poll timer, so polls do not pile up behind a
            // reader that fails slowly: at most the first poll and one more per wait.
            const int reads = pendingReads(c.f) - readsBefore;
            const int allowed = int(clock.elapsed() / faults::ReplyWaitMs) + 2;
            QVERIFY2(reads <= allowed,
                     qPrintable(QString("%1 size reads in %2 ms").arg(reads).arg(clock.elapsed())));
            faults::clear(c.reader);
        }
        QTRY_VERIFY_WITH_TIMEOUT(consoleText(c.f).contains(shown),
                                 3 * faults::ReplyWaitMs + faults::SlackMs);
        QTest::qWait(600); // a further poll or two
        pollBox(c.f)->setChecked(false);
        const QStringList after = linesFrom(c.f, before);
        QCOMPARE(after.filter(shown).size(), 1);
        QVERIFY(after.contains(shown)); // a line of its own, as the reader sent it
        QVERIFY(answerer.seen.isEmpty());
        checkLogs(c);
    }

    // A reader that falls silent while polled is gone, as when its port goes: one line says so,
    // polling stops and the window is not connected; Reconnect brings the polls back.
    void silentReaderDuringPollIsLost()
    {
        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        ModalAnswerer answerer;
        c.reader.setSilent(true);
        const int before = lineCount(c.f);
        pollBox(c.f)->setChecked(true);

        QTRY_COMPARE_WITH_TIMEOUT(c.f.window->linkState(), DEVUVOVivude::LinkState::NotConnected,
                                  faults::ReplyWaitMs + faults::SlackMs);
        const int reads = pendingReads(c.f);
        QTest::qWait(1200); // two poll periods: nothing more goes out
        QCOMPARE(pendingReads(c.f), reads);
        QCOMPARE(linesFrom(c.f, before), QStringList{"The device is not responding"});
        QVERIFY(!pollBox(c.f)->isChecked());
        QVERIFY(answerer.seen.isEmpty());

        c.reader.setSilent(false);
        QVERIFY(!quitRequestedDuring([&] { c.f.window->reconnect(); }));
        QCOMPARE(c.f.window->linkState(), DEVUVOVivude::LinkState::Connected);
        QVERIFY(pollBox(c.f)->isChecked());
        c.reader.report("CARD 0451\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(consoleText(c.f).contains("CARD 0451"), faults::SlackMs);
        pollBox(c.f)->setChecked(false);
    }

    // Polling goes on while the window reads or writes on a reader that answers each request
    // 50 ms late, so poll ticks fall inside the operation. They are skipped while it talks to
    // the reader, so each of its replies reaches it: the read loads every field, the write
    // stops at the command the reader refuses. No request ever runs inside another's wait.
    void pollingDuringARead()
    {
        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        sim::ReaderSettings changed = c.reader.settings();
        changed.led = false;
        changed.buzzer = true;
        changed.gain = 41;
        changed.intervalMs = 777;
        changed.scanMode = 0;
        changed.keyType = 'B';
        changed.classicKey = "A1A2A3A4A5A6";
        changed.format = "%X";
        c.reader.setSettings(changed);
        c.reader.setReplyDelay(50);
        pollBox(c.f)->setChecked(true);
        ModalAnswerer answerer;
        const int pollsBefore = pendingReads(c.f);
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QPushButton>("readButton")->click(); }));
        pollBox(c.f)->setChecked(false);

        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(c.f.status(), QString("Config read"));
        QVERIFY(!c.f.find<QCheckBox>("ledCheck")->isChecked());
        QVERIFY(c.f.find<QCheckBox>("buzzCheck")->isChecked());
        QCOMPARE(c.f.find<QSpinBox>("gainSpin")->value(), 41);
        QCOMPARE(c.f.find<QSpinBox>("intervalSpin")->value(), 777);
        QVERIFY(!c.f.find<QCheckBox>("scanCheck")->isChecked());
        QVERIFY(c.f.find<QRadioButton>("keyBRadio")->isChecked());
        QCOMPARE(c.f.find<QLineEdit>("keyEdit")->text(), QString("A1A2A3A4A5A6"));
        QCOMPARE(c.f.find<QLineEdit>("fmtEdit")->text(), QString("%X"));
        // The read's own eight; no poll got in while it ran, one may have come right after.
        const int reads = pendingReads(c.f) - pollsBefore;
        QVERIFY2(reads == 8 || reads == 9, qPrintable(QString::number(reads)));
        const QString log = faults::checkTrafficLog(c.f.logRows(), false);
        QVERIFY2(log.isEmpty(), qPrintable(log));
    }

    void pollingDuringAWrite()
    {
        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        c.reader.setCommandFault("AT+G=", Fault::ErrorReply);
        c.reader.setReplyDelay(50);
        pollBox(c.f)->setChecked(true);
        ModalAnswerer answerer;
        QVERIFY(!quitRequestedDuring([&] { c.f.find<QPushButton>("writeButton")->click(); }));
        pollBox(c.f)->setChecked(false);

        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY(answerer.seen[0].text.startsWith("The reader refused the setting \"Gain\"."));
        const QStringList sent = commandsOf(c.reader);
        QVERIFY(!sent.contains("AT+T250") && !sent.contains("AT+P")); // stopped at the gain
        QCOMPARE(sent.constLast(), QString("AT+F?"));                 // and read back
        QCOMPARE(c.f.status(), QString("Config write failed; the settings were read back"));
        const QString log = faults::checkTrafficLog(c.f.logRows(), false);
        QVERIFY2(log.isEmpty(), qPrintable(log));
    }

    // Read pressed while a slow poll waits for its reply: the read runs as soon as the poll is
    // over, not inside it.
    void readPressedDuringAPoll()
    {
        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        c.reader.setReplyDelay(300);
        ModalAnswerer answerer;
        // Pressed from inside the poll's wait, as a user's click is served there.
        auto* exchange = c.f.window->findChild<ModbusExchange*>();
        int pollsBefore = -1;
        QTimer press;
        press.setInterval(5);
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!exchange->isWaiting())
                return;
            press.stop();
            pollsBefore = pendingReads(c.f);
            pollBox(c.f)->setChecked(false);
            c.f.find<QPushButton>("readButton")->click();
        });
        press.start();
        c.f.window->statusBar()->clearMessage(); // the connection's "Config read" must not count
        pollBox(c.f)->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(c.f.status(), QString("Config read"), 20000);
        QCOMPARE(pendingReads(c.f) - pollsBefore, 8);
        QVERIFY(answerer.seen.isEmpty());
        const QString log = faults::checkTrafficLog(c.f.logRows(), false);
        QVERIFY2(log.isEmpty(), qPrintable(log));
    }

    // The port goes while a poll waits: the poll fails, the client is closed, and the next poll
    // says "Not connected" at once, instead of queueing behind the dead request, and stops
    // polling.
    void pollingWhenThePortGoes()
    {
        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        const auto puller =
            faults::inject(Trouble::portGoneDuring(Request::PendingRead), c.f.bus, c.reader);
        pollBox(c.f)->setChecked(true);
        QTRY_VERIFY2_WITH_TIMEOUT(consoleText(c.f).contains("Not connected"),
                                  qPrintable(consoleText(c.f)),
                                  faults::ReplyWaitMs + faults::SlackMs);
        const int rows = c.f.logRows().size();
        // Polling stops with the one line that says why; it does not repeat it without end.
        QTRY_VERIFY(!pollBox(c.f)->isChecked());
        QTest::qWait(1100); // two more poll periods
        QCOMPARE(consoleText(c.f).count("Not connected"), 1);
        QCOMPARE(c.f.logRows().size(), rows); // nothing more went out
        QCOMPARE(c.f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
        QVERIFY2(c.f.status().contains("error", Qt::CaseInsensitive), qPrintable(c.f.status()));
        checkLogs(c);
    }

    // Exporting the log while polls keep adding rows (the save dialog runs its own event
    // loop): the file holds whole rows, each as the table shows it.
    void exportWhilePolling()
    {
        faults::ConnectedCell c;
        QVERIFY(openConsole(c));
        c.reader.setFault(Request::ReplyRead, Fault::Exception); // every poll fails quickly
        c.reader.report("CARD\r\n");
        pollBox(c.f)->setChecked(true);
        QTest::qWait(300);

        QTemporaryDir dir;
        const QString target = dir.filePath("traffic.log");
        int rowsAtOpen = -1;
        QTimer answer; // the save dialog is a child of the log window
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = c.f.window->trafficLog()->findChild<QFileDialog*>();
            if (!dialog || !dialog->isVisible())
                return;
            if (rowsAtOpen < 0)
                rowsAtOpen = c.f.logRows().size();
            if (c.f.logRows().size() < rowsAtOpen + 4)
                return; // let a few polls land while the dialog is open
            answer.stop();
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(target); // typed as a path
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
        });
        answer.start();
        c.f.window->trafficLog()->findChild<QPushButton*>("exportButton")->click();
        pollBox(c.f)->setChecked(false);
        QVERIFY(rowsAtOpen >= 0);

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        QCOMPARE(lines.first(), QString("#Time\tDirection\tData"));
        QCOMPARE(lines.last(), QString());
        QVERIFY(lines.size() - 2 >= rowsAtOpen + 4);
        const QStringList rows = c.f.logRows(false); // as exported: keys masked
        for (int i = 1; i < lines.size() - 1; ++i) {
            const QStringList cells = lines.at(i).split('\t');
            QCOMPARE(cells.size(), 3);
            QCOMPARE(cells.at(1) + ' ' + cells.at(2), rows.at(i - 1));
        }
        checkLogs(c);
    }
};

QTEST_MAIN(tst_FaultsConsole)
#include "tst_faults_console.moc"
