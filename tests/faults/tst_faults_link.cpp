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
        QCOMPARE(f.log.size(), 2); // what arrived is still logged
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

    // The confirmation of a command write that was given up on arrives in the next command
    // write. It echoes another number of registers, so it is not taken for that write's.
    void staleConfirmationIsRefused()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open(300, 0));
        f.exchange->setWaitMs(300);
        reader.setCommandFault("AT+SCAN?", Fault::LateIntoNext);
        QVERIFY(!f.exchange->raw(CommandTunnel::commandWriteRequest("AT+SCAN?"), 95));
        reader.clearFaults();

        ReplyPtr next(f.exchange->raw(CommandTunnel::commandWriteRequest("AT+G?"), 95));
        QVERIFY(next);
        QCOMPARE(next->error(), QModbusDevice::ProtocolError);
        QCOMPARE(f.logLines().last(), "<< " + expectedFrame(95, "1000000004"));
    }

    // A reply 2.5 s late for a size read. The next size read goes out only once it has come
    // and gone, so it gets the size of now, not the stale one.
    void lateReplyIsNotTakenForTheNext()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open(ModbusExchange::ReplyWaitMs, 0));
        reader.setFault(Request::PendingRead, Fault::Late);
        ReplyPtr given(f.exchange->read(pendingSize, 95)); // the late reply will say 0
        QVERIFY(!given || given->error() != QModbusDevice::NoError);
        reader.clearFaults();
        reader.report("abc");

        ReplyPtr next(f.exchange->read(pendingSize, 95));
        QVERIFY(next);
        QCOMPARE(next->error(), QModbusDevice::NoError);
        QCOMPARE(next->result().value(0), quint16(3));
        QCOMPARE(int(reader.received().size()), 2);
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
