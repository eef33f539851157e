/*
 * Checks what the configuration window shows when reader replies arrive, arrive damaged or never
 * come. The tests build a WindowFixture with a simulated reader at address 95, except the one
 * without a connection, and connect before looking at the fields, the status line and the link
 * state. Some then push raw reply text through processMessage, which tests the parsing alone;
 * others click Read and let the whole exchange with the reader run. A ModalAnswerer has to exist
 * before a step that may open a message box, because it both answers the box and records it.
 */
#include "../support/modalanswerer.h"
#include "../support/quitprobe.h"
#include "../support/windowfixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

class tst_DevuvovivudeRead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("zoduvaziru-tests");
        QCoreApplication::setApplicationName("tst_devuvovivude_read");
    }

    void fillsTheWindowFromTheReader()
    {
        WindowFixture f;
        // The settings go into the reader before the connection is made: the checks rely on the
        // read that connecting brings with it, and no Read click follows.
        sim::VirtualReader& reader = f.bus.addReader(95);
        sim::ReaderSettings s;
        s.address = 17;
        s.stopCode = 15;
        s.parityCode = 1;
        s.baud = 19200;
        s.timeoutMs = 20;
        s.led = true;
        s.buzzer = true;
        s.gain = 40;
        s.intervalMs = 1234;
        s.scanMode = 0;
        s.keyType = 'B';
        s.classicKey = "0123456789AB";
        s.ultralightKey = "89ABCDEF";
        s.format = "%U;%T";
        reader.setSettings(s);
        QVERIFY(f.connectWithOptions(95));

        // text() is compared instead of value() because the hexadecimal display is part of the
        // check: 17 has to appear as 0x11. The stop code counts tenths, so 15 appears as 1.5.
        QCOMPARE(f.find<QSpinBox>("addressSpin")->text(), QString("0x11"));
        QCOMPARE(f.find<QComboBox>("stopCombo")->currentText(), QString("1.5"));
        QCOMPARE(f.find<QComboBox>("parityCombo")->currentText(), QString("Odd"));
        QCOMPARE(f.find<QSpinBox>("baudSpin")->value(), 19200);
        QCOMPARE(f.find<QSpinBox>("timeoutSpin")->value(), 20);
        QVERIFY(f.find<QCheckBox>("ledCheck")->isChecked());
        QVERIFY(f.find<QCheckBox>("buzzCheck")->isChecked());
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 40);
        QCOMPARE(f.find<QSpinBox>("intervalSpin")->value(), 1234);
        QVERIFY(!f.find<QCheckBox>("scanCheck")->isChecked());
        QVERIFY(f.find<QRadioButton>("keyBRadio")->isChecked());
        QCOMPARE(f.find<QLineEdit>("keyEdit")->text(), QString("0123456789AB"));
        QVERIFY(f.find<QGroupBox>("ulevGroup")->isEnabled());
        QCOMPARE(f.find<QLineEdit>("ulevEdit")->text(), QString("89ABCDEF"));
        QVERIFY(!f.find<QGroupBox>("plusBox")->isEnabled());
        QCOMPARE(f.find<QLineEdit>("fmtEdit")->text(), QString("%U;%T"));
        QVERIFY(!f.window->isConnectivityDirty());
        QCOMPARE(f.status(), QString("Config read"));
    }

    void connectivityRecordFallbacks_data()
    {
        // A record runs address, stop, parity, a fourth field, baud, timeout. The fourth is 8 in
        // every row and has no counterpart in the shown list.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QStringList>("shown"); // address, stop, parity, baud, timeout

        // The window starts from a read of "+[=95,10,0,8,115200,10" with parity set to Even.
        QTest::newRow("plain") << "17,15,1,8,19200,20" << false
                               << QStringList{"0x11", "1.5", "Odd", "19200", "20"};
        // Code 7 names no parity, so the combo box keeps the Even the test put there, while the
        // other fields of the record are still taken.
        QTest::newRow("parity 7 leaves the parity")
            << "17,15,7,8,19200,20" << false << QStringList{"0x11", "1.5", "Even", "19200", "20"};
        QTest::newRow("stop code 30 is one")
            << "17,30,1,8,19200,20" << false << QStringList{"0x11", "1", "Odd", "19200", "20"};
        // The fallback is the speed the line runs at, 115200, and the fields on both sides of the
        // bad one are used: 20 gives 2 stop bits and 2 gives Even.
        QTest::newRow("baud not a number takes the line's")
            << "17,20,2,8,fast,20" << false << QStringList{"0x11", "2", "Even", "115200", "20"};
        QTest::newRow("address not a number takes the reader's")
            << "x,10,0,8,9600,5" << false << QStringList{"0x5f", "1", "None", "9600", "5"};
        QTest::newRow("timeout not a number is 10")
            << "1,10,0,8,9600,t" << false << QStringList{"0x1", "1", "None", "9600", "10"};
        // 4000000000 does not fit a signed 32-bit integer, yet it has to end at the upper limit
        // 254 (0xfe) and not at a fallback; 999999 ends at 256000 and 500 at 99.
        QTest::newRow("clamped") << "4000000000,10,0,8,999999,500" << false
                                 << QStringList{"0xfe", "1", "None", "256000", "99"};
        // The empty stop field leaves five filled ones, and the record is then dropped whole:
        // neither 17 nor 19200 is taken, and parity turns to None although the test had set Even.
        QTest::newRow("five fields warn")
            << "17,,1,8,19200,20" << true << QStringList{"0x5f", "1", "None", "115200", "10"};
    }

    void connectivityRecordFallbacks()
    {
        QFETCH(QString, record);
        QFETCH(bool, warned);
        QFETCH(QStringList, shown);

        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        // Index 2 is Even. The edit gives the parity rows a value that differs from the None read
        // on connecting, and it marks the window dirty, so the last check can show that the record
        // clears the mark.
        f.find<QComboBox>("parityCombo")->setCurrentIndex(2);
        QVERIFY(f.window->isConnectivityDirty());

        ModalAnswerer answerer;
        QVERIFY(f.window->processMessage("+[=" + record + "\r\nOK\r\n"));
        QCOMPARE(answerer.seen.size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(answerer.seen[0].title, QString("Connectivity Parameters"));
            QVERIFY(answerer.seen[0].text.startsWith("The device reported an invalid"));
        }
        QCOMPARE((QStringList{f.find<QSpinBox>("addressSpin")->text(),
                              f.find<QComboBox>("stopCombo")->currentText(),
                              f.find<QComboBox>("parityCombo")->currentText(),
                              QString::number(f.find<QSpinBox>("baudSpin")->value()),
                              QString::number(f.find<QSpinBox>("timeoutSpin")->value())}),
                 shown);
        QVERIFY(!f.window->isConnectivityDirty());
    }

    void clampedDeviceFields()
    {
        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        // Gain is held to 18 to 48 and the interval to at most 65535, so 60 becomes 48 and 70000
        // becomes 65535.
        QVERIFY(f.window->processMessage("+G=60\r\n+T70000\r\nOK\r\n"));
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 48);
        QCOMPARE(f.find<QSpinBox>("intervalSpin")->value(), 65535);
        // The interval reply carries no equals sign, unlike the gain reply, so +T=100 does not
        // yield 100 and the field falls to 0. The text has no closing OK and is accepted all the
        // same.
        QVERIFY(f.window->processMessage("+G=5\r\n+T=100\r\n"));
        QCOMPARE(f.find<QSpinBox>("gainSpin")->value(), 18);
        QCOMPARE(f.find<QSpinBox>("intervalSpin")->value(), 0);
    }

    void errorReplyAppliesNothing()
    {
        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        const bool led = f.find<QCheckBox>("ledCheck")->isChecked();
        ModalAnswerer answerer;
        // The reply reports the opposite of the box's state, so a line applied before ERROR was
        // noticed would show. In the first form an OK follows, which must not outweigh the ERROR.
        QVERIFY(!f.window->processMessage(led ? "+L0\r\nERROR\r\nOK\r\n" : "+L1\r\nERROR\r\n"));
        QCOMPARE(f.find<QCheckBox>("ledCheck")->isChecked(), led);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("ZODUVAZirU"));
        QCOMPARE(answerer.seen[0].text, QString("Device communication error"));
    }

    void errorDuringReadStopsAndKeepsTheWindow()
    {
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        reader.clearRecord();
        reader.setCommandFault("AT+G?", sim::Fault::ErrorReply);

        ModalAnswerer answerer;
        QVERIFY(!quitRequestedDuring([&] { f.find<QPushButton>("readButton")->click(); }));
        // The failure comes at the fourth query, and the remaining ones (AT+T? and onward) must
        // not go out.
        QCOMPARE(commandsOf(reader), (QStringList{"AT+[?", "AT+L?", "AT+Z?", "AT+G?"}));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, QString("Device communication error"));
        // The reader answered, so it is still there: Read can try again, and Write stays
        // open because an earlier read went through.
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::Connected);
        QVERIFY(f.find<QWidget>("controlWidget")->isEnabled());
        QVERIFY(f.find<QPushButton>("readButton")->isEnabled());
        QVERIFY(f.find<QPushButton>("writeButton")->isEnabled());
    }

    void unansweredReadReportsAndLetsGo_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("reply size never comes") << int(sim::Request::PendingRead);
        QTest::newRow("command write never confirmed") << int(sim::Request::CommandWrite);
    }

    void unansweredReadReportsAndLetsGo()
    {
        QFETCH(int, kind);
        WindowFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        reader.clearRecord();
        reader.setFault(sim::Request(kind), sim::Fault::Silent);

        ModalAnswerer answerer;
        QVERIFY(!quitRequestedDuring([&] { f.find<QPushButton>("readButton")->click(); }));
        // The request that went unanswered is sent once more before the reader counts as
        // silent; a lost command write means the command itself goes out again.
        const QStringList sent = commandsOf(reader);
        QCOMPARE(sent.first(), QString("AT+[?"));
        QCOMPARE(sent.size(), kind == int(sim::Request::CommandWrite) ? 2 : 1);
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QString("ZODUVAZirU"));
        QCOMPARE(answerer.seen[0].text, QString("The device is not responding"));
        QCOMPARE(f.status(), QString("Config read failed"));
        // Not connected until the user reconnects; the log and the console stay at hand.
        QCOMPARE(f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
        QVERIFY(!f.find<QPushButton>("readButton")->isEnabled());
        QVERIFY(!f.find<QPushButton>("writeButton")->isEnabled());
        QVERIFY(f.find<QToolButton>("logTool")->isEnabled());
    }

    void vanishedPortIsReported()
    {
        WindowFixture f;
        f.bus.addReader(95);
        QVERIFY(f.connectWithOptions(95));
        f.bus.stop(); // the line goes away, as an unplugged adapter would
        // The loss is noticed through the event loop, so the state is polled until it changes or
        // the macro's time runs out.
        QTRY_COMPARE(f.window->linkState(), DEVUVOVivude::LinkState::NotConnected);
        QVERIFY(!f.status().isEmpty());
        // The client is closed, so nothing waits on the lost port: Read sends nothing.
        QCOMPARE(f.window->modbusClient()->state(), QModbusDevice::UnconnectedState);
        QVERIFY(!f.find<QPushButton>("readButton")->isEnabled());
        const int rows = f.logRows().size();
        ModalAnswerer answerer;
        // Qt ignores click() on a disabled button, so the row count taken just before must stay
        // the same.
        QVERIFY(!quitRequestedDuring([&] { f.find<QPushButton>("readButton")->click(); }));
        QCOMPARE(f.logRows().size(), rows);
        QVERIFY(answerer.seen.isEmpty());
    }

    void readWithoutConnectionDoesNothing()
    {
        WindowFixture f;
        ModalAnswerer answerer;
        f.find<QPushButton>("readButton")->click();
        QVERIFY(f.logRows().isEmpty());
        QVERIFY(answerer.seen.isEmpty());
    }
};

QTEST_MAIN(tst_DevuvovivudeRead)
#include "tst_devuvovivude_read.moc"
