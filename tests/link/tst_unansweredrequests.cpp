#include "link/unansweredrequests.h"

#include <QtTest>

namespace {

QModbusRequest read(QModbusPdu::FunctionCode code, int first, int quantity)
{
    return QModbusRequest(code, quint16(first), quint16(quantity));
}

const QModbusRequest sizeRead = read(QModbusPdu::ReadInputRegisters, 0, 1);
const QModbusRequest bufferReset(QModbusPdu::WriteSingleRegister, quint16(126), quint16(0));

QModbusRequest replyRead(int quantity, int first = 0)
{
    return read(QModbusPdu::ReadHoldingRegisters, first, quantity);
}

QModbusRequest commandWrite(const QByteArray& text)
{
    const int registers = (text.size() + 1) / 2;
    QByteArray data = QByteArray::fromHex("0000") + char(registers >> 8) + char(registers) +
                      char(2 * registers) + text;
    if (text.size() % 2)
        data.append('\0');
    return QModbusRequest(QModbusPdu::WriteMultipleRegisters, data);
}

QModbusResponse normalReplyTo(const QModbusRequest& request)
{
    return QModbusResponse(request.functionCode(), request.data().left(4));
}

QModbusResponse exceptionTo(const QModbusRequest& request)
{
    return QModbusExceptionResponse(request.functionCode(), QModbusPdu::ServerDeviceFailure);
}

// Requests have no equality of their own; their function code and data, as text, do.
QByteArray text(const QModbusRequest& request)
{
    return QByteArray::number(request.functionCode()) + ':' + request.data().toHex();
}

} // namespace

Q_DECLARE_METATYPE(QModbusRequest)

class tst_UnansweredRequests : public QObject
{
    Q_OBJECT

private slots:
    void lookAlike_data()
    {
        QTest::addColumn<QModbusRequest>("a");
        QTest::addColumn<QModbusRequest>("b");
        QTest::addColumn<bool>("alike");
        QTest::newRow("the same size read") << sizeRead << sizeRead << true;
        QTest::newRow("reads of another count") << replyRead(6) << replyRead(7) << false;
        QTest::newRow("same count from another register")
            << replyRead(5) << replyRead(5, 125) << true;
        QTest::newRow("size read and reply read") << sizeRead << replyRead(1) << false;
        QTest::newRow("two resets") << bufferReset << bufferReset << true;
        QTest::newRow("commands of one length")
            << commandWrite("AT+L1") << commandWrite("AT+Z0") << true;
        QTest::newRow("commands of two lengths")
            << commandWrite("ATI") << commandWrite("AT+G?") << false;
        QTest::newRow("write and read") << bufferReset << replyRead(1) << false;
    }

    void lookAlike()
    {
        QFETCH(QModbusRequest, a);
        QFETCH(QModbusRequest, b);
        QFETCH(bool, alike);
        QCOMPARE(repliesLookAlike(a, b), alike);
        QCOMPARE(repliesLookAlike(b, a), alike);
    }

    // A late reply may pass for a new request that looks alike, even the very same one asked
    // again; only a retry of that request may take it.
    void whatCouldBeMistaken()
    {
        UnansweredRequests owed;
        QVERIFY(!owed.couldBeMistaken(95, sizeRead, false));
        owed.add(95, sizeRead);
        QVERIFY(owed.couldBeMistaken(95, sizeRead, false));
        QVERIFY(!owed.couldBeMistaken(95, sizeRead, true));
        QVERIFY(!owed.couldBeMistaken(95, replyRead(1), false));
        QVERIFY(!owed.couldBeMistaken(96, sizeRead, false)); // another reader's replies differ
        owed.add(95, replyRead(4));
        QVERIFY(owed.couldBeMistaken(95, replyRead(4, 125), false));
        QVERIFY(owed.couldBeMistaken(95, replyRead(4), false));
        QVERIFY(!owed.couldBeMistaken(95, replyRead(5), false));
    }

    // The reader answers in order: the answer to a request that cannot be mistaken for an
    // owed one means everything older has come or is lost.
    void answerBringsTheLineInStep()
    {
        UnansweredRequests owed;
        owed.add(95, replyRead(19));
        owed.add(95, commandWrite("ATI"));
        owed.answered(95, sizeRead, normalReplyTo(sizeRead));
        QVERIFY(owed.isEmpty(95));
    }

    // Earlier attempts of the request just answered stay owed: their answer may still come.
    void retriedRequestStaysOwed()
    {
        UnansweredRequests owed;
        owed.add(95, sizeRead);
        owed.add(95, replyRead(3));
        owed.answered(95, sizeRead, normalReplyTo(sizeRead));
        QVERIFY(!owed.isEmpty(95));
        QVERIFY(owed.couldBeMistaken(95, sizeRead, false));
        QVERIFY(!owed.couldBeMistaken(95, replyRead(3), false));
    }

    // An exception names no register or count: it may be the late reply to any owed request
    // with its function code.
    void exceptionLeavesLookalikesOwed()
    {
        UnansweredRequests owed;
        owed.add(95, replyRead(19));
        owed.answered(95, replyRead(1), exceptionTo(replyRead(1)));
        QVERIFY(!owed.isEmpty(95));
        owed.answered(95, sizeRead, exceptionTo(sizeRead));
        QVERIFY(owed.isEmpty(95));
    }

    void probeAsksWhatNobodyIsOwed()
    {
        UnansweredRequests owed;
        QCOMPARE(text(owed.probe(95)), text(sizeRead));
        owed.add(95, sizeRead);
        QCOMPARE(text(owed.probe(95)), text(replyRead(1)));
        owed.add(95, replyRead(1, 125));
        owed.add(95, replyRead(2));
        QCOMPARE(text(owed.probe(95)), text(replyRead(3)));
        QCOMPARE(text(owed.probe(7)), text(sizeRead));
    }
};

QTEST_GUILESS_MAIN(tst_UnansweredRequests)
#include "tst_unansweredrequests.moc"
