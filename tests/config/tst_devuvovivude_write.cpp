/*
 * Drives the Write button of a window connected to a simulated reader and checks both ends: the
 * commands the reader recorded, and the fields, message boxes and status on screen. The helper
 * connect loads the reader's settings, connects and empties the record, so what is recorded
 * afterwards comes from the test's own steps. A changed connectivity record goes out first, then
 * LED, buzzer, gain, interval, scanning, keys and format, with AT+P last to save them. Bad input
 * is refused before any command is sent; a refusal or silence from the reader stops the sequence,
 * and the tests check which edits survive.
 */
#include "../support/modalanswerer.h"
#include "../support/quitprobe.h"
#include "../support/windowfixture.h"

#include "widgets/qautoclosemessagebox.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// The queries of one full read, in order. A write that ends in a reload sends them again from the
// start, and the last one, AT+F?, tells that the reload ran to its end.
const QStringList readSequence{"AT+[?", "AT+L?",    "AT+Z?", "AT+G?",
                               "AT+T?", "AT+SCAN?", "AT+K?", "AT+F?"};

// Each command followed by a buffer reset, as the reader saw them.
QStringList withResets(const QStringList& commands)
{
    // One command becomes four entries: AT+L1 gives cmd:AT+L1, pending, read, reset. The list is
    // compared whole, so a reset left out or a reply read twice shows up.
    QStringList trail;
    for (const QString& c : commands)
        trail << "cmd:" + c << "pending"
              << "read"
              << "reset";
    return trail;
}

} // namespace

class tst_DevuvovivudeWrite : public QObject
{
    Q_OBJECT

private:
    // A window connected to a reader at 95 whose settings are the simulator's defaults.
    sim::VirtualReader* connect(WindowFixture& f, const sim::ReaderSettings& settings = {})
    {
        // QVERIFY cannot be used here, because it leaves the function with a plain return and this
        // one returns a value; null tells the caller that connecting failed. The settings go in
        // before the connection, whose read carries them into the window.
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setSettings(settings);
        if (!f.connectWithOptions(95))
            return nullptr;
        reader.clearRecord();
        return &reader;
    }

    // The tests look at the results on the next line, so they count on Write having ended its
    // exchange, boxes included, when click() returns.
    void write(WindowFixture& f) { f.find<QPushButton>("writeButton")->click(); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_write");
    }

    void editedSettingsAreWrittenInOrder()
    {
        WindowFixture f;
        // The four values set below are not edited in the window, so they show that a write sends
        // back what was read: B and the key end up in the AT+KB command, 2 in AT+SCAN2 and 250 in
        // AT+T250.
        sim::ReaderSettings defaults;
        defaults.keyType = 'B';
        defaults.classicKey = "A0A1A2A3A4A5";
        defaults.scanMode = 2;
        defaults.intervalMs = 250;
        sim::VirtualReader* reader = connect(f, defaults);
        QVERIFY(reader);

        f.find<QSpinBox>("gainSpin")->setValue(30);
        f.find<QCheckBox>("ledCheck")->setChecked(true);
        f.find<QCheckBox>("buzzCheck")->setChecked(false);
        f.find<QLineEdit>("fmtEdit")->setText("");
        ModalAnswerer answerer;
        write(f);

        // There is no AT+[= because the connectivity fields were not touched, and no AT+KU or
        // AT+KX because the reader reported no such keys. Interval and scan mode are sent without
        // an equals sign, gain and format with one.
        const QStringList expected{"AT+L1",   "AT+Z0",    "AT+G=30",
                                   "AT+T250", "AT+SCAN2", "AT+KBA0A1A2A3A4A5",
                                   "AT+F=",   "AT+P"};
        QCOMPARE(requestTrail(*reader), withResets(expected));
        QVERIFY(answerer.seen.isEmpty());
        QCOMPARE(f.status(), QString("Config written"));
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        QCOMPARE(reader->settings().gain, 30);
    }

    // The settings commands are built once the connectivity record's reply is in the window:
    // a setting that reply reports is what goes out, as the window shows it.
    void settingsFollowTheConnectivityReply()
    {
        WindowFixture f;
        sim::ReaderSettings s;
        s.address = 1;
        sim::VirtualReader* reader = connect(f, s);
        QVERIFY(reader);
        // The baud change makes the connectivity record part of the write; without it there would
        // be no record reply for the gain to arrive in.
        f.find<QSpinBox>("baudSpin")->setValue(9600);
        f.find<QSpinBox>("gainSpin")->setValue(33);
        // The reply echoes the record and adds a gain of 20, which replaces the typed 33 in the
        // window before the gain command is put together.
        reader->setCannedReply("AT+[=1,10,0,8,9600,10", "+[=1,10,0,8,9600,10\r\n+G=20\r\nOK\r\n");
        ModalAnswerer answerer;
        write(f);
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 20);
        QVERIFY(commandsOf(*reader).contains("AT+G=20"));
        QVERIFY(!commandsOf(*reader).contains("AT+G=33"));
    }

    // A key field that is not whole (a key the reader never reported, or text that got past
    // the field) is refused before anything goes out.
    void keyThatIsNotWholeIsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("short") << "12AB";
        // Twelve characters long, so a check of the length alone would let it through; X and Y are
        // not hexadecimal digits.
        QTest::newRow("not hex") << "12AB34CD56XY";
    }

    void keyThatIsNotWholeIsRefused()
    {
        QFETCH(QString, key);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.find<QLineEdit>("keyEdit")->setText(key);
        ModalAnswerer answerer;
        write(f);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text,
                 QString("The Classic key must be 12 hexadecimal digits. Nothing was written."));
        QVERIFY(commandsOf(*reader).isEmpty());
    }

    void changedConnectivityIsWrittenOnceAfterTheNotice()
    {
        WindowFixture f;
        sim::ReaderSettings s;
        s.address = 1; // the record the reader reports; it still answers at 95
        s.stopCode = 10;
        s.parityCode = 0;
        s.timeoutMs = 10;
        sim::VirtualReader* reader = connect(f, s);
        QVERIFY(reader);
        // Only the baud rate is edited, but the record is sent whole: address 1, stop 10 (one
        // bit), parity 0, 8, baud 9600, timeout 10.
        f.find<QSpinBox>("baudSpin")->setValue(9600);

        QString buttonText;
        // The button text has to be read while the box is still open, so it is copied before the
        // box is accepted.
        ModalAnswerer answerer([&](QWidget* dialog) {
            if (auto* box = qobject_cast<QAutoCloseMessageBox*>(dialog))
                buttonText = box->defaultButton()->text();
            return ModalAnswerer::acceptDefault(dialog);
        });
        write(f);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Connectivity Parameters"));
        // The record moves the reader from where it answers now to its address after a reset.
        QCOMPARE(answerer.seen[0].text,
                 QString("The reader's address changes from 95 to 1 after a reset"));
        // The default button shows a countdown to the box closing by itself, still at 5 when the
        // box is first seen.
        QVERIFY(buttonText.endsWith(" (5)"));
        QCOMPARE(commandsOf(*reader).value(0), QString("AT+[=1,10,0,8,9600,10"));
        QCOMPARE(commandsOf(*reader).last(), QString("AT+P"));
        QVERIFY(!f.window->isConnectivityDirty());

        reader->clearRecord();
        // The record was confirmed and the dirty mark is gone, so the second write starts at the
        // LED and shows no further notice; the count of boxes stays at 1.
        write(f);
        QCOMPARE(commandsOf(*reader).value(0), QString("AT+L1"));
        QCOMPARE(answerer.seen.size(), 1);
    }

    // Two readers on one address could no longer be told apart: the new address is asked
    // first, and a write onto a taken one is refused before anything goes out.
    void addressChangeIsNamedAndAClashRefused()
    {
        WindowFixture f;
        sim::VirtualReader& other = f.bus.addReader(7);
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        // Anything the other reader recorded up to here is dropped, so the single pending below
        // stems from the write's question.
        other.clearRecord();
        f.find<QSpinBox>("addressSpin")->setValue(7);
        ModalAnswerer answerer;
        write(f);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Connectivity Parameters"));
        QCOMPARE(answerer.seen[0].text,
                 QString("A device already answers at address 7, so this reader's address was "
                         "not changed from 95 to 7. Nothing was written."));
        QVERIFY(commandsOf(*reader).isEmpty());
        QCOMPARE(requestTrail(other), QStringList{"pending"}); // asked, nothing changed
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        // The refused address stays in the field as an unwritten change, so the user can alter it
        // and write again, as the next step does with 8.
        QVERIFY(f.window->isConnectivityDirty());

        f.find<QSpinBox>("addressSpin")->setValue(8);
        write(f);
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[1].text,
                 QString("The reader's address changes from 95 to 8 after a reset"));
        QVERIFY(commandsOf(*reader).value(0).startsWith("AT+[=8,"));
        QCOMPARE(reader->settings().address, 8);
    }

    // Keys the reader reports in lower case are the same keys: shown in upper case, and they
    // do not block a write.
    void lowerCaseKeysAreTaken()
    {
        WindowFixture f;
        sim::ReaderSettings s;
        s.classicKey = "a0a1a2a3a4a5";
        s.ultralightKey = "b0b1b2b3";
        sim::VirtualReader* reader = connect(f, s);
        QVERIFY(reader);
        QCOMPARE(f.find<QLineEdit>("keyEdit")->text(), QString("A0A1A2A3A4A5"));
        QCOMPARE(f.find<QLineEdit>("ulevEdit")->text(), QString("B0B1B2B3"));
        f.find<QLineEdit>("keyEdit")->setText("c0c1c2c3c4c5"); // text that got past the field
        ModalAnswerer answerer;
        write(f);
        QVERIFY(answerer.seen.isEmpty());
        // The A behind AT+K is the key type, here the simulator's default; the rest is the typed
        // key turned to upper case.
        QVERIFY(commandsOf(*reader).contains("AT+KAC0C1C2C3C4C5"));
        QVERIFY(commandsOf(*reader).contains("AT+KUB0B1B2B3"));
    }

    // The reader refuses a format with a control character, and every verify would fail.
    void formatWithControlCharactersIsRefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("named");
        // The length is given because the NUL would otherwise end the literal after A.
        QTest::newRow("NUL") << QString::fromLatin1("A\0B", 3) << "\\x00";
        // A character is named once, in order of first appearance: the second CR adds nothing.
        QTest::newRow("CR and tab") << QString("%U\r\t\r") << "\\x0d \\x09";
    }

    void formatWithControlCharactersIsRefused()
    {
        QFETCH(QString, format);
        QFETCH(QString, named);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.find<QLineEdit>("fmtEdit")->setText(format);
        ModalAnswerer answerer;
        write(f);
        QVERIFY(commandsOf(*reader).isEmpty());
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text,
                 QString("The format line holds control characters the reader cannot take: %1. "
                         "Nothing was written.")
                     .arg(named));
    }

    void noticeClosesItself()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.find<QComboBox>("stopCombo")->setCurrentIndex(2);
        f.find<QComboBox>("parityCombo")->setCurrentIndex(2);
        ModalAnswerer watcher([](QWidget*) { return true; }); // records, never answers
        // Nobody presses the button, so write returns only after the notice has run out its own
        // time; the write then goes ahead as if it had been accepted.
        write(f);
        QCOMPARE(watcher.seen.size(), 1);
        // Index 2 in both boxes gives stop code 20 and parity code 2. The prefix stops before baud
        // and timeout, which this test leaves alone.
        QVERIFY(commandsOf(*reader).value(0).startsWith("AT+[=95,20,2,8,"));
    }

    void formatLengthLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("sent");
        QTest::newRow("32 is sent") << 32 << true;
        QTest::newRow("33 is refused") << 33 << false;
    }

    void formatLengthLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, sent);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.find<QLineEdit>("fmtEdit")->setText(QString(length, 'x'));
        ModalAnswerer answerer;
        write(f);
        QCOMPARE(commandsOf(*reader).isEmpty(), !sent);
        QCOMPARE(answerer.seen.size(), sent ? 0 : 1);
        if (!sent) {
            QCOMPARE(answerer.seen[0].title, QString("Output Format"));
            QCOMPARE(answerer.seen[0].text, QString("The format line is too long. Maximum "
                                                    "allowed length is 32 characters."));
            QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        }
    }

    // Characters the line cannot carry would reach the reader as "?": refused, named, and
    // nothing is sent. Latin-1 letters go through.
    void formatOutsideLatin1_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("named");
        // The euro sign occurs twice but is named once, and the accented e is left out because it
        // belongs to Latin-1.
        QTest::newRow("euro and check mark") << QString::fromUtf8("%U\u20ac\u00e9\u2713\u20ac")
                                             << QString::fromUtf8("\u20ac \u2713");
        // This character takes two UTF-16 units in a QString; the message has to name it as one
        // character, not as two halves.
        QTest::newRow("outside the basic plane")
            << QString::fromUtf8("%U \U0001F600") << QString::fromUtf8("\U0001F600");
        QTest::newRow("Latin-1 only") << QString::fromUtf8("%U \u00e9\u00fc") << QString();
    }

    void formatOutsideLatin1()
    {
        QFETCH(QString, format);
        QFETCH(QString, named);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        f.find<QLineEdit>("fmtEdit")->setText(format);
        ModalAnswerer answerer;
        write(f);
        // An empty name marks the row that must be accepted. The reader stores bytes, so its
        // format is read back as Latin-1 before the comparison.
        if (named.isEmpty()) {
            QVERIFY(answerer.seen.isEmpty());
            QCOMPARE(QString::fromLatin1(reader->settings().format.c_str()), format);
            return;
        }
        QVERIFY(commandsOf(*reader).isEmpty());
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Output Format"));
        QCOMPARE(answerer.seen[0].text,
                 QString("The format line holds characters the reader cannot take: %1. Nothing "
                         "was written.")
                     .arg(named));
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
    }

    // A setting the reader refuses stops the write with one message that names it and says
    // what went through; the user reloads the reader's settings or keeps what was typed.
    void refusedSettingReloadsOrKeeps_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("refusedCommand");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("lastSent");
        QTest::addColumn<int>("gainAfter");
        QTest::addColumn<QString>("formatAfter");
        const QString gainRefused = "The reader refused the setting \"Gain\". Nothing was saved "
                                    "in the reader: the settings it confirmed hold only until it "
                                    "restarts.";
        // Connectivity appears in none of the groups because it was not changed and so was not
        // part of the write; the names follow the order of sending.
        const QString gainReport = "Confirmed by the reader:\n  LED\n  Buzzer\n"
                                   "Refused by the reader:\n  Gain\n"
                                   "Never sent:\n  Interval\n  Scanning after power-on\n"
                                   "  Classic key\n  Output format\n"
                                   "  Saving the settings in the reader\n";
        // The reload runs to AT+F? and brings back the reader's own gain of 30 and format %U, so
        // both edits are lost.
        QTest::newRow("gain, reload") << "Reload from the reader" << QByteArray("AT+G=")
                                      << gainRefused << gainReport << "AT+F?" << 30 << "%U";
        // Keeping sends nothing more, so the refused AT+G=40 remains the last command and both
        // edits stay in the fields.
        QTest::newRow("gain, keep") << "Keep my changes" << QByteArray("AT+G=") << gainRefused
                                    << gainReport << "AT+G=40" << 40 << "NEW%UID%";
        // The save comes last, so the other settings are confirmed and the list of those never
        // sent reads none.
        QTest::newRow("save, keep")
            << "Keep my changes" << QByteArray("AT+P")
            << "The reader refused the setting \"Saving the settings in the reader\". Nothing "
               "was saved in the reader: the settings it confirmed hold only until it restarts."
            << "Confirmed by the reader:\n  LED\n  Buzzer\n  Gain\n  Interval\n"
               "  Scanning after power-on\n  Classic key\n  Output format\n"
               "Refused by the reader:\n  Saving the settings in the reader\n"
               "Never sent:\n  none\n"
            << "AT+P" << 40 << "NEW%UID%";
    }

    void refusedSettingReloadsOrKeeps()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, refusedCommand);
        QFETCH(QString, message);
        QFETCH(QString, report);
        QFETCH(QString, lastSent);
        QFETCH(int, gainAfter);
        QFETCH(QString, formatAfter);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        // The fault applies to commands that begin with this text, so AT+G= catches AT+G=40 and
        // spares the query AT+G? of a reload.
        reader->setCommandFault(refusedCommand.toStdString(), sim::Fault::ErrorReply);
        f.find<QSpinBox>("gainSpin")->setValue(40);
        f.find<QLineEdit>("fmtEdit")->setText("NEW%UID%");
        ModalAnswerer answerer([answer](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>()) {
                if (button->text() == answer) {
                    button->click();
                    return true;
                }
            }
            return false;
        });
        QVERIFY(!quitRequestedDuring([&] { write(f); }));

        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("ZODUVAZirU"));
        QCOMPARE(answerer.seen[0].text, message);
        // Only the start is compared, since the informative text may go on after the lists; the
        // full text is printed on failure.
        QVERIFY2(answerer.seen[0].informativeText.startsWith(report),
                 qPrintable(answerer.seen[0].informativeText));
        QCOMPARE(answerer.seen[0].buttons,
                 (QStringList{"Reload from the reader", "Keep my changes"}));
        const QStringList sent = commandsOf(*reader);
        // After an earlier refusal AT+P must not go out, or the reader would save a partly applied
        // set.
        QCOMPARE(sent.contains("AT+P"), refusedCommand == "AT+P");
        QCOMPARE(sent.constLast(), lastSent);
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), gainAfter);
        QCOMPARE(f.find<QLineEdit>("fmtEdit")->text(), formatAfter);
        QCOMPARE(f.window->hasUnwrittenEdits(), answer == "Keep my changes");
        QVERIFY(f.status() != "Config written");
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        QVERIFY(f.find<QPushButton>("writeButton")->isEnabled());
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::Connected);
    }

    void errorReplyToConnectivityReloads()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        reader->setCommandFault("AT+[=", sim::Fault::ErrorReply);
        f.find<QSpinBox>("timeoutSpin")->setValue(50);
        ModalAnswerer answerer;
        write(f);
        // The refusal comes on the first command, so no setting is sent; the answer given here
        // leads to the reload, which is one full read sequence.
        QCOMPARE(commandsOf(*reader), QStringList{"AT+[=95,10,0,8,115200,50"} + readSequence);
        QCOMPARE(answerer.seen.size(), 2); // the notice, then the refusal
        QVERIFY(answerer.seen[1].text.startsWith(
            "The reader refused the setting \"Connectivity (address and line settings)\"."));
        QCOMPARE(f.find<QSpinBox>("timeoutSpin")->value(), 10);
        QVERIFY(!f.window->isConnectivityDirty());
    }

    // The fields stay open while a write waits for the reader: a change made then was not sent
    // and stays unwritten, so Reconnect asks before reading over it.
    void editDuringAWriteStaysUnwritten()
    {
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        auto* gain = f.find<QSpinBox>("gainSpin");
        gain->setValue(31);
        // A zero timer waits for the event loop, which next runs inside write, so the value
        // changes to 45 while the write is under way with 31.
        QTimer::singleShot(0, gain, [gain] { gain->setValue(45); });
        {
            // The block ends the life of this answerer before asked is created, so the two do not
            // both handle the box that follows.
            ModalAnswerer answerer;
            write(f);
            QVERIFY(answerer.seen.isEmpty());
        }
        QCOMPARE(reader->settings().gain, 31);
        QCOMPARE(gain->value(), 45);
        QVERIFY(f.window->hasUnwrittenEdits());
        QVERIFY(f.status() != "Config written");

        ModalAnswerer asked(ModalAnswerer::reject);
        f.window->reconnect();
        QCOMPARE(asked.seen.size(), 1);
        QCOMPARE(asked.seen[0].text,
                 QString("The fields hold changes that were not written to the reader."));
        QCOMPARE(gain->value(), 45);
    }

    // Read, Load profile and Exit would throw away what was typed and never written: each asks
    // first, and Cancel keeps the edits where they are.
    void replacingUnwrittenEditsAsksFirst_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("gainAfter");
        QTest::addColumn<int>("gainInReader");
        QTest::addColumn<bool>("windowOpen");
        // Sorted: the order on screen is the platform's.
        const QStringList read{"Cancel", "Read"};
        const QStringList exit{"Cancel", "Discard", "Write"};
        // The reader starts at 30 and the field is edited to 41: after Cancel they still differ,
        // after Read both are 30, and after Write on exit both are 41.
        QTest::newRow("read, cancel") << "readButton"
                                      << "Cancel" << read << 41 << 30 << true;
        QTest::newRow("read") << "readButton"
                              << "Read" << read << 30 << 30 << true;
        QTest::newRow("load profile, cancel")
            << "actionLoadProfile"
            << "Cancel" << QStringList{"Cancel", "Load profile"} << 41 << 30 << true;
        QTest::newRow("exit, cancel") << "actionExit"
                                      << "Cancel" << exit << 41 << 30 << true;
        QTest::newRow("exit, discard") << "actionExit"
                                       << "Discard" << exit << 41 << 30 << false;
        QTest::newRow("exit, write") << "actionExit"
                                     << "Write" << exit << 41 << 41 << false;
    }

    void replacingUnwrittenEditsAsksFirst()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(QStringList, buttons);
        QFETCH(int, gainAfter);
        QFETCH(int, gainInReader);
        QFETCH(bool, windowOpen);
        WindowFixture f;
        sim::VirtualReader* reader = connect(f);
        QVERIFY(reader);
        // The window is shown because isVisible tells the outcome at the end; a window never shown
        // would look closed in each row.
        f.window->show();
        f.find<QSpinBox>("gainSpin")->setValue(41);
        ModalAnswerer answerer([answer](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*>()) {
                if (button->text() == answer) {
                    button->click();
                    return true;
                }
            }
            // A dialog without the wanted button is rejected, so it cannot hold up the test.
            return ModalAnswerer::reject(dialog);
        });
        const bool quit = quitRequestedDuring([&] {
            // The row names either a push button or a menu action. The lookup as a button comes
            // back null for an action, which is then triggered instead.
            if (auto* button = f.find<QPushButton>(qPrintable(action)))
                button->click();
            else
                f.find<QAction>(qPrintable(action))->trigger();
        });

        QVERIFY(!answerer.seen.isEmpty());
        QCOMPARE(answerer.seen[0].text,
                 QString("The fields hold changes that were not written to the reader."));
        QStringList shown = answerer.seen[0].buttons;
        shown.sort();
        QCOMPARE(shown, buttons);
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), gainAfter);
        QCOMPARE(reader->settings().gain, gainInReader);
        QCOMPARE(f.window->isVisible(), windowOpen);
        QCOMPARE(quit, !windowOpen);
        if (answer == "Cancel") {
            QCOMPARE(answerer.seen.size(), 1); // no file dialog, nothing sent
            QVERIFY(commandsOf(*reader).isEmpty());
            QVERIFY(f.window->hasUnwrittenEdits());
        }
    }

    void extraKeysOnlyWhenReported()
    {
        WindowFixture f;
        sim::ReaderSettings s;
        s.ultralightKey = "01234567";
        s.plusKey = std::string(32, 'C');
        sim::VirtualReader* reader = connect(f, s);
        QVERIFY(reader);
        QVERIFY(f.find<QGroupBox>("ulevGroup")->isEnabled());
        ModalAnswerer answerer;
        write(f);
        const QStringList commands = commandsOf(*reader);
        // The pattern has to match a whole entry and admits just A or B after AT+K, so the extra
        // keys are not mistaken for the classic one. If it were missing, the index would be -1 and
        // the slice would start at the first command and fail the comparison.
        const int classic = commands.indexOf(QRegularExpression("AT\\+K[AB].*"));
        QCOMPARE(commands.mid(classic + 1, 3),
                 (QStringList{"AT+KU01234567", "AT+KX" + QString(32, 'C'), "AT+F=%U"}));
    }

    void unansweredWriteReportsWhatReachedTheReader()
    {
        WindowFixture f;
        sim::ReaderSettings s;
        // A key that is easy to recognise, so the check for A1B2 below can show that the report
        // names the Classic key without giving its value.
        s.classicKey = "A1B2C3D4E5F6";
        sim::VirtualReader* reader = connect(f, s);
        QVERIFY(reader);
        reader->setCommandFault("AT+G=", sim::Fault::Silent);
        f.find<QSpinBox>("gainSpin")->setValue(42);
        ModalAnswerer answerer;
        QVERIFY(!quitRequestedDuring([&] { write(f); }));
        // The silent command is sent a second time before the write gives up, and nothing is sent
        // after it.
        QCOMPARE(commandsOf(*reader), (QStringList{"AT+L1", "AT+Z0", "AT+G=42", "AT+G=42"}));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("The device is not responding"));
        QVERIFY(answerer.seen[0].buttons.contains("Reconnect"));
        // Gain has its own heading here: with no reply, it is unknown whether the reader took the
        // value, unlike a refusal.
        QCOMPARE(answerer.seen[0].detailedText,
                 QString("Confirmed by the reader:\n  LED\n  Buzzer\n"
                         "Sent, but the reader did not confirm it:\n  Gain\n"
                         "Never sent:\n  Interval\n  Scanning after power-on\n  Classic key\n"
                         "  Output format\n  Saving the settings in the reader\n"));
        QVERIFY(!answerer.seen[0].detailedText.contains("A1B2"));
        // The edit is kept for a write after Reconnect.
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 42);
        QVERIFY(f.window->hasUnwrittenEdits());
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        QVERIFY(!f.find<QPushButton>("writeButton")->isEnabled());
    }
};

QTEST_MAIN(tst_DevuvovivudeWrite)
#include "tst_devuvovivude_write.moc"
