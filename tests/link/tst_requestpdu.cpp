/*
 * Checks that writeRequestPdu and readRequestPdu turn a QModbusDataUnit into the expected Modbus
 * request, byte for byte. Each function ending in _data fills a table, and Qt Test runs the
 * function of the matching name once per row. A row's expected PDU is the function code followed
 * by the request's data. A lone 00 stands for a request that was refused: function code 0 and no
 * data.
 */
#include "link/requestpdu.h"

#include <QtTest>

class tst_RequestPdu : public QObject
{
    Q_OBJECT

private slots:
    void writes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("start");
        QTest::addColumn<QVector<quint16>>("values");
        QTest::addColumn<QByteArray>("pdu");

        // One value selects function 06, which carries no count; 126 goes out as 007E, high byte
        // first.
        QTest::newRow("single register")
            << int(QModbusDataUnit::HoldingRegisters) << 126 << QVector<quint16>{0}
            << QByteArray::fromHex("06007E0000");
        // Several values select function 0x10: start 0000, count 0002, byte count 04, then the
        // registers.
        QTest::newRow("registers")
            << int(QModbusDataUnit::HoldingRegisters) << 0 << QVector<quint16>{0x4154, 0x4900}
            << QByteArray::fromHex("1000000002044154490"
                                   "0");
        // Any nonzero value must switch the coil on, so 7 becomes FF00 rather than 0007.
        QTest::newRow("single coil on") << int(QModbusDataUnit::Coils) << 5 << QVector<quint16>{7}
                                        << QByteArray::fromHex("050005FF00");
        QTest::newRow("single coil off") << int(QModbusDataUnit::Coils) << 5 << QVector<quint16>{0}
                                         << QByteArray::fromHex("0500050000");
        // Coils are packed lowest bit first: 1,0,1,1,0,0,1,1 gives CD, and the remaining 1,0 gives
        // 01, hence two data bytes.
        QTest::newRow("ten coils")
            << int(QModbusDataUnit::Coils) << 1 << QVector<quint16>{1, 0, 1, 1, 0, 0, 1, 1, 1, 0}
            << QByteArray::fromHex("0F0001000A02CD01");
        QTest::newRow("input registers cannot be written")
            << int(QModbusDataUnit::InputRegisters) << 0 << QVector<quint16>{1}
            << QByteArray::fromHex("00");
    }

    void writes()
    {
        QFETCH(int, type);
        QFETCH(int, start);
        QFETCH(QVector<quint16>, values);
        QFETCH(QByteArray, pdu);

        const QModbusDataUnit unit(QModbusDataUnit::RegisterType(type), start, values);
        const QModbusRequest request = writeRequestPdu(unit);
        QByteArray bytes(1, char(request.functionCode()));
        bytes.append(request.data());
        QCOMPARE(bytes.toHex(), pdu.toHex());
    }

    void reads_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("pdu");

        QTest::newRow("input register")
            << int(QModbusDataUnit::InputRegisters) << 0 << 1 << QByteArray::fromHex("0400000001");
        QTest::newRow("holding registers") << int(QModbusDataUnit::HoldingRegisters) << 125 << 125
                                           << QByteArray::fromHex("03007D007D");
        // The count is in coils, not bytes, so 9 stays 0009.
        QTest::newRow("coils") << int(QModbusDataUnit::Coils) << 2 << 9
                               << QByteArray::fromHex("0100020009");
        QTest::newRow("discrete inputs")
            << int(QModbusDataUnit::DiscreteInputs) << 0 << 3 << QByteArray::fromHex("0200000003");
        QTest::newRow("invalid type")
            << int(QModbusDataUnit::Invalid) << 0 << 3 << QByteArray::fromHex("00");
        // The start column is a signed int so that it can hold -1.
        QTest::newRow("no start address")
            << int(QModbusDataUnit::HoldingRegisters) << -1 << 3 << QByteArray::fromHex("00");
    }

    void reads()
    {
        QFETCH(int, type);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QByteArray, pdu);

        const QModbusDataUnit unit(QModbusDataUnit::RegisterType(type), start, quint16(count));
        const QModbusRequest request = readRequestPdu(unit);
        QByteArray bytes(1, char(request.functionCode()));
        bytes.append(request.data());
        QCOMPARE(bytes.toHex(), pdu.toHex());
    }
};

QTEST_GUILESS_MAIN(tst_RequestPdu)
#include "tst_requestpdu.moc"
