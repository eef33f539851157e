/*
 * Exercises the command console of a window against a simulated reader, without real hardware. A
 * test builds a fixture, usually connects it at address 95, then puts text in the console's input
 * field and clicks its send button. It then checks two sides: the text and colour that reached the
 * log, and the requests the reader recorded. The record is cleared after connecting, so an
 * expected trail starts with the traffic of the test itself.
 */
#include "../support/modalanswerer.h"
#include "../support/windowfixture.h"

#include "widgets/commandconsoledialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

namespace {

QTextBrowser* consoleLog(const WindowFixture& f)
{
    return f.window->commandConsole()->findChild<QTextBrowser*>("logBrowser");
}

// What the console showed in answer, without the echoes ("> ATI") of the commands typed.
QString consoleText(const WindowFixture& f)
{
    QStringList shown;
    // Works block by block, so a reply line that itself began with "> " would be dropped along
    // with the echoes. Line breaks inside one block come back from Qt as U+2028, and turning them
    // into "\n" lets expected strings be written plainly.
    for (QTextBlock b = consoleLog(f)->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().startsWith(QLatin1String("> ")))
            shown << b.text().replace(QChar::LineSeparator, QLatin1Char('\n'));
    }
    return shown.join(QLatin1Char('\n'));
}

// The colour of the console's last paragraph.
QColor lastLineColour(const WindowFixture& f)
{
    const QTextBlock block = consoleLog(f)->document()->lastBlock();
    // Looks at the first fragment only, so the last paragraph must hold text and a colour change
    // later in it goes unnoticed.
    return block.begin().fragment().charFormat().foreground().color();
}

// Replaces whatever the input field held, then clicks send. Callers compare the log straight
// afterwards without waiting, so they rely on the whole exchange finishing inside click().
void type(WindowFixture& f, const QString& command)
{
    auto* input = f.window->commandConsole()->findChild<QLineEdit*>("inputField");
    input->setText(command);
    f.window->commandConsole()->findChild<QToolButton*>("sendTool")->click();
}

} // namespace

class tst_DevuvovivudeConsole : public QObject
{
    Q_OBJECT

private:
    // Returns null when the connection fails, because QVERIFY can't be used in a function that
    // returns a value; each caller verifies the pointer itself. Within this class the name hides
    // QObject::connect.
    sim::VirtualReader* connect(WindowFixture& f)
    {
        sim::VirtualReader& reader = f.bus.addReader(95);
        if (!f.connectWithOptions(95))
            return nullptr;
        reader.clearRecord();
        return &reader;
    }

private slots:
    void initTestCase()
    {
        // A QSettings created without arguments takes its location from these two names, so they
        // are set before the first fixture creates a window.
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_console");
    }

    // What cannot go out as typed is refused with the reason, and nothing is sent.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        // U+00E9 exists in Latin-1 and U+20AC does not, so the message has to name just the
        // latter, and once although it was typed twice.
        QTest::newRow("outside Latin-1")
            << QString::fromUtf8("AT+F=\u20ac\u00e9\u20ac")
            << QString::fromUtf8("Not sent: the line cannot carry \u20ac");
        // One character over the limit of 246, the shortest command that must be refused for its
        // length.
        QTest::newRow("too long")
            << QString(247, 'A') << "Not sent: the command is 247 characters long, at most 246 fit";
    }

    void refusedBeforeSending()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        type(f, command);
        QCOMPARE(consoleText(f), shown);
        QCOMPARE(lastLineColour(f), QColor("red"));
        QVERIFY(reader->received().empty());
    }

    void consoleButtonOpensTheConsole()
    {
        WindowFixture f;
        QVERIFY(f.window->commandConsole()->isHidden());
        f.find<QToolButton>("consoleTool")->click();
        QVERIFY(f.window->commandConsole()->isVisible());
    }

    void notConnected()
    {
        WindowFixture f;
        type(f, "AT+G?");
        f.window->commandConsole()->commit(QString()); // a poll
        // One line comes from the typed command and one from the poll: without a connection a poll
        // complains too, while a connected poll that finds nothing stays silent.
        QCOMPARE(consoleText(f), QString("Not connected\nNot connected"));
        QCOMPARE(lastLineColour(f), QColor(Qt::red));
    }

    void replyIsShownJoinedAndTrimmed()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        // The blank line between the two parts and the space after "second" must both vanish,
        // which leaves "first\nsecond" in the log.
        reader->setCannedReply("AT+Q", "first\r\n\r\nsecond \r\n");
        const int gain = f.find<QSpinBox>("gainSpin")->value();
        type(f, "AT+Q");
        type(f, "AT+G?");
        QCOMPARE(consoleText(f), QString("first\nsecond\n+G=30\nOK"));
        QCOMPARE(requestTrail(*reader), (QStringList{"cmd:AT+Q", "pending", "read", "reset",
                                                     "cmd:AT+G?", "pending", "read", "reset"}));
        // Moves the reader's gain from the 30 it just reported to 44, keeping its other settings.
        // A console that fed replies into the window would now change the spin box and fail the
        // last comparison.
        reader->setSettings([&] {
            sim::ReaderSettings s = reader->settings();
            s.gain = 44;
            return s;
        }());
        type(f, "AT+G?");
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), gain); // replies are shown, not parsed
    }

    void markupInRepliesIsShownLiterally()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        // Were the reply inserted as HTML, the log would hold "x &" with the x in bold, so
        // comparing the plain text is enough to catch it.
        reader->setCannedReply("AT+Q", "<b>x</b> &amp;\r\n");
        type(f, "AT+Q");
        QCOMPARE(consoleText(f), QString("<b>x</b> &amp;"));
    }

    void emptyReplyCompletes()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        reader->setCannedReply("AT+Q", "");
        type(f, "AT+Q");
        QCOMPARE(consoleText(f), QString("Command completed"));
        QCOMPARE(lastLineColour(f), QColor("green"));
        // With nothing pending there is no "read", yet the "reset" still follows because a command
        // was sent. A poll that finds nothing stops after "pending".
        QCOMPARE(requestTrail(*reader), (QStringList{"cmd:AT+Q", "pending", "reset"}));
    }

    void emptyPollShowsNothingAndResetsNothing()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.window->commandConsole()->commit(QString());
        QVERIFY(consoleText(f).isEmpty());
        QCOMPARE(requestTrail(*reader), QStringList{"pending"});
    }

    void pollShowsWhatIsWaiting()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.window->commandConsole()->show();
        // A command whose reply is fetched by the next poll, as a card read would be.
        QVERIFY(f.window->sendCommand(95, "AT+G?", nullptr));
        // Drops the command just sent from the record, so that the trail begins with the first
        // poll.
        reader->clearRecord();
        f.window->commandConsole()->findChild<QCheckBox*>("pollCheck")->setChecked(true);
        // Polling runs from the event loop, so this keeps processing events until the text arrives
        // or the wait times out.
        QTRY_COMPARE(consoleText(f), QString("+G=30\nOK"));
        f.window->commandConsole()->findChild<QCheckBox*>("pollCheck")->setChecked(false);
        // More polls may run before the box is unchecked and add further entries, so just the
        // first three are compared.
        QCOMPARE(requestTrail(*reader).mid(0, 3), (QStringList{"pending", "read", "reset"}));
    }

    void failedExchangeSaysCommandError_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("exception") << int(sim::Fault::Exception);
        QTest::newRow("write never confirmed") << int(sim::Fault::Silent);
    }

    void failedExchangeSaysCommandError()
    {
        QFETCH(int, fault);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        reader->setFault(sim::Request::CommandWrite, sim::Fault(fault));
        // Has to exist before the command is sent, since a modal box would block inside click();
        // here it serves to prove that none appeared.
        ModalAnswerer answerer;
        type(f, "AT+G?");
        QCOMPARE(consoleText(f), QString("Command error"));
        QCOMPARE(lastLineColour(f), QColor(Qt::red));
        QVERIFY(answerer.seen.isEmpty()); // no box, and the program goes on
        // A typed command goes out once; whether to try again is the user's to say.
        QCOMPARE(commandsOf(*reader), QStringList{"AT+G?"});
    }
};

QTEST_MAIN(tst_DevuvovivudeConsole)
#include "tst_devuvovivude_console.moc"
