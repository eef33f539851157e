/*
 * Checks the CRC, the RTU frames built around a PDU, and their rendering as text. The CRC is
 * tested alone first; the frame rows then fix where it goes, after the address, function code and
 * data. Expected frames are upper-case hex without separators. The last test takes the same
 * rendering from a QModbusReply.
 */
#include "link/rtuframe.h"

#include <algorithm>

#include <QModbusReply>
#include <QModbusRequest>
#include <QModbusResponse>
#include <QtTest>

class tst_RtuFrame : public QObject
{
    Q_OBJECT

private slots:
    void crcCheckValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("crc");

        // The value is 0x0A84, but the frame for these bytes below ends in 840A: the low byte goes
        // first.
        QTest::newRow("read request") << QByteArray::fromHex("010300000001") << 0x0A84;
        // The catalogue's check value of CRC-16/MODBUS.
        QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
        QByteArray everyValue;
        for (int value = 0; value < 256; ++value)
            everyValue.append(char(value));
        QTest::newRow("every byte value, rising") << everyValue << 0xDE6C;
        // The row above keeps its own copy, so reversing in place leaves it unchanged.
        std::reverse(everyValue.begin(), everyValue.end());
        QTest::newRow("every byte value, falling") << everyValue << 0x8A2C;
        // With no bytes to process, the CRC's starting value comes back.
        QTest::newRow("nothing") << QByteArray() << 0xFFFF;
    }

    void crcCheckValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, crc);
        QCOMPARE(modbusCrc16(bytes), quint16(crc));
        // The pointer and length overload must agree with the QByteArray one.
        QCOMPARE(modbusCrc16(bytes.constData(), bytes.size()), quint16(crc));
    }

    void frames_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("function");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("exception");
        QTest::addColumn<QString>("text");

        QTest::newRow("read one holding register")
            << 1 << 3 << QByteArray::fromHex("00000001") << false << "010300000001840A";
        QTest::newRow("buffer reset")
            << 95 << 6 << QByteArray::fromHex("007E0000") << false << "5F06007E0000E4AC";
        QTest::newRow("broadcast buffer reset")
            << 0 << 6 << QByteArray::fromHex("007E0000") << false << "0006007E0000E803";
        // An exception sets the top bit of the function code, so 3 becomes 83, followed by
        // exception code 02.
        QTest::newRow("exception") << 95 << 3 << QByteArray::fromHex("02") << true << "5F8302A123";
        QTest::newRow("empty response") << 95 << 0 << QByteArray() << false << "5F003840";
        // 256 + 95 is 0x15F, of which 5F is sent.
        QTest::newRow("address above 255 keeps its low byte")
            << 256 + 95 << 6 << QByteArray::fromHex("007E0000") << false << "5F06007E0000E4AC";
    }

    void frames()
    {
        QFETCH(int, address);
        QFETCH(int, function);
        QFETCH(QByteArray, data);
        QFETCH(bool, exception);
        QFETCH(QString, text);

        QModbusResponse pdu(QModbusPdu::FunctionCode(function), data);
        if (exception)
            pdu = QModbusExceptionResponse(QModbusPdu::FunctionCode(function),
                                           QModbusPdu::ExceptionCode(data.at(0)));
        QCOMPARE(frameText(makeRTUFrame(&pdu, address)), text);
    }

    void dumpReplyRendersTheRawResult()
    {
        // This reply was never given a result, so it renders like the empty response row: function
        // 0, no data.
        QModbusReply reply(QModbusReply::Common, 95);
        QCOMPARE(dumpReply(&reply, 95), QStringLiteral("5F003840"));
    }
};

QTEST_GUILESS_MAIN(tst_RtuFrame)
#include "tst_rtuframe.moc"
