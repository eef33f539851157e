/*
 * Checks what the firmware button does to the window, the program and a simulated reader, and what
 * the about box says. Dialogs are modal and block the click that opens them, so a ModalAnswerer is
 * set up beforehand; it answers them through a callback and keeps what it saw for later checks.
 * The click on a connected window runs inside quitRequestedDuring, which tells whether the program
 * asked to quit. The reader's record then shows whether the hand-off command "AT+X" went out, and
 * how often.
 */
#include "../support/modalanswerer.h"
#include "../support/quitprobe.h"
#include "../support/windowfixture.h"

#include <QAction>
#include <QToolButton>

class tst_DevuvovivudeFirmware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_firmware");
    }

    void declinedHandOffSendsNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(QMessageBox::No);
        // Escape serves here as a marker for dismissing the box without pressing a button; the
        // callback turns it into reject().
        QTest::newRow("closed") << int(QMessageBox::Escape);
    }

    void declinedHandOffSendsNothing()
    {
        QFETCH(int, answer);
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        reader.clearRecord();
        ModalAnswerer answerer([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (answer == QMessageBox::Escape)
                box->reject();
            else
                box->button(QMessageBox::StandardButton(answer))->click();
            return true;
        });
        QVERIFY(!quitRequestedDuring([&] { f.find<QToolButton>("fwTool")->click(); }));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("Firmware Upgrade"));
        QCOMPARE(answerer.seen[0].text,
                 QString("Are you sure? The DFU protocol is not compatible with the Modbus RTU."));
        // Checks every kind of request, not just commands, so a declined question must leave the
        // bus silent.
        QVERIFY(reader.received().empty());
    }

    void confirmedHandOffSendsOneCommandAndQuits()
    {
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        reader.clearRecord();
        // Noted inside the callback, while the box is open, and verified afterwards: QVERIFY
        // returns from its function without a value, which a callback returning bool does not
        // allow. With No as the default, a stray Enter does not start the hand-off.
        bool defaultWasNo = false;
        ModalAnswerer answerer([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            defaultWasNo = box->defaultButton() == box->button(QMessageBox::No);
            box->button(QMessageBox::Yes)->click();
            return true;
        });
        QVERIFY(quitRequestedDuring([&] { f.find<QToolButton>("fwTool")->click(); }));
        QVERIFY(defaultWasNo);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(commandsOf(reader), QStringList{"AT+X"});
        // The comparison above covers commands alone; this one rules out any other request, such
        // as fetching a reply after "AT+X".
        QCOMPARE(reader.received().size(), size_t(1));
    }

    // A reader that did not confirm "AT+X" may still be in its normal mode: the user is told,
    // and the program stays.
    void unconfirmedHandOffIsReportedAndTheWindowStays_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("silent") << int(sim::Fault::Silent);
        QTest::newRow("exception") << int(sim::Fault::Exception);
    }

    void unconfirmedHandOffIsReportedAndTheWindowStays()
    {
        QFETCH(int, fault);
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        // The fault is tied to "AT+X" and set after connecting, so the connection itself succeeds
        // and the hand-off is what fails.
        reader.setCommandFault("AT+X", sim::Fault(fault));
        reader.clearRecord();
        ModalAnswerer answerer([](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            // One callback answers both boxes. The question has a Yes button, which is clicked;
            // the report that follows has none, so button() returns null and the box is accepted
            // instead.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
            return true;
        });
        QVERIFY(!quitRequestedDuring([&] { f.find<QToolButton>("fwTool")->click(); }));
        // Entry 0 is the question and entry 1 the report. The second check prints the actual text
        // if the wording does not match.
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen[1].title, QString("Firmware Upgrade"));
        QVERIFY2(answerer.seen[1].text.contains("did not confirm"),
                 qPrintable(answerer.seen[1].text));
        // The controls must stay usable, as the reader may still be answering in its normal mode.
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        // Never a second time: a reader that took it unconfirmed is in its boot loader now.
        QCOMPARE(commandsOf(reader), QStringList{"AT+X"});
    }

    // Without a connection the click must not even raise the question, so the answerer has nothing
    // to record.
    void handOffNeedsAConnection()
    {
        WindowFixture f;
        ModalAnswerer answerer;
        f.find<QToolButton>("fwTool")->click();
        QVERIFY(answerer.seen.isEmpty());
    }

    void aboutBox()
    {
        WindowFixture f;
        ModalAnswerer answerer;
        f.find<QAction>("actionAbout")->trigger();
        QCOMPARE(answerer.seen.size(), 1);
        const SeenDialog about = answerer.seen[0];
        QCOMPARE(about.title, QString("ZODUVAZirU"));
        // The version is spelled out here, so a new release number has to be changed in this
        // string as well.
        QVERIFY(about.text.startsWith("Ravozod RFID Configuration Utility v1.3.0 (Modbus)<br>"));
        QVERIFY(about.text.contains("Ravozod"));
        QVERIFY(about.text.contains(QRegularExpression("20\\d\\d")));
        QVERIFY(about.text.contains(
            QRegularExpression("<a href=\"https://[^\"]+\">[^<]+</a><br><br>Uses:")));
        // The pattern runs from the opening of the list to the end of the text, so Material Icons
        // must be its single entry and nothing may follow. Crediting another component means
        // changing this check. The link may be any https address.
        QVERIFY(about.text.contains(
            QRegularExpression("<ul><li><a href=\"https://[^\"]+\">Material Icons</a> \\(Apache "
                               "2.0 license\\)</li></ul>$")));
    }
};

QTEST_MAIN(tst_DevuvovivudeFirmware)
#include "tst_devuvovivude_firmware.moc"
