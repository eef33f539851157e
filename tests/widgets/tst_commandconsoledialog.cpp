/*
 * Drives the command console dialog through its real widgets and checks what it emits, what it
 * logs and what it stores. Input goes in by clicks, key presses or direct calls; a signal spy
 * collects the resulting `commit` signals, where an empty text stands for a poll, and the log is
 * examined paragraph by paragraph for text and format. The command history lives in a settings
 * file shared by successive dialogs, so it is cleared around each test, after the application's
 * names that locate the file have been set.
 */
#include "widgets/commandconsoledialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

namespace {

// The console's own store of commands, beside the settings.
void clearHistory()
{
    // The scope, organisation and "-console" suffix have to match the store the dialog uses, or
    // old commands would leak from one test into the next. The path depends on the application's
    // names, so these must be set first.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName() + QStringLiteral("-console"))
        .clear();
}

// Longer than one poll interval, so a running timer would have fired at least once.
constexpr int longerThanOnePoll = 700;

// The dialog with its form's controls looked up by object name.
struct Console
{
    // Declared first because the initialisers below search it for their controls. The pointers are
    // owned by the dialog, and findChild() gives null for a name that is missing from the form.
    CommandConsoleDialog dialog;
    QTextBrowser* log = dialog.findChild<QTextBrowser*>(QStringLiteral("logBrowser"));
    QCheckBox* poll = dialog.findChild<QCheckBox*>(QStringLiteral("pollCheck"));
    QLineEdit* input = dialog.findChild<QLineEdit*>(QStringLiteral("inputField"));
    QToolButton* closeTool = dialog.findChild<QToolButton*>(QStringLiteral("closeTool"));
    QToolButton* sendTool = dialog.findChild<QToolButton*>(QStringLiteral("sendTool"));
    QToolButton* clearTool = dialog.findChild<QToolButton*>(QStringLiteral("clearTool"));
    QToolButton* clearLogTool = dialog.findChild<QToolButton*>(QStringLiteral("clearLogTool"));
    // Listens from construction on, so commits sent before the dialog is shown are counted as
    // well.
    QSignalSpy commits{&dialog, &CommandConsoleDialog::commit};

    bool showAndWait()
    {
        dialog.show();
        return QTest::qWaitForWindowExposed(&dialog);
    }

    // The paragraph of the log that reads `text`; invalid when there is none.
    QTextBlock block(const QString& text) const
    {
        // The whole paragraph has to match, and the first match wins. A reply of several lines is
        // one paragraph, so the text looked for must contain QChar::LineSeparator where the lines
        // break.
        for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text() == text)
                return b;
        }
        return {};
    }
};

// The character formats of every fragment of a paragraph.
QList<QTextCharFormat> formatsOf(const QTextBlock& block)
{
    // A paragraph without fragments, or an invalid one, gives an empty list. A loop over that
    // would pass without checking anything, so the tests first make sure that the paragraph or the
    // list holds something.
    QList<QTextCharFormat> formats;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        formats << it.fragment().charFormat();
    return formats;
}

enum class Trigger
{
    SendButton,
    Enter
};
enum class HideBy
{
    CloseTool,
    Escape,
    WindowClose,
    Hide
};

} // namespace

// Lets the enums serve as column types for QTest::addColumn and QFETCH. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(HideBy)

class tst_CommandConsoleDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both names go into the path of the history file, so they are set before the first
        // clearHistory() and before any dialog is built.
        QCoreApplication::setOrganizationName(QStringLiteral("ravozod.example"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_commandconsoledialog"));
        clearHistory();
    }
    void formMatchesTheWindowsLayout();
    void pollingEmitsAtOnceThenRepeatsUntilUnticked();
    void hidingStopsPollingForGood_data();
    void hidingStopsPollingForGood();
    void tickingWhileHiddenDoesNotPoll();
    void resumingPollsOnlyAnOpenConsole();
    void sendingEmitsTheTextAsTypedAndEmptiesTheField_data();
    void sendingEmitsTheTextAsTypedAndEmptiesTheField();
    void clearEmptiesOnlyTheInputLine();
    void statusLinesKeepTheirColour();
    void plainRepliesAreShownLiterally();
    void commandsAreEchoedAboveTheirReplies();
    void errorLinesStandOut();
    void upAndDownRecallCommands();
    void historyIsKeptBetweenRunsWithoutKeys();
    void echoHidesOnlyKeysTheCommandWrites_data();
    void echoHidesOnlyKeysTheCommandWrites();
    void commandFieldHasTheFocusWhenOpened();
    void clearConsoleEmptiesTheOutput();
    // Qt Test calls init() before and cleanup() after each test function, and for each data row
    // too. A test of what survives a run therefore has to build both of its dialogs within one
    // function.
    void init() { clearHistory(); }
    void cleanup() { clearHistory(); }
};

void tst_CommandConsoleDialog::formMatchesTheWindowsLayout()
{
    Console c;
    QCOMPARE(c.dialog.windowTitle(), QStringLiteral("Command Console"));
    QCOMPARE(c.dialog.size(), QSize(447, 456));
    // The lookups are checked before any pointer is used, so a renamed control fails here instead
    // of crashing the test.
    QVERIFY(c.log && c.poll && c.input && c.closeTool && c.sendTool && c.clearTool);
    QVERIFY(c.log->isReadOnly());
    QCOMPARE(c.poll->text(), QStringLiteral("&Poll"));
    QVERIFY(!c.poll->isChecked());
    QCOMPARE(c.closeTool->toolTip(), QStringLiteral("Close this window"));
    QCOMPARE(c.sendTool->toolTip(), QStringLiteral("Send the current text"));
    QCOMPARE(c.clearTool->toolTip(), QStringLiteral("Clear the input field"));
    QVERIFY(c.clearLogTool);
    QCOMPARE(c.clearLogTool->accessibleName(), QStringLiteral("Clear console"));
    // Drawn from the embedded icon font.
    QVERIFY(!c.dialog.windowIcon().isNull());
    for (QToolButton* tool : {c.closeTool, c.sendTool, c.clearTool, c.clearLogTool})
        QVERIFY2(!tool->icon().isNull(), qPrintable(tool->objectName()));
}

void tst_CommandConsoleDialog::pollingEmitsAtOnceThenRepeatsUntilUnticked()
{
    Console c;
    QVERIFY(c.showAndWait());

    c.poll->setChecked(true);
    // No event loop runs between the tick and this check, so the first commit has to come from the
    // tick itself and not from the timer.
    QCOMPARE(c.commits.count(), 1);
    QCOMPARE(c.commits.at(0).at(0).toString(), QString());

    // One commit came at once, so a count of three needs at least two more from the timer. The
    // macro keeps processing events until the count is reached or its timeout runs out.
    QTRY_VERIFY(c.commits.count() >= 3);
    for (const QList<QVariant>& args : qAsConst(c.commits))
        QVERIFY(args.at(0).toString().isEmpty());

    c.poll->setChecked(false);
    // Forgets the earlier commits, so that after the wait a count of zero means that the timer has
    // stopped.
    c.commits.clear();
    QTest::qWait(longerThanOnePoll);
    QCOMPARE(c.commits.count(), 0);
}

void tst_CommandConsoleDialog::hidingStopsPollingForGood_data()
{
    QTest::addColumn<HideBy>("hideBy");
    QTest::newRow("close tool") << HideBy::CloseTool;
    QTest::newRow("Escape") << HideBy::Escape;
    QTest::newRow("window close") << HideBy::WindowClose;
    QTest::newRow("hide") << HideBy::Hide;
}

void tst_CommandConsoleDialog::hidingStopsPollingForGood()
{
    QFETCH(HideBy, hideBy);
    Console c;
    QVERIFY(c.showAndWait());
    c.poll->setChecked(true);
    QCOMPARE(c.commits.count(), 1);

    // The four ways reach the dialog differently: a click on its own button, a key press, a close
    // event, and a bare hide() that involves neither a key nor a close event. Polling has to stop
    // for all of them.
    switch (hideBy) {
    case HideBy::CloseTool:
        QTest::mouseClick(c.closeTool, Qt::LeftButton);
        break;
    case HideBy::Escape:
        QTest::keyClick(&c.dialog, Qt::Key_Escape);
        break;
    case HideBy::WindowClose:
        c.dialog.close();
        break;
    case HideBy::Hide:
        c.dialog.hide();
        break;
    }
    QVERIFY(c.dialog.isHidden());
    QVERIFY(!c.poll->isChecked());

    // Reopening shows the box unticked and polling stays off.
    QVERIFY(c.showAndWait());
    QVERIFY(!c.poll->isChecked());
    // Cleared only after reopening, so the wait covers the time when the dialog is visible again
    // and a timer that had merely been paused would show up.
    c.commits.clear();
    QTest::qWait(longerThanOnePoll);
    QCOMPARE(c.commits.count(), 0);
}

void tst_CommandConsoleDialog::tickingWhileHiddenDoesNotPoll()
{
    Console c;
    // Ticked before the dialog was ever shown: neither the commit at once nor a timed one may
    // follow.
    c.poll->setChecked(true);
    QTest::qWait(longerThanOnePoll);
    QCOMPARE(c.commits.count(), 0);
}

// The reader came back while the console was closed: nothing polls, so Poll is not ticked.
void tst_CommandConsoleDialog::resumingPollsOnlyAnOpenConsole()
{
    Console c;
    // On a hidden dialog the call must leave no trace: showing it afterwards finds the box
    // unticked and nothing sent, so the request is dropped and not put off until the dialog opens.
    c.dialog.startPolling();
    QVERIFY(!c.dialog.isPolling());
    QVERIFY(c.showAndWait());
    QVERIFY(!c.poll->isChecked());
    QCOMPARE(c.commits.count(), 0);

    c.dialog.startPolling();
    QVERIFY(c.poll->isChecked());
    // Exactly one: starting to poll and ticking the box must not each send a commit of their own.
    QCOMPARE(c.commits.count(), 1);
}

void tst_CommandConsoleDialog::sendingEmitsTheTextAsTypedAndEmptiesTheField_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("typed");
    QTest::newRow("Send, command") << Trigger::SendButton << QStringLiteral("AT+G?");
    QTest::newRow("Enter, command") << Trigger::Enter << QStringLiteral("AT+G?");
    // The blanks at both ends must reach the commit untrimmed.
    QTest::newRow("Enter, spaces kept") << Trigger::Enter << QStringLiteral(" AT+G=1 ");
    QTest::newRow("Send, empty is a poll") << Trigger::SendButton << QString();
    QTest::newRow("Enter, empty is a poll") << Trigger::Enter << QString();
}

void tst_CommandConsoleDialog::sendingEmitsTheTextAsTypedAndEmptiesTheField()
{
    QFETCH(Trigger, trigger);
    QFETCH(QString, typed);
    Console c;
    QVERIFY(c.showAndWait());
    c.input->setFocus();
    // Typed key by key, as a user would, where other tests use setText(). For the rows with an
    // empty text no key is sent and the field stays empty.
    QTest::keyClicks(c.input, typed);
    QCOMPARE(c.input->text(), typed);

    if (trigger == Trigger::Enter)
        QTest::keyClick(c.input, Qt::Key_Return);
    else
        QTest::mouseClick(c.sendTool, Qt::LeftButton);

    QCOMPARE(c.commits.count(), 1);
    QCOMPARE(c.commits.at(0).at(0).toString(), typed);
    QVERIFY(c.input->text().isEmpty());
    // Enter must not be taken for accepting the dialog.
    QVERIFY(c.dialog.isVisible());
}

void tst_CommandConsoleDialog::clearEmptiesOnlyTheInputLine()
{
    Console c;
    QVERIFY(c.showAndWait());
    c.dialog.display(QStringLiteral("OK"));
    c.input->setText(QStringLiteral("AT+G?"));

    QTest::mouseClick(c.clearTool, Qt::LeftButton);

    QVERIFY(c.input->text().isEmpty());
    QCOMPARE(c.log->toPlainText(), QStringLiteral("OK"));
    // Clearing the field is not sending: an empty commit here would be taken for a poll.
    QCOMPARE(c.commits.count(), 0);
}

void tst_CommandConsoleDialog::statusLinesKeepTheirColour()
{
    Console c;
    c.dialog.display(QStringLiteral("<font color=\"red\">Not connected</font>"));
    c.dialog.display(QStringLiteral("<font color=\"green\">Command completed</font>"));

    const QTextBlock red = c.block(QStringLiteral("Not connected"));
    const QTextBlock green = c.block(QStringLiteral("Command completed"));
    QVERIFY(red.isValid());
    QVERIFY(green.isValid());
    for (const QTextCharFormat& format : formatsOf(red))
        QCOMPARE(format.foreground().color(), QColor(Qt::red));
    // The name "green" is the darker web colour #008000, while Qt::green is #00ff00, so the
    // expected value is built from the name that the markup uses.
    for (const QTextCharFormat& format : formatsOf(green))
        QCOMPARE(format.foreground().color(), QColor(QStringLiteral("green")));
}

void tst_CommandConsoleDialog::plainRepliesAreShownLiterally()
{
    Console c;
    // A red status line first: its colour must not spill into the reply after it.
    c.dialog.display(QStringLiteral("<font color=\"red\">Not connected</font>"));
    c.dialog.displayPlain(QStringLiteral("<b>x</b>"));
    c.dialog.displayPlain(QStringLiteral("a  &amp;  <i>b</i>\nOK"));

    // One paragraph for each of the three calls: the status line, the tags and the reply of two
    // lines. A line break inside a reply must not add a fourth.
    QCOMPARE(c.log->document()->blockCount(), 3);
    const QTextBlock tags = c.block(QStringLiteral("<b>x</b>"));
    QVERIFY2(tags.isValid(), qPrintable(c.log->toPlainText()));
    for (const QTextCharFormat& format : formatsOf(tags)) {
        // Looks for the property itself, since a reply must carry no colour of its own; comparing
        // colours could miss one that happened to equal the default.
        QVERIFY(!format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(format.fontWeight(), int(QFont::Normal));
    }
    // Both lines of a multi-line reply stay in its one paragraph, spaces and entities untouched.
    const QTextBlock twoLines = c.block(QStringLiteral("a  &amp;  <i>b</i>") +
                                        QChar(QChar::LineSeparator) + QStringLiteral("OK"));
    QVERIFY2(twoLines.isValid(), qPrintable(c.log->toPlainText()));
    for (const QTextCharFormat& format : formatsOf(twoLines))
        QVERIFY(!format.fontItalic());

    // Markup still works for the status line that follows.
    c.dialog.display(QStringLiteral("<font color=\"green\">Command completed</font>"));
    const QList<QTextCharFormat> green = formatsOf(c.block(QStringLiteral("Command completed")));
    QVERIFY(!green.isEmpty());
    QCOMPARE(green.first().foreground().color(), QColor(QStringLiteral("green")));
}

void tst_CommandConsoleDialog::commandsAreEchoedAboveTheirReplies()
{
    Console c;
    QVERIFY(c.showAndWait());
    c.input->setText(QStringLiteral("ATI"));
    QTest::keyClick(c.input, Qt::Key_Return);
    c.dialog.displayPlain(QStringLiteral("Reader 7\r\nOK"));
    // A poll is no command: nothing is echoed.
    c.poll->setChecked(true);
    c.poll->setChecked(false);

    // toPlainText() turns both paragraph ends and line separators into "\n", so this shows the
    // order and the missing "\r" but not where the paragraphs end.
    QCOMPARE(c.log->toPlainText(), QStringLiteral("> ATI\nReader 7\nOK"));
    QCOMPARE(formatsOf(c.block(QStringLiteral("> ATI"))).first().fontWeight(), int(QFont::Bold));
    // The echo is the reader's text too: markup in a command stays text.
    c.input->setText(QStringLiteral("<b>AT</b>"));
    QTest::keyClick(c.input, Qt::Key_Return);
    QVERIFY(c.block(QStringLiteral("> <b>AT</b>")).isValid());
}

void tst_CommandConsoleDialog::errorLinesStandOut()
{
    Console c;
    // Three lines, of which only the middle one is exactly "ERROR". The last one merely begins
    // with it and must keep the normal colour.
    c.dialog.displayPlain(QStringLiteral("+G=30\r\nERROR\r\nERRORS"));
    QStringList red;
    QTextBlock block = c.log->document()->firstBlock();
    // The reply is a single paragraph, so colour can only change between its fragments. Had the
    // line break been coloured too, its separator would be part of the collected text and the
    // comparison below would fail.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().foreground().color() == QColor(Qt::red))
            red << it.fragment().text();
    }
    QCOMPARE(red, QStringList{"ERROR"});
}

void tst_CommandConsoleDialog::upAndDownRecallCommands()
{
    Console c;
    QVERIFY(c.showAndWait());
    for (const char* command : {"AT+G?", "ATI", "AT+T?"}) {
        c.input->setText(QLatin1String(command));
        QTest::keyClick(c.input, Qt::Key_Return);
    }
    // Typed but not sent: this draft has to survive the walk through the history and return once
    // Down goes past the newest command.
    QTest::keyClicks(c.input, QStringLiteral("AT+L"));

    const auto press = [&c](Qt::Key key) {
        QTest::keyClick(c.input, key);
        return c.input->text();
    };
    QCOMPARE(press(Qt::Key_Up), QStringLiteral("AT+T?"));
    QCOMPARE(press(Qt::Key_Up), QStringLiteral("ATI"));
    QCOMPARE(press(Qt::Key_Up), QStringLiteral("AT+G?"));
    QCOMPARE(press(Qt::Key_Up), QStringLiteral("AT+G?")); // the oldest stays
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("ATI"));
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("AT+T?"));
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("AT+L")); // back to what was being typed
    QCOMPARE(press(Qt::Key_Down), QStringLiteral("AT+L"));

    // A recalled command goes out again and becomes the latest.
    press(Qt::Key_Up);
    // From the draft, the first Up gives "AT+T?" and the second "ATI", which Enter then sends.
    press(Qt::Key_Up);
    QTest::keyClick(c.input, Qt::Key_Return);
    QCOMPARE(c.commits.last().at(0).toString(), QStringLiteral("ATI"));
    // The command sent again is appended while its earlier entry stays in place, so "ATI" appears
    // twice.
    QCOMPARE(c.dialog.history(), QStringList({"AT+G?", "ATI", "AT+T?", "ATI"}));
}

void tst_CommandConsoleDialog::historyIsKeptBetweenRunsWithoutKeys()
{
    {
        Console c;
        // Sends five commands more than the history holds. The numbers expected below fit a
        // HistorySize of 100: "AT+T0" to "AT+T104" are sent, and "AT+T5" to "AT+T104" remain.
        for (int i = 0; i < CommandConsoleDialog::HistorySize + 5; ++i) {
            c.input->setText(QStringLiteral("AT+T%1").arg(i));
            c.sendTool->click();
        }
        c.input->setText(QStringLiteral("AT+KAA1B2C3D4E5F6"));
        c.sendTool->click();
        // The key is hidden in the echo, too.
        QVERIFY(c.block(QStringLiteral("> AT+KA************")).isValid());
        // The key command pushes out "AT+T5", so the size stays at the limit. Within this run the
        // command is kept with its key in full, ready to be recalled.
        QCOMPARE(c.dialog.history().size(), CommandConsoleDialog::HistorySize);
        QCOMPARE(c.dialog.history().last(), QStringLiteral("AT+KAA1B2C3D4E5F6"));
    }
    // The first dialog is gone by now, so this one can know the commands only from the store.
    // Without the key command 99 of the 100 are left, from "AT+T6" to "AT+T104".
    Console next;
    const QStringList kept = next.dialog.history();
    QCOMPARE(kept.size(), CommandConsoleDialog::HistorySize - 1);
    QCOMPARE(kept.first(), QStringLiteral("AT+T6"));
    QCOMPARE(kept.last(), QStringLiteral("AT+T104"));
    QTest::keyClick(next.input, Qt::Key_Up);
    QCOMPARE(next.input->text(), QStringLiteral("AT+T104"));
}

void tst_CommandConsoleDialog::echoHidesOnlyKeysTheCommandWrites_data()
{
    // A row whose echo equals what was typed also states that the command holds no key, and the
    // test derives from this whether the command may be stored. In the masked rows the letter
    // after "K" stays readable and each key digit becomes one asterisk: "A1B2" gives four.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("echo");
    QTest::newRow("Classic key") << "AT+KBA1B2C3D4E5F6"
                                 << "AT+KB************";
    QTest::newRow("lower case") << "at+kua1b2c3d4"
                                << "at+ku********";
    QTest::newRow("leading blank, as the reader reads it") << " AT+KXA1B2"
                                                           << " AT+KX****";
    QTest::newRow("look-alike stays as typed") << "AT+BOGUS"
                                               << "AT+BOGUS";
    QTest::newRow("firmware query stays as typed") << "AT+X?"
                                                   << "AT+X?";
    QTest::newRow("key query stays as typed") << "AT+K?"
                                              << "AT+K?";
}

void tst_CommandConsoleDialog::echoHidesOnlyKeysTheCommandWrites()
{
    QFETCH(QString, typed);
    QFETCH(QString, echo);
    Console c;
    c.input->setText(typed);
    c.sendTool->click();
    QVERIFY2(c.block("> " + echo).isValid(), qPrintable(c.log->toPlainText()));
    // The command itself goes out as typed; only a key-free one is kept for the next run.
    QCOMPARE(c.commits.last().at(0).toString(), typed);
    // Read while the dialog still exists, so the history has to be written when a command is sent
    // and not only when the dialog is destroyed.
    const QStringList stored =
        QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                  QCoreApplication::applicationName() + "-console")
            .value("Console/History")
            .toStringList();
    // Checks both directions: a command with a masked key must be absent from the store, and one
    // echoed unchanged must be present.
    QCOMPARE(stored.contains(typed), echo == typed);
}

void tst_CommandConsoleDialog::commandFieldHasTheFocusWhenOpened()
{
    Console c;
    QVERIFY(c.showAndWait());
    // The widget that takes the keys whenever the window is active.
    QCOMPARE(c.dialog.focusWidget(), c.input);
    // Moves the focus away before hiding, because otherwise the field would simply still have it.
    // Reopening has to set it anew, not just the first opening.
    c.poll->setFocus();
    QCOMPARE(c.dialog.focusWidget(), c.poll);
    c.dialog.hide();
    QVERIFY(c.showAndWait());
    QCOMPARE(c.dialog.focusWidget(), c.input);
}

void tst_CommandConsoleDialog::clearConsoleEmptiesTheOutput()
{
    Console c;
    QVERIFY(c.showAndWait());
    c.dialog.displayPlain(QStringLiteral("OK"));
    c.input->setText(QStringLiteral("AT+G?"));
    QTest::mouseClick(c.clearLogTool, Qt::LeftButton);
    QVERIFY(c.log->toPlainText().isEmpty());
    // The counterpart of clearing the input line: here the log is emptied and a half-typed command
    // stays.
    QCOMPARE(c.input->text(), QStringLiteral("AT+G?"));
}

QTEST_MAIN(tst_CommandConsoleDialog)
#include "tst_commandconsoledialog.moc"
