// Faults against the blocking exchange itself, below the window: replies that do not answer
// their request, a late reply, and a port that goes away while a request waits.

#include "../link/linkfixture.h"

#include <QElapsedTimer>
#include <QModbusReply>

#include <memory>

using sim::Fault;
using sim::Request;

namespace {

using ReplyPtr = std::unique_ptr<QModbusReply>;

const QModbusDataUnit pendingSize(QModbusDataUnit::InputRegisters, 0, 1);

} // namespace

class tst_FaultsLink : public QObject
{
    Q_OBJECT

private slots:
    // The client takes a read answered with another number of registers than asked for as a
    // good reply; the exchange does not.
    void readsOfAnotherQuantityAreRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("registers");
        QTest::newRow("size read without registers")
            << int(Request::PendingRead) << int(Fault::FewerRegisters) << 1;
        QTest::newRow("size read with two registers")
            << int(Request::PendingRead) << int(Fault::WrongByteCount) << 1;
        QTest::newRow("reply read with half the registers")
            << int(Request::ReplyRead) << int(Fault::FewerRegisters) << 6;
        QTest::newRow("reply read one register short")
            << int(Request::ReplyRead) << int(Fault::WrongByteCount) << 6;
    }

    void readsOfAnotherQuantityAreRefused()
    {
        QFETCH(int, kind);
        QFETCH(int, fault);
        QFETCH(int, registers);
        LinkFixture f;
        f.bus.addReader(95).setFault(Request(kind), Fault(fault));
        QVERIFY(f.open());
        const QModbusDataUnit unit =
            kind == int(Request::PendingRead)
                ? pendingSize
                : QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, quint16(registers));
        ReplyPtr reply(f.exchange->read(unit, 95));
        QVERIFY(reply);
        QVERIFY(reply->error() != QModbusDevice::NoError);
        // Asked again once; what arrived is still logged.
        QCOMPARE(f.log.size(), 2 * ModbusExchange::Attempts);
    }

    void repliesThatAnswerAreTaken()
    {
        LinkFixture f;
        f.bus.addReader(95);
        QVERIFY(f.open());
        ReplyPtr read(f.exchange->read(pendingSize, 95));
        QVERIFY(read);
        QCOMPARE(read->error(), QModbusDevice::NoError);
        const QModbusDataUnit reset(QModbusDataUnit::HoldingRegisters, 126, QVector<quint16>{0});
        ReplyPtr write(f.exchange->write(reset, 95));
        QVERIFY(write);
        QCOMPARE(write->error(), QModbusDevice::NoError);
        ReplyPtr raw(f.exchange->raw(CommandTunnel::commandWriteRequest("AT+G?"), 95));
        QVERIFY(raw);
        QCOMPARE(raw->error(), QModbusDevice::NoError);
    }

    // The confirmation of a command write comes only when the reader hears its next request.
    // The retry takes the first attempt's confirmation; the retry's own, arriving during the
    // next command's write, echoes another number of registers and is not taken for its own.
    void heldConfirmationIsNotTakenForTheNextWrite()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open(300, 0));
        f.exchange->setWaitMs(300);
        reader.setCommandFault("AT+SCAN?", Fault::LateIntoNext, 2);
        ReplyPtr first(f.exchange->raw(CommandTunnel::commandWriteRequest("AT+SCAN?"), 95));
        QVERIFY(first);
        QCOMPARE(first->error(), QModbusDevice::NoError);

        ReplyPtr next(f.exchange->raw(CommandTunnel::commandWriteRequest("AT+G?"), 95));
        QVERIFY(next);
        QCOMPARE(next->error(), QModbusDevice::NoError);
        QCOMPARE(f.logLines().last(), "<< " + expectedFrame(95, "1000000003"));
    }

    // A reply that comes 5 s after its request, long after every attempt was given up, is
    // never taken for the answer to a later request, even one that asks the very same thing:
    // the size read again gets the size of now (or nothing while the reader is still busy),
    // never the stale one.
    void replyFiveSecondsLateIsNeverTakenForALaterOne()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open(300, 0));
        f.exchange->setWaitMs(300);
        reader.setLateDelay(5000);
        reader.setFault(Request::PendingRead, Fault::Late, 1); // the late reply will say 0
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ReplyPtr(f.exchange->read(pendingSize, 95)));
        reader.report("abc");

        // Asked again just before the late reply comes, so that it lands in that wait.
        QTest::qWait(4800 - int(clock.elapsed()));
        ReplyPtr next;
        while (!next && clock.elapsed() < 10000)
            next.reset(f.exchange->read(pendingSize, 95));
        QVERIFY(next);
        QCOMPARE(next->error(), QModbusDevice::NoError);
        QCOMPARE(next->result().value(0), quint16(3));
    }

    // The same through the command tunnel: the identification's reply read is answered 5 s
    // late; the commands after it get their own replies, whole.
    void lateReplyReadIsNotTakenForTheNextCommand()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        reader.setIdentification("RD-485 reader with a longer identification");
        QVERIFY(f.open(300, 0));
        f.exchange->setWaitMs(300);
        reader.setLateDelay(5000);
        reader.setFault(Request::ReplyRead, Fault::Late, 1);
        QByteArray reply;
        QVERIFY(!f.tunnel->sendCommand(95, "ATI", &reply));

        QElapsedTimer clock;
        clock.start();
        bool sent = false;
        while (!sent && clock.elapsed() < 8000)
            sent = f.tunnel->sendCommand(95, "AT+G?", &reply);
        QVERIFY(sent);
        QCOMPARE(reply, QByteArray("+G=30\r\nOK\r\n"));
        QVERIFY(f.tunnel->dropBuffers(95));
        QVERIFY(f.tunnel->sendCommand(95, "ATI", &reply));
        QCOMPARE(reply, QByteArray("RD-485 reader with a longer identification\r\nOK\r\n"));
    }

    // The port goes while a request waits: the request ends at once, the client is closed,
    // and later requests are refused at once instead of queueing behind the dead one.
    void portGoneEndsTheWaitAndRefusesLaterRequests()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open());
        reader.setFault(Request::PendingRead, Fault::Silent);
        int errors = 0;
        QObject::connect(f.client.get(), &QModbusDevice::errorOccurred, [&] { ++errors; });
        QTimer::singleShot(100, [&] { f.bus.stop(); });

        ReplyPtr waiting(f.exchange->read(pendingSize, 95));
        if (waiting)
            QVERIFY(waiting->error() != QModbusDevice::NoError);
        QCOMPARE(f.client->state(), QModbusDevice::UnconnectedState);

        const int logged = f.log.size();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i)
            QVERIFY(!f.exchange->read(pendingSize, 95));
        QCOMPARE(f.log.size(), logged + 3); // each attempt logged, none waited for
        QVERIFY2(errors < 1000, qPrintable(QString::number(errors))); // no endless error storm
    }
};

QTEST_GUILESS_MAIN(tst_FaultsLink)
#include "tst_faults_link.moc"
