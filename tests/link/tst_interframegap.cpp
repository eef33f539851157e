/*
 * Checks the shortest pause between Modbus RTU frames, first as a pure calculation from baud rate
 * and bits per character, then as applied to a Qt serial client whose line settings change between
 * calls.
 */
#include "link/interframegap.h"

#include <QModbusRtuSerialMaster>
#include <QSerialPort>
#include <QtTest>

class tst_InterFrameGap : public QObject
{
    Q_OBJECT

private slots:
    void shortestGap_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("us");
        QTest::newRow("115200: 1.75 ms") << 115200 << 11 << qint64(1750);
        // 3.5 characters would last only about 1003 µs here, so the fixed 1750 µs is expected
        // instead.
        QTest::newRow("38400: 1.75 ms, not 3.5 characters") << 38400 << 11 << qint64(1750);
        // 3.5 × 11 = 38.5 bits take 2005.2 µs at 19200 baud; the expected value is rounded up, so
        // the gap never falls short.
        QTest::newRow("19200: 3.5 characters") << 19200 << 11 << qint64(2006);
        QTest::newRow("9600 8E1") << 9600 << 11 << qint64(4011);
        QTest::newRow("9600 8N1: ten-bit characters") << 9600 << 10 << qint64(3646);
        QTest::newRow("300") << 300 << 11 << qint64(128334);
        // A zero rate must yield 0 rather than reach a division.
        QTest::newRow("no rate") << 0 << 11 << qint64(0);
    }

    void shortestGap()
    {
        QFETCH(int, baud);
        QFETCH(int, bits);
        QFETCH(qint64, us);
        QCOMPARE(InterFrameGap::shortestUs(baud, bits), us);
    }

    // A client that once waited 129 ms at 300 baud waits no longer than Qt's own least at
    // 115200, and 3.5 characters (in whole milliseconds, as Qt counts) at 9600.
    void clientFollowsEachLine()
    {
        QModbusRtuSerialMaster client;
        client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 300);
        InterFrameGap::apply(&client);
        QVERIFY(client.interFrameDelay() >= 128334);
        client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 115200);
        InterFrameGap::apply(&client);
        // Reusing one client matters: a delay that could only grow would still hold the value from
        // 300 baud.
        QCOMPARE(client.interFrameDelay(), 2000);
        client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 9600);
        InterFrameGap::apply(&client);
        QVERIFY(client.interFrameDelay() >= 3646 && client.interFrameDelay() <= 5000);
    }
};

QTEST_MAIN(tst_InterFrameGap)
#include "tst_interframegap.moc"
