/*
 * Checks how text commands travel to a reader through Modbus registers and how the reply comes
 * back. The first tests call the tunnel's static helpers, which build the write request, plan the
 * reads and join the reply, without a bus. The others send real frames to simulated readers: the
 * command is written, the size of the waiting reply is asked for, and the reply is read in as many
 * parts as it needs. They compare the result with the fixture's log and with the requests the
 * reader recorded. Readers have to be added before the fixture is opened.
 */
#include "linkfixture.h"

#include <QModbusReply>

namespace {

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Returns copies in the order of arrival, so requests that come in later do not change the result.
std::vector<sim::Received> requestsOf(sim::VirtualReader* reader, int function)
{
    std::vector<sim::Received> out;
    for (const sim::Received& r : reader->received()) {
        if (r.function == function)
            out.push_back(r);
    }
    return out;
}

} // namespace

// Makes the range known to the meta-type system, so that vectors of it can be test data columns.
Q_DECLARE_METATYPE(CommandTunnel::RegisterRange)

class tst_CommandTunnel : public QObject
{
    Q_OBJECT

private slots:
    void commandWriteRequest_data();
    void commandWriteRequest();
    void replyReads_data();
    void replyReads();
    void extractReply_data();
    void extractReply();

    void workedExampleFramesInOrder();
    void commandsReachTheReaderWithFillByte_data();
    void commandsReachTheReaderWithFillByte();
    void pendingSizes_data();
    void pendingSizes();
    void emptyCommandOnlyFetches();
    void failuresLeaveTheBufferUnchanged_data();
    void failuresLeaveTheBufferUnchanged();
    void broadcastIsWrittenOnceAndNeverRead();
    void silentReaderFailsTheCommand();
    void refusedLocally_data();
    void refusedLocally();
    void addressZeroShortcuts();
};

// The PDU is function 10, first register, register count, byte count and text. "ATI" gives 10 0000
// 0002 04 41544900: three characters, one fill byte, two registers.
void tst_CommandTunnel::commandWriteRequest_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("pdu");
    QTest::newRow("odd length gets a fill byte") << QByteArray("ATI")
                                                 << QByteArray::fromHex("100000000204415449"
                                                                        "00");
    QTest::newRow("even length has none")
        << QByteArray("AT+P") << QByteArray::fromHex("10000000020441542B50");
    QTest::newRow("five bytes") << QByteArray("AT+F?")
                                << QByteArray::fromHex("1000000003064154"
                                                       "2B463F00");
}

void tst_CommandTunnel::commandWriteRequest()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, pdu);
    const QModbusRequest request = CommandTunnel::commandWriteRequest(command);
    // data() leaves out the function code, so it is put in front to compare the whole PDU.
    QByteArray bytes(1, char(request.functionCode()));
    bytes.append(request.data());
    QCOMPARE(hex(bytes), hex(pdu));
}

// Two bytes fit in a register, odd sizes round up, and one read takes at most 125 registers, the
// Modbus limit. 251 bytes need 126 registers, so a second read of 1 register starts at 125.
void tst_CommandTunnel::replyReads_data()
{
    using Ranges = QVector<CommandTunnel::RegisterRange>;
    QTest::addColumn<int>("pending");
    QTest::addColumn<Ranges>("reads");
    QTest::newRow("0") << 0 << Ranges{};
    QTest::newRow("1") << 1 << Ranges{{0, 1}};
    QTest::newRow("12") << 12 << Ranges{{0, 6}};
    QTest::newRow("250") << 250 << Ranges{{0, 125}};
    QTest::newRow("251") << 251 << Ranges{{0, 125}, {125, 1}};
    QTest::newRow("500") << 500 << Ranges{{0, 125}, {125, 125}};
}

void tst_CommandTunnel::replyReads()
{
    using Ranges = QVector<CommandTunnel::RegisterRange>;
    QFETCH(int, pending);
    QFETCH(Ranges, reads);
    QCOMPARE(CommandTunnel::replyReads(pending), reads);
}

// The byte count the reader stated, the bytes received and the pending size must agree, with the
// pending size rounded up to whole registers. 3 pending bytes come as 4, and the last is dropped.
void tst_CommandTunnel::extractReply_data()
{
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<QByteArray>("registerBytes");
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("even") << 4 << QByteArray("OK\r\n") << 4 << true << QByteArray("OK\r\n");
    // The length is given because the text holds a zero byte; without it the array would end at
    // "abc".
    QTest::newRow("odd drops the fill byte")
        << 4 << QByteArray("abc\0", 4) << 3 << true << QByteArray("abc");
    QTest::newRow("byte count short") << 2 << QByteArray("OK\r\n") << 4 << false << QByteArray();
    QTest::newRow("data short") << 4 << QByteArray("OK") << 4 << false << QByteArray();
    // Byte counts of several reads are added up: 250 + 2 = 252 for 251 pending bytes, the last one
    // being fill.
    QTest::newRow("two reads") << 252 << QByteArray(252, 'x') << 251 << true
                               << QByteArray(251, 'x');
}

void tst_CommandTunnel::extractReply()
{
    QFETCH(int, byteCount);
    QFETCH(QByteArray, registerBytes);
    QFETCH(int, pending);
    QFETCH(bool, ok);
    QFETCH(QByteArray, reply);
    // A known text shows whether a refused reply leaves the caller's buffer alone.
    QByteArray out = "untouched";
    QCOMPARE(CommandTunnel::extractReply(byteCount, registerBytes, pending, &out), ok);
    QCOMPARE(out, ok ? reply : QByteArray("untouched"));
}

void tst_CommandTunnel::workedExampleFramesInOrder()
{
    LinkFixture f;
    f.bus.addReader(95).setIdentification("ABCDEF"); // "ABCDEF\r\nOK\r\n": 12 bytes
    QVERIFY(f.open());

    QByteArray reply;
    QVERIFY(f.tunnel->sendCommand(95, "ATI", &reply));
    QCOMPARE(reply, QByteArray("ABCDEF\r\nOK\r\n"));
    // The last pair in the log: zero written to register 0x007E with function 6, which the reader
    // confirms with the same bytes.
    QVERIFY(f.tunnel->dropBuffers(95));

    // The size is read with function 04 and comes back as 000C, 12 bytes. The reply is then read
    // with function 03 as 6 registers. A further frame or another order fails the comparison.
    const QStringList expected{
        ">> 5F10000000020441544900A43A",
        "<< 5F10000000024CB6",
        ">> 5F04000000013CB4",
        "<< 5F0402000C10F8",
        ">> 5F0300000006C8B6",
        "<< " + expectedFrame(95, "030C" + QByteArray("ABCDEF\r\nOK\r\n").toHex()),
        ">> 5F06007E0000E4AC",
        "<< 5F06007E0000E4AC",
    };
    QCOMPARE(f.logLines(), expected);
}

// quantity counts registers, so 5 characters need 3. The last column is what is sent, fill byte
// included.
void tst_CommandTunnel::commandsReachTheReaderWithFillByte_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QByteArray>("registers");
    QTest::newRow("ATI") << QByteArray("ATI") << 2 << QByteArray("ATI\0", 4);
    QTest::newRow("AT+F?") << QByteArray("AT+F?") << 3 << QByteArray("AT+F?\0", 6);
    QTest::newRow("AT+P") << QByteArray("AT+P") << 2 << QByteArray("AT+P");
}

void tst_CommandTunnel::commandsReachTheReaderWithFillByte()
{
    QFETCH(QByteArray, command);
    QFETCH(int, quantity);
    QFETCH(QByteArray, registers);

    LinkFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    QVERIFY(f.open());
    QByteArray reply;
    QVERIFY(f.tunnel->sendCommand(95, command, &reply));

    const auto writes = requestsOf(&reader, 16);
    QCOMPARE(int(writes.size()), 1);
    QCOMPARE(writes[0].firstRegister, 0);
    QCOMPARE(writes[0].quantity, quantity);
    // The reader must see the command without the fill byte, while the raw registers checked below
    // must contain it.
    QCOMPARE(QByteArray::fromStdString(writes[0].command), command);
    const QByteArray pdu(reinterpret_cast<const char*>(writes[0].pdu.data()),
                         int(writes[0].pdu.size()));
    // The first 6 bytes of the PDU are function, first register, register count and byte count (1
    // + 2 + 2 + 1); the text starts behind them.
    QCOMPARE(hex(pdu.mid(6)), hex(registers));
}

// The same borders as for replyReads(), this time sent over the bus: a size of 250 still fits one
// read, 251 needs two.
void tst_CommandTunnel::pendingSizes_data()
{
    using Ranges = QVector<CommandTunnel::RegisterRange>;
    QTest::addColumn<int>("size");
    QTest::addColumn<Ranges>("reads");
    QTest::newRow("0") << 0 << Ranges{};
    QTest::newRow("1") << 1 << Ranges{{0, 1}};
    QTest::newRow("250") << 250 << Ranges{{0, 125}};
    QTest::newRow("251") << 251 << Ranges{{0, 125}, {125, 1}};
    QTest::newRow("500") << 500 << Ranges{{0, 125}, {125, 125}};
}

void tst_CommandTunnel::pendingSizes()
{
    using Ranges = QVector<CommandTunnel::RegisterRange>;
    QFETCH(int, size);
    QFETCH(Ranges, reads);

    std::string canned;
    // Changing letters show parts joined in the wrong order or read twice: the second read starts
    // at byte 250 with 'q', not 'a'.
    for (int i = 0; i < size; ++i)
        canned.push_back(char('a' + i % 26));
    LinkFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    reader.setCannedReply("AT+Q", canned);
    QVERIFY(f.open());

    // The old content has to be replaced, also by an empty reply when the size is 0.
    QByteArray reply = "stale";
    QVERIFY(f.tunnel->sendCommand(95, "AT+Q", &reply));
    QCOMPARE(reply, QByteArray::fromStdString(canned));

    Ranges sent;
    for (const sim::Received& r : requestsOf(&reader, 3))
        sent.append({r.firstRegister, r.quantity});
    QCOMPARE(sent, reads);
}

// Nothing is written for an empty command. The one request is the size query, function 4; it finds
// nothing waiting, so no read follows, and the call still succeeds with an empty reply.
void tst_CommandTunnel::emptyCommandOnlyFetches()
{
    LinkFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    QVERIFY(f.open());
    QByteArray reply = "stale";
    QVERIFY(f.tunnel->sendCommand(95, QByteArray(), &reply));
    QVERIFY(reply.isEmpty());
    QCOMPARE(int(reader.received().size()), 1);
    QCOMPARE(reader.received().front().function, 4);
}

// The enums travel as int, so they need no meta-type, and are cast back in the test. The last
// column counts the function 3 requests: 0 when the command fails before the reply is read, 1 when
// an exception answers the read, since that is not asked again.
void tst_CommandTunnel::failuresLeaveTheBufferUnchanged_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("replyReads");
    // A reply that does not answer its read is asked for once more.
    QTest::newRow("wrong byte count")
        << int(sim::Request::ReplyRead) << int(sim::Fault::WrongByteCount) << 2;
    QTest::newRow("exception to the command write")
        << int(sim::Request::CommandWrite) << int(sim::Fault::Exception) << 0;
    QTest::newRow("exception to the pending size")
        << int(sim::Request::PendingRead) << int(sim::Fault::Exception) << 0;
    QTest::newRow("exception to the reply read")
        << int(sim::Request::ReplyRead) << int(sim::Fault::Exception) << 1;
    QTest::newRow("pending size above 500 is not read")
        << int(sim::Request::PendingRead) << int(sim::Fault::OversizedPending) << 0;
}

void tst_CommandTunnel::failuresLeaveTheBufferUnchanged()
{
    QFETCH(int, kind);
    QFETCH(int, fault);
    QFETCH(int, replyReads);

    LinkFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    // The fault applies to one kind of request, so the steps before it work as usual and the
    // failure comes from the step named in the row.
    reader.setFault(sim::Request(kind), sim::Fault(fault));
    QVERIFY(f.open());

    QByteArray reply = "untouched";
    QVERIFY(!f.tunnel->sendCommand(95, "AT+G?", &reply));
    QCOMPARE(reply, QByteArray("untouched"));
    QCOMPARE(int(requestsOf(&reader, 3).size()), replyReads);
}

// Address 0 reaches both readers and neither may answer. The command therefore counts as done once
// it is written, the reply is emptied, and the log holds the single outgoing frame.
void tst_CommandTunnel::broadcastIsWrittenOnceAndNeverRead()
{
    LinkFixture f;
    sim::VirtualReader& first = f.bus.addReader(5);
    sim::VirtualReader& second = f.bus.addReader(95);
    QVERIFY(f.open());

    QByteArray reply = "stale";
    QVERIFY(f.tunnel->sendCommand(0, "AT+L1", &reply));
    QVERIFY(reply.isEmpty());
    QCOMPARE(f.logLines().size(), 1);
    QVERIFY(f.logLines().first().startsWith(">> 0010"));

    for (sim::VirtualReader* reader : {&first, &second}) {
        // No confirmation tells when the readers have the frame, so the test waits for it instead
        // of checking at once.
        QTRY_COMPARE(int(reader->received().size()), 1);
        QVERIFY(reader->received().front().broadcast);
        QCOMPARE(reader->commands(), std::vector<std::string>{"AT+L1"});
    }
}

// Address 17 has no reader, so nothing answers. Unlike the failures above, where the reader did
// answer, the reply buffer is emptied here.
void tst_CommandTunnel::silentReaderFailsTheCommand()
{
    LinkFixture f;
    f.bus.addReader(95);
    // 300 ms and no retries for the client, so that it sends nothing again by itself and the
    // frames in the log come from the layers above it.
    QVERIFY(f.open(300, 0));
    f.exchange->setWaitMs(200); // the wait runs out before the client gives up

    QByteArray reply = "stale";
    QVERIFY(!f.tunnel->sendCommand(17, "ATI", &reply));
    QVERIFY(reply.isEmpty());
    // The write goes out twice; nothing is read after it stayed unconfirmed.
    QCOMPARE(f.logLines().size(), 2);
}

void tst_CommandTunnel::refusedLocally_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("longer than 246 bytes") << QByteArray(247, 'A');
}

void tst_CommandTunnel::refusedLocally()
{
    QFETCH(QByteArray, command);
    LinkFixture f;
    f.bus.addReader(95);
    QVERIFY(f.open());
    QByteArray reply = "untouched";
    QVERIFY(!f.tunnel->sendCommand(95, command, &reply));
    QCOMPARE(reply, QByteArray("untouched"));
    // The length is checked before anything is sent: an empty log means that no frame went out.
    QVERIFY(f.log.isEmpty());
    // 246 bytes are 123 registers, the most that one Modbus write of registers can carry, so this
    // length must still pass.
    QByteArray longest(246, 'A');
    QVERIFY(f.tunnel->sendCommand(95, longest, &reply));
}

// With address 0 nobody can report a size, so the query is refused before sending and size keeps
// its -1. Dropping the buffers does go out as a broadcast and reaches the reader, yet returns
// false, so false does not mean here that nothing was sent.
void tst_CommandTunnel::addressZeroShortcuts()
{
    LinkFixture f;
    sim::VirtualReader& reader = f.bus.addReader(95);
    QVERIFY(f.open());

    int size = -1;
    QVERIFY(!f.tunnel->getPendingBufferSize(0, &size));
    QCOMPARE(size, -1);
    QVERIFY(f.log.isEmpty());

    QVERIFY(!f.tunnel->dropBuffers(0));
    QCOMPARE(f.logLines(), QStringList{">> 0006007E0000E803"});
    QTRY_COMPARE(int(reader.received().size()), 1);
    QCOMPARE(reader.received().front().function, 6);
}

// The serial client needs an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(tst_CommandTunnel)
#include "tst_commandtunnel.moc"
