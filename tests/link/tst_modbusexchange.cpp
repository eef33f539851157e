/*
 * Drives ModbusExchange against virtual readers, mostly over a pseudo-terminal and once over TCP,
 * and checks what it returns and what it logs. A call blocks until the request is settled, so the
 * tests look at the reply and the log right after it. Three results are told apart: a reply
 * without error, a reply that carries an error, and null when nothing usable came. The log has a
 * ">>" line for an attempt and a "<<" line for a response, which makes the number of attempts
 * visible. Fixtures, clients and exchanges are declared before the reply, so the reply is deleted
 * first.
 */
#include "linkfixture.h"

#include <QElapsedTimer>
#include <QModbusReply>
#include <QModbusTcpClient>

#include <sys/prctl.h>

class tst_ModbusExchange : public QObject
{
    Q_OBJECT

private slots:
    void answeredRequestLogsBothFrames()
    {
        LinkFixture f;
        f.bus.addReader(95);
        QVERIFY(f.open());
        std::unique_ptr<QModbusReply> reply(
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95));
        QVERIFY(reply);
        QCOMPARE(reply->error(), QModbusDevice::NoError);
        // The request reads address 5F, function 04, start 0000, count 0001, then the CRC. The
        // reply's 04020000 is function 04, two data bytes and a register of zero.
        QCOMPARE(f.logLines(),
                 (QStringList{">> 5F04000000013CB4", "<< " + expectedFrame(95, "04020000")}));
    }

    // The client's gap before each request is a timer of this thread: while a request is under
    // way the kernel may not end it late for its timer slack, and afterwards the thread has its
    // own slack back.
    void requestWaitsWithoutTimerSlackAndGivesItBack()
    {
        LinkFixture f;
        f.bus.addReader(95);
        QVERIFY(f.open());
        // Differs from the usual Linux default of 50000 ns, so getting it back shows that the
        // thread's own value was restored and not merely reset to the default.
        constexpr unsigned long ownSlackNs = 40000;
        QCOMPARE(prctl(PR_SET_TIMERSLACK, ownSlackNs, 0UL, 0UL, 0UL), 0);
        // Stays -1 if the port never reports a write, which makes the comparison below fail
        // instead of passing unnoticed.
        long slackWhileWaiting = -1;
        QIODevice* port = f.client->findChild<QIODevice*>();
        QVERIFY(port);
        // bytesWritten comes while read() is still waiting, which is the only moment this test can
        // see the lowered slack. The slack belongs to the calling thread, so the slot has to run
        // in the thread that makes the request, as it does here.
        QObject::connect(port, &QIODevice::bytesWritten, port,
                         [&] { slackWhileWaiting = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL); });
        std::unique_ptr<QModbusReply> reply(
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95));
        QVERIFY(reply);
        QCOMPARE(slackWhileWaiting, 1L);
        QCOMPARE(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), long(ownSlackNs));
        prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL); // back to the default
    }

    // Address 0 is the Modbus broadcast, which no server answers. Null is therefore the normal
    // result here and does not mean the write failed.
    void broadcastLogsTheRequestOnlyAndWaitsForNothing()
    {
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        QVERIFY(f.open());
        QElapsedTimer clock;
        clock.start();
        QModbusReply* reply = f.exchange->write(
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 126, QVector<quint16>{0}), 0);
        QVERIFY(!reply);
        QVERIFY(clock.elapsed() < ModbusExchange::ReplyWaitMs);
        // 00 is the broadcast address, 06 the single register write, 007E register 126 and 0000
        // its value. There is one line only, so a broadcast is not repeated for want of a reply.
        QCOMPARE(f.logLines(), QStringList{">> 0006007E0000E803"});
        // The write returns without waiting, so the reader may take in the frame only after the
        // event loop has run for a while.
        QTRY_COMPARE(int(reader.received().size()), 1);
    }

    // An exception is an answer: the reply is returned with its error instead of null, and the
    // request is not sent again. In the log 84 is function 04 with the high bit set, followed by
    // exception code 4.
    void exceptionResponseComesBackWithItsError()
    {
        LinkFixture f;
        f.bus.addReader(95).setFault(sim::Request::PendingRead, sim::Fault::Exception);
        QVERIFY(f.open());
        std::unique_ptr<QModbusReply> reply(
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95));
        QVERIFY(reply);
        QCOMPARE(reply->error(), QModbusDevice::ProtocolError);
        QCOMPARE(f.logLines(),
                 (QStringList{">> 5F04000000013CB4", "<< " + expectedFrame(95, "8404")}));
    }

    void silentServerGivesNullAfterTheWait()
    {
        LinkFixture f;
        f.bus.addReader(95);
        QVERIFY(f.open(150, 0));
        f.exchange->setWaitMs(150);
        // No reader has address 17, so the line stays silent for the whole wait, in both attempts.
        QModbusReply* reply =
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 17);
        QVERIFY(!reply);
        // Every attempt is logged; the client ending it at the end of the wait adds nothing.
        const QString request = ">> " + expectedFrame(17, "0400000001");
        QCOMPARE(f.logLines(), (QStringList{request, request}));
    }

    void clientTimeoutBeforeTheWaitLogsAnEmptyResponse_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("silent") << int(sim::Fault::Silent);
        QTest::newRow("bad CRC") << int(sim::Fault::BadCrc);
    }

    // The client ends the request itself here, before the exchange stops waiting, and that leaves
    // a "<<" line which a wait that simply runs out does not. Its response is empty, so the line
    // holds address 5F, function code 00 and the CRC 3840. A spoiled reply looks the same as
    // silence in this log, and both are asked twice.
    void clientTimeoutBeforeTheWaitLogsAnEmptyResponse()
    {
        QFETCH(int, fault);
        LinkFixture f;
        f.bus.addReader(95).setFault(sim::Request::PendingRead, sim::Fault(fault));
        QVERIFY(f.open(100, 0));
        std::unique_ptr<QModbusReply> reply(
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95));
        QVERIFY(!reply); // an empty reply is no answer
        QCOMPARE(f.logLines(), (QStringList{">> 5F04000000013CB4", "<< 5F003840",
                                            ">> 5F04000000013CB4", "<< 5F003840"}));
    }

    // A request that the client will not take is logged before it fails and is not tried again. In
    // the frame, 10 is the multiple register write, 0002 the register count and 04 the byte count;
    // the three letters of ATI are filled up with a zero byte to make two whole registers.
    void refusedRequestLogsTheAttemptOnly()
    {
        QModbusRtuSerialMaster client; // never connected
        ModbusExchange exchange(&client);
        QStringList log;
        exchange.setLogger([&](const QString& d, const QString& data) { log << d + ' ' + data; });
        QVERIFY(!exchange.raw(CommandTunnel::commandWriteRequest("ATI"), 95));
        QCOMPARE(log, QStringList{">> 5F10000000020441544900A43A"});
    }

    // With one attempt, as a bus scan makes them, silence is not asked again, but a reply that
    // came spoiled is: the exchange hears the bytes on the client's own serial port.
    void singleAttemptRetriesOnlyWhatCameSpoiled_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("answered");
        QTest::newRow("silent") << int(sim::Fault::Silent) << false;
        QTest::newRow("bad CRC") << int(sim::Fault::BadCrc) << true;
        QTest::newRow("noise before") << int(sim::Fault::GarbageBefore) << true;
    }

    void singleAttemptRetriesOnlyWhatCameSpoiled()
    {
        QFETCH(int, fault);
        QFETCH(bool, answered);
        LinkFixture f;
        sim::VirtualReader& reader = f.bus.addReader(95);
        // The fault is used up by the first request, so a second one would be answered properly.
        // The count of received requests thus shows whether the exchange asked again: 1 after
        // silence, 2 after a spoiled reply.
        reader.setFault(sim::Request::PendingRead, sim::Fault(fault), 1);
        QVERIFY(f.open(200, 0));
        f.exchange->setWaitMs(200);
        f.exchange->setAttempts(1);
        std::unique_ptr<QModbusReply> reply(
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95));
        QCOMPARE(bool(reply), answered);
        QCOMPARE(int(reader.received().size()), answered ? 2 : 1);
    }

    void lateAnswerCountsAsNone()
    {
        LinkFixture f;
        f.bus.addReader(95).setFault(sim::Request::PendingRead, sim::Fault::Late);
        // The long client timeout leaves it to the exchange's own wait to end the attempt.
        QVERIFY(f.open(5000, 0));
        QElapsedTimer clock;
        clock.start();
        QModbusReply* reply =
            f.exchange->read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95);
        QVERIFY(!reply);
        // The 50 ms allow for timers that fire slightly early. The log then holds one line per
        // attempt and no response line, so the late answer is not logged either.
        QVERIFY(clock.elapsed() >= ModbusExchange::Attempts * ModbusExchange::ReplyWaitMs - 50);
        QCOMPARE(f.logLines().size(), ModbusExchange::Attempts);
    }

    // Over TCP the client pairs a reply with its request by transaction identifier alone; the
    // header must also carry the unit the request went to, under the Modbus protocol.
    void tcpReplyWithAnotherHeaderIsNoAnswer_data()
    {
        QTest::addColumn<bool>("otherUnit");
        QTest::addColumn<int>("protocolId");
        QTest::addColumn<int>("times"); // how many replies come so
        QTest::addColumn<bool>("answered");
        QTest::newRow("other unit") << true << 0 << int(sim::VirtualReader::Always) << false;
        // No reader fault is set in this row, because the protocol identifier is set on the bus;
        // times only tells the check at the end that the request is repeated.
        QTest::newRow("other protocol") << false << 1 << int(sim::VirtualReader::Always) << false;
        QTest::newRow("other unit once") << true << 0 << 1 << true;
        QTest::newRow("sound header") << false << 0 << 0 << true;
    }

    void tcpReplyWithAnotherHeaderIsNoAnswer()
    {
        QFETCH(bool, otherUnit);
        QFETCH(int, protocolId);
        QFETCH(int, times);
        QFETCH(bool, answered);
        sim::VirtualBus bus;
        sim::VirtualReader& reader = bus.addReader(95);
        if (otherUnit)
            reader.setFault(sim::Request::PendingRead, sim::Fault::OtherAddress, times);
        bus.setTcpReplyProtocolId(protocolId);
        std::string error;
        // The bus picks the TCP port when given 0, so the client has to take it from tcpPort()
        // after this call.
        QVERIFY2(bus.start(&error) && bus.startTcp(0, &error), error.c_str());
        QModbusTcpClient client;
        client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
        client.setConnectionParameter(QModbusDevice::NetworkPortParameter, bus.tcpPort());
        ModbusExchange exchange(&client);
        exchange.setWaitMs(1000);
        QVERIFY(client.connectDevice());
        QTRY_COMPARE(client.state(), QModbusDevice::ConnectedState);

        std::unique_ptr<QModbusReply> reply(
            exchange.read(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, 1), 95));
        // A reply with a wrong header is handed back with an error, unlike silence, which gives
        // null.
        QVERIFY(reply);
        QCOMPARE(reply->error() == QModbusDevice::NoError, answered);
        if (!answered)
            QCOMPARE(reply->errorString(), QString("The reply does not answer the request."));
        // A refused reply is asked for again.
        QCOMPARE(int(reader.received().size()), times == 0 ? 1 : ModbusExchange::Attempts);
        client.disconnectDevice();
    }
};

QTEST_GUILESS_MAIN(tst_ModbusExchange)
#include "tst_modbusexchange.moc"
