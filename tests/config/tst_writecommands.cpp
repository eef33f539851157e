/*
 * Checks how a WriteSettings value becomes the AT commands sent to a reader, comparing exact bytes
 * without any device. settingCommands() yields an ordered list that ends in AT+P, while
 * connectivityCommand() packs address and line parameters into one command. Order counts as much
 * as content, so several checks pick commands by position.
 */
#include "config/readersettings.h"

#include <QtTest>

class tst_WriteCommands : public QObject
{
    Q_OBJECT

private slots:
    void settingsInOrder()
    {
        WriteSettings s;
        s.led = true;
        s.buzzer = false;
        s.gain = 30;
        s.intervalMs = 250;
        s.scanAfterPowerOn = true;
        s.classicKeyType = ClassicKeyType::B;
        s.classicKey = "A0A1A2A3A4A5";
        // An empty format is still sent, as a bare "AT+F=", not skipped.
        s.format = "";
        QCOMPARE(settingCommands(s),
                 (QList<QByteArray>{"AT+L1", "AT+Z0", "AT+G=30", "AT+T250", "AT+SCAN2",
                                    "AT+KBA0A1A2A3A4A5", "AT+F=", "AT+P"}));
    }

    void optionalKeysGoBetweenClassicKeyAndFormat()
    {
        WriteSettings s;
        s.classicKey = "FFFFFFFFFFFF";
        s.ultralightKey = "01234567";
        s.plusKey = QString(32, '0');
        s.format = "%U";
        const QList<QByteArray> commands = settingCommands(s);
        // Skips the five commands before the classic key (LED, buzzer, gain, interval, scan), so
        // their defaults don't matter here.
        QCOMPARE(commands.mid(5),
                 (QList<QByteArray>{"AT+KAFFFFFFFFFFFF", "AT+KU01234567",
                                    "AT+KX" + QByteArray(32, '0'), "AT+F=%U", "AT+P"}));
        QCOMPARE(commands.at(4), QByteArray("AT+SCAN0"));
    }

    void connectivity_data()
    {
        QTest::addColumn<int>("stopIndex");
        QTest::addColumn<int>("parityIndex");
        QTest::addColumn<QByteArray>("command");
        // The stop index goes out as tenths of a stop bit: index 1 becomes 15. The parity index
        // goes out unchanged.
        QTest::newRow("1 stop, none") << 0 << 0 << QByteArray("AT+[=1,10,0,8,9600,10");
        QTest::newRow("1.5 stop, odd") << 1 << 1 << QByteArray("AT+[=1,15,1,8,9600,10");
        QTest::newRow("2 stop, even") << 2 << 2 << QByteArray("AT+[=1,20,2,8,9600,10");
    }

    void connectivity()
    {
        QFETCH(int, stopIndex);
        QFETCH(int, parityIndex);
        QFETCH(QByteArray, command);
        WriteSettings s;
        s.address = 1;
        s.stopIndex = stopIndex;
        s.parityIndex = parityIndex;
        s.baud = 9600;
        s.timeoutMs = 10;
        QCOMPARE(connectivityCommand(s), command);
    }

    void formatLimitAndEncoding()
    {
        // The limit is inclusive: 32 characters fit, 33 don't.
        QVERIFY(!formatTooLong(QString(32, 'x')));
        QVERIFY(formatTooLong(QString(33, 'x')));
        WriteSettings s;
        s.format = QString::fromUtf8("%1 €é");
        const QList<QByteArray> commands = settingCommands(s);
        // Second from last, as AT+P closes the list. The euro sign has no Latin-1 code and becomes
        // '?', é becomes the single byte E9, and "%1" stays literal.
        QCOMPARE(commands.at(commands.size() - 2), QByteArray("AT+F=%1 ?\xe9"));
    }
};

QTEST_GUILESS_MAIN(tst_WriteCommands)
#include "tst_writecommands.moc"
