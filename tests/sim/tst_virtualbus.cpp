/*
 * Runs simulated readers on a pseudo-terminal bus and checks what a client at the other end gets,
 * from exact frames to injected faults, delays, line settings and a listening tap. Tests open the
 * bus's device path with ModbusMaster, which reports libmodbus errors, or with RawLine, which
 * shows the bytes. A full command exchange is a write of the text, a read of the pending size, a
 * read of the reply and a reset. Faults are set on the VirtualReader before the request they
 * should hit, and its record, settings and pending reply are inspected afterwards.
 */
#include "modbusmaster.h"
#include "rawline.h"
#include "sim/linetiming.h"
#include "sim/virtualbus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using sim::Fault;
using sim::Request;

// What a client hears back from a reader.
enum class Heard
{
    Answer,
    Garbled, // as many bytes as the answer, but no frame
    Nothing,
};

// Qt Test keeps table columns as QVariant, so these types must be declared to the meta-type system
// before addColumn and QFETCH can use them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(sim::Fault)
Q_DECLARE_METATYPE(sim::Request)
Q_DECLARE_METATYPE(Heard)

namespace {

// How long a master waits where the test expects no answer; answers that do come arrive
// within a few milliseconds.
constexpr int silenceMs = 300;
// What a delay of D ms may fall short of D on the test's clock, and the most an answer that
// is not held back may take.
constexpr int clockSlackMs = 20;
// Has to stay well below the 300 ms delays it is set against, so that a delayed answer cannot pass
// for a prompt one. It also covers a whole command exchange of four requests, not just one answer.
constexpr int promptMs = 150;

// Reads input register 0 of the reader at 95, and the answer when nothing is waiting.
const QByteArray pendingRequest = QByteArray::fromHex("5F04000000013CB4");

// A running bus with readers at the given addresses.
struct Line
{
    // Starts the bus with its readers already on it. A failed start only logs a warning and leaves
    // started false, so a test that wants a clear cause has to check that flag itself, as
    // masterReadsPendingSize does.
    explicit Line(std::initializer_list<int> addresses = {95})
    {
        for (int address : addresses)
            bus.addReader(address);
        std::string error;
        started = bus.start(&error);
        if (!started)
            qWarning("bus did not start: %s", error.c_str());
    }
    // A reader must exist at the address, since the pointer from the bus is dereferenced
    // unchecked. After a power cycle that gives the reader a new address the old one yields a null
    // pointer, so a test that changes the address takes a reference first and keeps it.
    sim::VirtualReader& reader(int address = 95) { return *bus.reader(address); }

    // Tests declare their client after the Line, and locals are destroyed in reverse order, so the
    // client's port is closed before the bus goes away.
    sim::VirtualBus bus;
    bool started = false;
};

// QDir::System is needed because many entries in /proc/self/fd are links to pipes, sockets or
// devices, which a plain listing would leave out. The descriptor opened for the listing itself may
// be counted as well, so only a comparison of two counts means anything.
int countEntries(const char* directory)
{
    return QDir(QString::fromLatin1(directory))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

// The frame with its Modbus RTU CRC appended, low byte first.
QByteArray withCrc(const QByteArray& frame)
{
    // For the bytes 5F 04 00 00 00 01 the result is 0xB43C, which goes out as 3C B4, the end of
    // pendingRequest.
    quint16 crc = 0xFFFF;
    for (const char byte : frame) {
        // Where char is signed, a byte such as 0x83 would widen to 0xFF83 without the cast and
        // disturb the high half of the CRC.
        crc ^= quint8(byte);
        // Bits are taken from the low end, so the polynomial appears in its reflected form,
        // 0xA001, and the register shifts right.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return frame + char(crc & 0xFF) + char(crc >> 8);
}

// Recomputes the CRC over all but the last two bytes and compares the whole frame. The size test
// matters: an empty body has the CRC FFFF, so the two bytes FF FF alone would otherwise count as a
// frame.
bool crcFits(const QByteArray& frame)
{
    return frame.size() > 2 && withCrc(frame.left(frame.size() - 2)) == frame;
}

// Bytes arrived where an answer of that size was due, but they do not make a frame.
bool isGarbled(const QByteArray& wire, int size)
{
    // The exact size is required, so silence or an answer cut short does not count as garbled.
    return wire.size() == size && !crcFits(wire);
}

// The letters repeat every 26 bytes, which does not divide the 250 bytes of a full read. A second
// read therefore starts at 'q' (250 % 26 is 16), and a reply put together from the wrong register
// offset does not match.
std::string pattern(int size)
{
    std::string text;
    for (int i = 0; i < size; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

} // namespace

// Each private slot is one test. A slot named like another with _data added fills a table, and its
// partner then runs once per row with a fresh Line, so no fault or setting carries over between
// rows.
class tst_VirtualBus : public QObject
{
    Q_OBJECT

private slots:
    void masterReadsPendingSize();
    void exchangeFramesAreExact();
    void commandRoundTrip();
    void cannedReplySizes_data();
    void cannedReplySizes();
    void readersAnswerOnlyTheirAddress();
    void broadcastReachesAllAndIsAnsweredByNone();
    void addressWithoutReaderIsSilent();
    void requestFaults_data();
    void requestFaults();
    void commandFaults();
    void answerFaultsOnTheWire_data();
    void answerFaultsOnTheWire();
    void heldAnswerGoesOutWithTheNextRequest();
    void reportedTextWaitsForAPoll();
    void lateAnswerComesAfterTheWait();
    void countedFaultSpoilsThatManyAnswers_data();
    void countedFaultSpoilsThatManyAnswers();
    void countedCommandFaults();
    void commandWrongByteCountSpoilsItsReplyReads();
    void silentReaderHearsButNeitherAnswersNorActs();
    void broadcastLeavesCountedFault();
    void countedLateAnswerWithShortDelay();
    void replyDelayHoldsEveryAnswer();
    void commandDelayHoldsItsExchange();
    void requestsDuringADelayWaitTheirTurn();
    void clearFaultsClearsDelays();
    void recordKeepsRequestsAndCommands();
    void firmwareModeSilencesReader();
    void newAddressTakesEffectAfterPowerCycle();
    void frameTime();
    void answerDelay_data();
    void answerDelay();
    void lineEmulationHoldsAnswer();
    void noiseDoesNotDerailTheLine();
    void readerHearsOnlyItsLine_data();
    void readerHearsOnlyItsLine();
    void clientMayChangeItsLineBetweenRequests();
    void libmodbusMasterFindsTheReadersLine();
    void garbledReaderSpoilsEveryAnswer();
    void echoingAdapter_data();
    void echoingAdapter();
    void tapHearsTheLineBothWays();
    void readerAddedWhileRunning();
    void startStopRepeatedly();
    void stopWhileAnswerIsHeld();
    void linkIsPublishedAndRemoved();
    void linkLeavesOtherFilesAlone();
};

void tst_VirtualBus::masterReadsPendingSize()
{
    Line line;
    QVERIFY(line.started);
    QVERIFY(line.bus.isRunning());
    QVERIFY(QFileInfo::exists(QString::fromStdString(line.bus.devicePath())));
    ModbusMaster master(line.bus.devicePath(), 95);
    QVERIFY(master.isConnected());
    // An optional holding 0 means the reader answered that nothing waits; a failed request gives
    // an empty optional.
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
}

void tst_VirtualBus::exchangeFramesAreExact()
{
    Line line;
    line.reader().setIdentification("RD-485");
    RawLine raw(line.bus.devicePath());
    QVERIFY(raw.isOpen());

    // "ATI" with its fill byte, the pending size, the reply, the reset.
    QVERIFY(raw.send(QByteArray::fromHex("5F10000000020441544900A43A")));
    // The request addresses 0x5F, which is 95, with function 0x10: from register 0, two registers,
    // four bytes, 41 54 49 00. The answer repeats the address, function, start and register count,
    // without the data.
    QCOMPARE(raw.receive(8).toHex().toUpper(), QByteArray("5F10000000024CB6"));
    QVERIFY(raw.send(QByteArray::fromHex("5F04000000013CB4")));
    // The value 000C is 12, the length of RD-485, OK and their two line ends. The fill byte of the
    // command is not part of any count here.
    QCOMPARE(raw.receive(7).toHex().toUpper(), QByteArray("5F0402000C10F8"));
    QVERIFY(raw.send(QByteArray::fromHex("5F0300000006C8B6")));
    // Six registers carry those 12 bytes; with three bytes of header and two of CRC the frame has
    // 17.
    const QByteArray reply = raw.receive(17);
    QCOMPARE(reply.size(), 17);
    QCOMPARE(reply.left(15), QByteArray::fromHex("5F030C") + QByteArray("RD-485\r\nOK\r\n"));
    // The reset writes 0 to register 0x7E, which is 126. A function 6 answer is a copy of its
    // request, so both frames are the same eight bytes.
    QVERIFY(raw.send(QByteArray::fromHex("5F06007E0000E4AC")));
    QCOMPARE(raw.receive(8).toHex().toUpper(), QByteArray("5F06007E0000E4AC"));
    QVERIFY(raw.staysQuiet(50));
    QVERIFY(line.reader().pendingReply().empty());
}

void tst_VirtualBus::commandRoundTrip()
{
    Line line;
    ModbusMaster master(line.bus.devicePath(), 95);
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("+G=30\r\nOK\r\n"));
    QCOMPARE(master.command("AT+G=42"), std::optional<std::string>("OK\r\n"));
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("+G=42\r\nOK\r\n"));
    // Looks into the reader itself, so a reply that merely claimed the new gain would not be
    // enough.
    QCOMPARE(line.reader().settings().gain, 42);
    // An unknown command is still a valid Modbus write. The refusal comes as reply text, not as an
    // exception, so command() returns a value.
    QCOMPARE(master.command("AT+NONSENSE"), std::optional<std::string>("ERROR\r\n"));
}

void tst_VirtualBus::cannedReplySizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("lastReadFirst");
    QTest::addColumn<int>("lastReadCount");
    // With nothing pending there is no reply read at all; -1 tells the test to expect the
    // pending-size read as the last request instead.
    QTest::newRow("empty") << 0 << 0 << -1 << 0;
    QTest::newRow("one byte") << 1 << 1 << 0 << 1;
    QTest::newRow("one full read") << 250 << 250 << 0 << 125;
    // 251 bytes need 126 registers, one more than a single Modbus read may ask for. The first read
    // takes registers 0 to 124, and the second starts at 125 and fetches one.
    QTest::newRow("one byte more") << 251 << 251 << 125 << 1;
    QTest::newRow("largest") << 500 << 500 << 125 << 125;
    // The reader keeps 500 bytes, so the reported size, the text and the last read are the same as
    // for the largest reply that fits.
    QTest::newRow("too long is cut") << 501 << 500 << 125 << 125;
}

void tst_VirtualBus::cannedReplySizes()
{
    QFETCH(int, size);
    QFETCH(int, kept);
    QFETCH(int, lastReadFirst);
    QFETCH(int, lastReadCount);
    Line line;
    line.reader().setCannedReply("AT+F?", pattern(size));
    ModbusMaster master(line.bus.devicePath(), 95);
    QVERIFY(master.writeCommand("AT+F?"));
    QCOMPARE(master.pendingSize(), std::optional<int>(kept));
    // fetchReply asks for the size again and then reads, but sends no reset. The last record entry
    // is therefore the final reply read, whose start and length are checked below.
    QCOMPARE(master.fetchReply(), std::optional<std::string>(pattern(kept)));

    const std::vector<sim::Received> record = line.reader().received();
    const sim::Received& last = record.back();
    if (lastReadFirst < 0) {
        QCOMPARE(last.function, 4);
    } else {
        QCOMPARE(last.function, 3);
        QCOMPARE(last.firstRegister, lastReadFirst);
        QCOMPARE(last.quantity, lastReadCount);
    }
    // Without the canned text the command is run for real again. The old reply was not reset, so
    // this also shows that a new command's reply replaces one still waiting.
    line.reader().clearCannedReplies();
    QCOMPARE(master.command("AT+F?"), std::optional<std::string>("+F=%U\r\nOK\r\n"));
}

void tst_VirtualBus::readersAnswerOnlyTheirAddress()
{
    Line line({5, 95});
    line.reader(5).setIdentification("five");
    line.reader(95).setIdentification("ninety-five");
    ModbusMaster master(line.bus.devicePath(), 5);
    // Alternating quickly: a request for the other reader must not make one miss its own.
    for (int round = 0; round < 3; ++round) {
        master.setAddress(5);
        QCOMPARE(master.command("ATI"), std::optional<std::string>("five\r\nOK\r\n"));
        master.setAddress(95);
        QCOMPARE(master.command("ATI"), std::optional<std::string>("ninety-five\r\nOK\r\n"));
    }
    // Three commands here, together with the equal record sizes below, show that neither reader
    // recorded requests meant for the other.
    QCOMPARE(line.reader(5).commands(), std::vector<std::string>(3, "ATI"));
    for (const sim::Received& r : line.reader(5).received())
        QVERIFY(!r.broadcast);
    QCOMPARE(line.reader(5).received().size(), line.reader(95).received().size());
}

void tst_VirtualBus::broadcastReachesAllAndIsAnsweredByNone()
{
    // Both readers need a waiting reply first, or the broadcast reset would have nothing to clear.
    // The inner block closes the master before the raw client opens the line.
    Line line({5, 95});
    {
        ModbusMaster master(line.bus.devicePath(), 5);
        QVERIFY(master.writeCommand("ATI"));
        master.setAddress(95);
        QVERIFY(master.writeCommand("ATI"));
    }
    QVERIFY(!line.reader(5).pendingReply().empty());
    QVERIFY(!line.reader(95).pendingReply().empty());

    RawLine raw(line.bus.devicePath());
    // Address 0 with the same register and value as an ordinary reset. The CRC differs because the
    // address byte is part of it.
    QVERIFY(raw.send(QByteArray::fromHex("0006007E0000E803")));
    QVERIFY(raw.staysQuiet(200));
    for (int address : {5, 95}) {
        // No answer marks the moment a broadcast has been carried out, so the state is polled
        // instead of read once.
        QTRY_VERIFY(line.reader(address).pendingReply().empty());
        const sim::Received last = line.reader(address).received().back();
        QVERIFY(last.broadcast);
        QCOMPARE(last.function, 6);
        QCOMPARE(last.firstRegister, 126);
    }
}

void tst_VirtualBus::addressWithoutReaderIsSilent()
{
    Line line({5, 95});
    ModbusMaster master(line.bus.devicePath(), 7, silenceMs);
    QVERIFY(!master.pendingSize());
    // A timeout means that no answer came; a reader that refuses a request shows up as a Modbus
    // exception code instead.
    QCOMPARE(master.lastError(), ETIMEDOUT);
    // The readers present go on answering at once.
    master.setAddress(95);
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
    // Reader 5 was never addressed: the requests went to 7 and 95, and a request for another
    // address is not recorded.
    QCOMPARE(line.reader(5).received().size(), size_t(0));
}

void tst_VirtualBus::requestFaults_data()
{
    QTest::addColumn<Request>("kind");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("error");       // errno the master reports, 0 for success
    QTest::addColumn<bool>("carriedOut"); // command writes: the reply is waiting afterwards

    QTest::newRow("pending silent") << Request::PendingRead << Fault::Silent << ETIMEDOUT << false;
    QTest::newRow("pending exception")
        << Request::PendingRead << Fault::Exception << int(EMBXSFAIL) << false;
    QTest::newRow("pending bad crc")
        << Request::PendingRead << Fault::BadCrc << int(EMBBADCRC) << false;
    // The only row here with error 0: the frame is sound and just the number in it is wrong. The
    // test expects 600, more than the 500 bytes a reader keeps.
    QTest::newRow("pending oversized")
        << Request::PendingRead << Fault::OversizedPending << 0 << false;
    QTest::newRow("reply wrong byte count")
        << Request::ReplyRead << Fault::WrongByteCount << int(EMBBADDATA) << false;
    QTest::newRow("reply bad crc")
        << Request::ReplyRead << Fault::BadCrc << int(EMBBADCRC) << false;
    QTest::newRow("reset exception")
        << Request::BufferReset << Fault::Exception << int(EMBXSFAIL) << false;
    QTest::newRow("reset silent") << Request::BufferReset << Fault::Silent << ETIMEDOUT << false;
    QTest::newRow("command silent") << Request::CommandWrite << Fault::Silent << ETIMEDOUT << false;
    QTest::newRow("command exception")
        << Request::CommandWrite << Fault::Exception << int(EMBXSFAIL) << false;
    // A bad CRC spoils the answer after the command has been run, so the reply waits although the
    // master saw an error. Silent and exception come instead of running it.
    QTest::newRow("command bad crc")
        << Request::CommandWrite << Fault::BadCrc << int(EMBBADCRC) << true;
}

void tst_VirtualBus::requestFaults()
{
    QFETCH(Request, kind);
    QFETCH(Fault, fault);
    QFETCH(int, error);
    QFETCH(bool, carriedOut);
    Line line;
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
    // Done before the fault is set so that it succeeds. It leaves the nine bytes +L1, OK and line
    // ends waiting, which gives the reply read something to fetch and the reset something to leave
    // in place.
    QVERIFY(master.writeCommand("AT+L?"));
    line.reader().setFault(kind, fault);

    bool ok = false;
    switch (kind) {
    case Request::PendingRead: {
        const auto pending = master.pendingSize();
        ok = pending.has_value();
        if (fault == Fault::OversizedPending)
            QCOMPARE(pending, std::optional<int>(600));
        break;
    }
    case Request::ReplyRead:
        // Asks for the registers directly rather than through fetchReply, so the faulty read is
        // the only request that goes out.
        ok = master.readRegisters(0, 3).has_value();
        break;
    case Request::BufferReset:
        ok = master.resetBuffers();
        // Not carried out: the reply still waits.
        QVERIFY(!line.reader().pendingReply().empty());
        break;
    case Request::CommandWrite:
        // Clears the reply left by AT+L?, so that whatever waits after the write can only come
        // from ATI. The command is recorded in either case, even when it is not run.
        master.resetBuffers();
        ok = master.writeCommand("ATI");
        QCOMPARE(line.reader().pendingReply().empty(), !carriedOut);
        QCOMPARE(line.reader().commands().back(), std::string("ATI"));
        break;
    case Request::Other:
        break;
    }
    QCOMPARE(ok, error == 0);
    if (error != 0)
        QCOMPARE(master.lastError(), error);

    // These faults were set without a count and last until they are cleared. The same two reads
    // must then succeed over the same connection, so nothing of the failed exchange may linger on
    // the line.
    line.reader().clearFaults();
    QVERIFY(master.pendingSize().has_value());
    QVERIFY(master.readRegisters(0, 3).has_value());
}

void tst_VirtualBus::commandFaults()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);

    // The text is a prefix, so it catches both the query and the setting command. ErrorReply
    // answers in place of running the command, and the gain stays at its default of 30.
    reader.setCommandFault("AT+G", Fault::ErrorReply);
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("ERROR\r\n"));
    QCOMPARE(master.command("AT+G=40"), std::optional<std::string>("ERROR\r\n"));
    QCOMPARE(reader.settings().gain, 30);
    QCOMPARE(master.command("AT+L?"), std::optional<std::string>("+L1\r\nOK\r\n"));

    // The longest matching prefix decides.
    reader.setCommandFault("AT+G=", Fault::Exception);
    // AT+G=40 matches both prefixes and the longer one gives an exception; AT+G? matches only AT+G
    // and still gets the ERROR text.
    QVERIFY(!master.writeCommand("AT+G=40"));
    QCOMPARE(master.lastError(), int(EMBXSFAIL));
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("ERROR\r\n"));

    reader.setCommandFault("AT+K", Fault::Silent);
    QVERIFY(!master.writeCommand("AT+KA000000000000"));
    QCOMPARE(master.lastError(), ETIMEDOUT);
    QCOMPARE(reader.settings().classicKey, std::string("FFFFFFFFFFFF"));

    // Fault::None removes the entry for exactly that prefix. The one on AT+K is untouched and goes
    // only with clearFaults below.
    reader.setCommandFault("AT+G", Fault::None);
    reader.setCommandFault("AT+G=", Fault::None);
    QCOMPARE(master.command("AT+G=40"), std::optional<std::string>("OK\r\n"));
    reader.clearFaults();
    QCOMPARE(master.command("AT+KA000000000000"), std::optional<std::string>("OK\r\n"));
    QCOMPARE(reader.commands().back(), std::string("AT+KA000000000000"));
}

void tst_VirtualBus::answerFaultsOnTheWire_data()
{
    const QByteArray request = QByteArray::fromHex("5F04000000013CB4");
    const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000")); // nothing pending
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("wire");
    // The header says zero data bytes for a request of one register, but the CRC is right: the
    // frame is intact and only its content is wrong.
    QTest::newRow("no registers") << Fault::FewerRegisters
                                  << withCrc(QByteArray::fromHex("5F0400"));
    // One register was asked for and two come back, with a byte count of 4 that agrees with the
    // data.
    QTest::newRow("two registers")
        << Fault::WrongByteCount << withCrc(QByteArray::fromHex("5F040400000000"));
    QTest::newRow("garbage before") << Fault::GarbageBefore << QByteArray::fromHex("FF00") + answer;
    // The stray byte sits after the byte count, so the header looks right and the data and CRC are
    // shifted by one.
    QTest::newRow("garbage inside")
        << Fault::GarbageInside << answer.left(3) + QByteArray::fromHex("FF") + answer.mid(3);
    // 0x60 is 96, the next address up, under a CRC that fits it.
    QTest::newRow("another address")
        << Fault::OtherAddress << withCrc(QByteArray::fromHex("6004020000"));
    QTest::newRow("echo") << Fault::Echo << request + answer;
}

void tst_VirtualBus::answerFaultsOnTheWire()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, wire);
    Line line;
    line.reader().setFault(Request::PendingRead, fault);
    // A raw client is used because a Modbus master would report these only as errors and not show
    // which bytes came.
    RawLine raw(line.bus.devicePath());
    QVERIFY(raw.send(QByteArray::fromHex("5F04000000013CB4")));
    QCOMPARE(raw.receive(wire.size()).toHex().toUpper(), wire.toHex().toUpper());
    QVERIFY(raw.staysQuiet(50));
}

void tst_VirtualBus::heldAnswerGoesOutWithTheNextRequest()
{
    Line line;
    line.reader().setFault(Request::PendingRead, Fault::LateIntoNext);
    RawLine raw(line.bus.devicePath());
    QVERIFY(raw.send(QByteArray::fromHex("5F04000000013CB4")));
    QVERIFY(raw.staysQuiet(silenceMs));
    line.reader().clearFaults(); // the held answer stays held
    QVERIFY(raw.send(QByteArray::fromHex("5F06007E0000E4AC")));
    // The first request's answer comes out ahead of the second one's own. A client that takes the
    // first frame it sees would pair the reset with an answer to a pending-size read.
    const QByteArray expected =
        withCrc(QByteArray::fromHex("5F04020000")) + QByteArray::fromHex("5F06007E0000E4AC");
    QCOMPARE(raw.receive(expected.size()).toHex().toUpper(), expected.toHex().toUpper());
}

void tst_VirtualBus::reportedTextWaitsForAPoll()
{
    Line line;
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
    line.reader().report("CARD\r\n");
    line.reader().report("CARD\r\n");
    // Reports are appended and not replaced: twice six bytes make the 12 the master reads below.
    // The reset then clears them as it would a command's reply.
    QCOMPARE(line.reader().pendingReply(), std::string("CARD\r\nCARD\r\n"));
    QCOMPARE(master.pendingSize(), std::optional<int>(12));
    QVERIFY(master.resetBuffers());
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
}

void tst_VirtualBus::lateAnswerComesAfterTheWait()
{
    Line line;
    line.reader().setFault(Request::PendingRead, Fault::Late);
    // The timeout must exceed the reader's default late delay, or the answer would be lost as a
    // timeout. The check below asks for at least 2500 ms, so 4000 leaves room.
    ModbusMaster master(line.bus.devicePath(), 95, 4000);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
    QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
}

void tst_VirtualBus::countedFaultSpoilsThatManyAnswers_data()
{
    const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000"));
    QByteArray badCrc = answer;
    // The seven-byte answer has its CRC in bytes 5 and 6, and the fault is expected to invert
    // both.
    badCrc[5] = char(badCrc[5] ^ 0xFF);
    badCrc[6] = char(badCrc[6] ^ 0xFF);
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("spoilt"); // empty: no answer at all
    QTest::newRow("bad crc") << Fault::BadCrc << 1 << badCrc;
    QTest::newRow("bad crc twice") << Fault::BadCrc << 2 << badCrc;
    QTest::newRow("garbage before")
        << Fault::GarbageBefore << 1 << QByteArray::fromHex("FF00") + answer;
    QTest::newRow("another address")
        << Fault::OtherAddress << 1 << withCrc(QByteArray::fromHex("6004020000"));
    QTest::newRow("silent") << Fault::Silent << 1 << QByteArray();
    QTest::newRow("silent twice") << Fault::Silent << 2 << QByteArray();
    // 0x84 is function 4 with the exception bit 0x80 set, and code 4 is the one libmodbus reports
    // as EMBXSFAIL.
    QTest::newRow("exception") << Fault::Exception << 1 << withCrc(QByteArray::fromHex("5F8404"));
}

void tst_VirtualBus::countedFaultSpoilsThatManyAnswers()
{
    QFETCH(Fault, fault);
    QFETCH(int, times);
    QFETCH(QByteArray, spoilt);
    Line line;
    // The third argument limits the fault to that many answers; left out, the fault lasts until it
    // is cleared or replaced.
    line.reader().setFault(Request::PendingRead, fault, times);
    RawLine raw(line.bus.devicePath());
    for (int k = 0; k < times; ++k) {
        QVERIFY(raw.send(pendingRequest));
        if (spoilt.isEmpty())
            QVERIFY(raw.staysQuiet(silenceMs));
        else
            QCOMPARE(raw.receive(spoilt.size()).toHex().toUpper(), spoilt.toHex().toUpper());
    }
    const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000"));
    // Sound answers must follow at once, with no clearFaults in between. Two are checked, and the
    // quiet line at the end shows that nothing was held back or sent twice.
    for (int k = 0; k < 2; ++k) {
        QVERIFY(raw.send(pendingRequest));
        QCOMPARE(raw.receive(answer.size()).toHex().toUpper(), answer.toHex().toUpper());
    }
    QVERIFY(raw.staysQuiet(50));
}

void tst_VirtualBus::countedCommandFaults()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);

    // Only the commands that match spend it.
    reader.setCommandFault("AT+G", Fault::ErrorReply, 2);
    // AT+L? does not match the prefix, so both uses are left for the two AT+G commands that
    // follow.
    QCOMPARE(master.command("AT+L?"), std::optional<std::string>("+L1\r\nOK\r\n"));
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("ERROR\r\n"));
    QCOMPARE(master.command("AT+G=40"), std::optional<std::string>("ERROR\r\n"));
    QCOMPARE(reader.settings().gain, 30);
    QCOMPARE(master.command("AT+G=40"), std::optional<std::string>("OK\r\n"));
    QCOMPARE(reader.settings().gain, 40);

    // Once a counted fault on a longer prefix is spent, the lasting one on a shorter prefix
    // takes over again.
    reader.setCommandFault("AT+G", Fault::ErrorReply);
    reader.setCommandFault("AT+G=", Fault::Silent, 1);
    // AT+G= wins while it has a use left, so the first attempt times out. The same text then falls
    // back to AT+G and gets ERROR, and neither attempt changes the gain.
    QVERIFY(!master.writeCommand("AT+G=41"));
    QCOMPARE(master.lastError(), ETIMEDOUT);
    QCOMPARE(master.command("AT+G=41"), std::optional<std::string>("ERROR\r\n"));
    QCOMPARE(reader.settings().gain, 40);
}

void tst_VirtualBus::commandWrongByteCountSpoilsItsReplyReads()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
    // Two clients share the line in this test. Each answer has to be read in full by the client
    // that asked before the other one sends, or the bytes would end up with the wrong reader of
    // the port.
    RawLine raw(line.bus.devicePath());
    const QByteArray readSix = withCrc(QByteArray::fromHex("5F0300000006"));
    // The reply text has 11 bytes, so a fill byte completes the sixth register and the byte count
    // is 0C, or 12. The reported size stays 11.
    const QByteArray reply = QByteArray::fromHex("5F030C") + QByteArray("+G=30\r\nOK\r\n") + '\0';

    // Neither the write nor the pending size meets it; both reply reads do and spend it.
    reader.setCommandFault("AT+G", Fault::WrongByteCount, 2);
    QVERIFY(master.writeCommand("AT+G?"));
    QCOMPARE(master.pendingSize(), std::optional<int>(11));
    // The spoilt answer to a read of six registers brings five: byte count 0A and the first ten
    // bytes of the text, with a CRC that fits.
    const QByteArray short10 = withCrc(QByteArray::fromHex("5F030A") + reply.mid(3, 10));
    QVERIFY(raw.send(readSix));
    QCOMPARE(raw.receive(short10.size()).toHex(), short10.toHex());
    QVERIFY(!master.readRegisters(0, 6));
    QCOMPARE(master.lastError(), int(EMBBADDATA));
    QVERIFY(raw.send(readSix));
    QCOMPARE(raw.receive(withCrc(reply).size()).toHex(), withCrc(reply).toHex());
    QVERIFY(raw.staysQuiet(20));

    // A lasting one: the reads after another command are sound, and the command is carried out.
    reader.setCommandFault("AT+G", Fault::WrongByteCount);
    QCOMPARE(master.command("AT+L?"), std::optional<std::string>("+L1\r\nOK\r\n"));
    QVERIFY(master.writeCommand("AT+G=40"));
    QCOMPARE(reader.settings().gain, 40);
    // The pending size inside fetchReply is still answered; only the reply read that follows meets
    // the fault. The write had stored the gain before.
    QVERIFY(!master.fetchReply());
    QCOMPARE(master.lastError(), int(EMBBADDATA));
    QVERIFY(master.resetBuffers());
    // The fault on the request kind comes first.
    reader.setFault(Request::ReplyRead, Fault::Exception, 1);
    QVERIFY(master.writeCommand("AT+G?"));
    QVERIFY(!master.readRegisters(0, 6));
    QCOMPARE(master.lastError(), int(EMBXSFAIL));
    reader.clearFaults();
    // Neither the failed read nor clearFaults touched the reply, so it is still there without
    // sending the command again.
    QCOMPARE(master.fetchReply(), std::optional<std::string>("+G=40\r\nOK\r\n"));
}

void tst_VirtualBus::silentReaderHearsButNeitherAnswersNorActs()
{
    Line line({5, 95});
    sim::VirtualReader& reader = line.reader();
    // Set before the silence begins, and must still be unspent once it ends, because a silent
    // reader gives no answer that could use it up.
    reader.setFault(Request::PendingRead, Fault::Exception, 1);
    reader.setSilent(true);
    {
        ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
        QVERIFY(!master.writeCommand("AT+G=40"));
        QCOMPARE(master.lastError(), ETIMEDOUT);
        QVERIFY(!master.pendingSize());
        QCOMPARE(master.lastError(), ETIMEDOUT);
        // A silent reader records what it hears but does not run it: two requests are recorded,
        // the gain stays at 30 and no reply waits.
        QCOMPARE(reader.commands(), std::vector<std::string>{"AT+G=40"});
        QCOMPARE(reader.received().size(), size_t(2));
        QCOMPARE(reader.settings().gain, 30);
        QVERIFY(reader.pendingReply().empty());
        // Its neighbour on the line answers as always.
        master.setAddress(5);
        QCOMPARE(master.pendingSize(), std::optional<int>(0));

        // A state, not a fault.
        reader.powerCycle();
        QVERIFY(reader.silent());
        reader.setSilent(false);
        master.setAddress(95);
        // The counted fault waited out the silence.
        QVERIFY(!master.pendingSize());
        QCOMPARE(master.lastError(), int(EMBXSFAIL));
        QCOMPARE(master.command("AT+G?"), std::optional<std::string>("+G=30\r\nOK\r\n"));
        reader.setSilent(true);
        reader.clearFaults();
        QVERIFY(reader.silent());
        reader.setSilent(false);
    }

    // An answer that is being held back when the silence begins never goes out.
    reader.setReplyDelay(200);
    RawLine raw(line.bus.devicePath());
    const size_t heard = reader.received().size();
    QVERIFY(raw.send(pendingRequest));
    // The silence has to begin after the request was heard and before its answer is due. Waiting
    // for the record to grow, for 150 ms at most, stays inside the 200 ms delay.
    QTRY_COMPARE_WITH_TIMEOUT(reader.received().size(), heard + 1, 150);
    reader.setSilent(true);
    QVERIFY(raw.staysQuiet(silenceMs));
}

void tst_VirtualBus::broadcastLeavesCountedFault()
{
    Line line;
    line.reader().setFault(Request::BufferReset, Fault::BadCrc, 1);
    RawLine raw(line.bus.devicePath());
    // The broadcast is the same kind of request as the fault's, but it gets no answer, so the
    // single use must be left for the addressed reset.
    QVERIFY(raw.send(QByteArray::fromHex("0006007E0000E803")));
    QVERIFY(raw.staysQuiet(100));
    const QByteArray reset = QByteArray::fromHex("5F06007E0000E4AC");
    QVERIFY(raw.send(reset));
    // E4 AC inverted is 1B 53; the rest of the frame is unchanged.
    QCOMPARE(raw.receive(8).toHex().toUpper(), QByteArray("5F06007E00001B53"));
    QVERIFY(raw.send(reset));
    QCOMPARE(raw.receive(8).toHex().toUpper(), reset.toHex().toUpper());
}

void tst_VirtualBus::countedLateAnswerWithShortDelay()
{
    Line line;
    // Replaces the default late delay, which is longer than this master would wait.
    line.reader().setLateDelay(300);
    line.reader().setCommandFault("ATI", Fault::Late, 1);
    ModbusMaster master(line.bus.devicePath(), 95, 1000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(master.writeCommand("ATI"));
    QVERIFY2(clock.elapsed() >= 300 - clockSlackMs, qPrintable(QString::number(clock.elapsed())));
    // The single use went to the first ATI, so the second must come back promptly although the
    // late delay itself is still set.
    clock.restart();
    QVERIFY(master.writeCommand("ATI"));
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
}

void tst_VirtualBus::replyDelayHoldsEveryAnswer()
{
    Line line;
    line.reader().setReplyDelay(300);
    ModbusMaster master(line.bus.devicePath(), 95, 1000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(master.writeCommand("ATI"));
    QVERIFY2(clock.elapsed() >= 300 - clockSlackMs, qPrintable(QString::number(clock.elapsed())));
    // The pending size and the reply read.
    clock.restart();
    QCOMPARE(master.fetchReply(), std::optional<std::string>("RD-485\r\nOK\r\n"));
    // Two requests, each held for 300 ms and each allowed to fall 20 ms short, give a floor of 560
    // ms.
    QVERIFY2(clock.elapsed() >= 2 * (300 - clockSlackMs),
             qPrintable(QString::number(clock.elapsed())));

    line.reader().setReplyDelay(0);
    clock.restart();
    QVERIFY(master.resetBuffers());
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
}

void tst_VirtualBus::commandDelayHoldsItsExchange()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    ModbusMaster master(line.bus.devicePath(), 95, 1000);
    QElapsedTimer clock;

    // The write, the pending size, the reply read and the reset all wait.
    reader.setCommandReplyDelay("AT+G", 150);
    clock.start();
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("+G=30\r\nOK\r\n"));
    QVERIFY2(clock.elapsed() >= 4 * (150 - clockSlackMs),
             qPrintable(QString::number(clock.elapsed())));
    // The next command's exchange is its own.
    clock.restart();
    QCOMPARE(master.command("AT+L?"), std::optional<std::string>("+L1\r\nOK\r\n"));
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));

    // The longest prefix decides.
    reader.setCommandReplyDelay("AT+G", 300);
    reader.setCommandReplyDelay("AT+G=", 20);
    clock.restart();
    // Both prefixes match and the 20 ms of the longer one must apply, not 300. The query after it
    // matches only the shorter prefix and waits the full time.
    QVERIFY(master.writeCommand("AT+G=40"));
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
    clock.restart();
    QVERIFY(master.writeCommand("AT+G?"));
    QVERIFY2(clock.elapsed() >= 300 - clockSlackMs, qPrintable(QString::number(clock.elapsed())));

    // A delay of 0 takes the hold off AT+G. The 20 ms on AT+G= is still set but does not match the
    // query.
    reader.setCommandReplyDelay("AT+G", 0);
    clock.restart();
    QCOMPARE(master.command("AT+G?"), std::optional<std::string>("+G=40\r\nOK\r\n"));
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
}

void tst_VirtualBus::requestsDuringADelayWaitTheirTurn()
{
    Line line;
    line.reader().setReplyDelay(200);
    RawLine raw(line.bus.devicePath());
    const QByteArray reset = QByteArray::fromHex("5F06007E0000E4AC");
    const QByteArray expected = withCrc(QByteArray::fromHex("5F04020000")) + reset;
    QElapsedTimer clock;
    clock.start();
    // Both frames go out in one write, so the second is already there while the first answer is
    // being held. If the two delays ran at the same time, about 200 ms would be enough; one after
    // the other they need at least 360.
    QVERIFY(raw.send(pendingRequest + reset));
    QCOMPARE(raw.receive(expected.size(), 2000).toHex().toUpper(), expected.toHex().toUpper());
    // The reader takes the reset up only when the first answer is out.
    QVERIFY2(clock.elapsed() >= 2 * (200 - clockSlackMs),
             qPrintable(QString::number(clock.elapsed())));
}

void tst_VirtualBus::clearFaultsClearsDelays()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    reader.setReplyDelay(300);
    reader.setCommandReplyDelay("ATI", 300);
    reader.setLateDelay(50);
    reader.clearFaults();
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(master.command("ATI"), std::optional<std::string>("RD-485\r\nOK\r\n"));
    QVERIFY2(clock.elapsed() < promptMs, qPrintable(QString::number(clock.elapsed())));
    // The late delay is its default again, far beyond this master's patience.
    reader.setFault(Request::PendingRead, Fault::Late, 1);
    // Had the 50 ms late delay survived clearFaults, the answer would come within the 300 ms
    // timeout and this read would succeed.
    QVERIFY(!master.pendingSize());
    QCOMPARE(master.lastError(), ETIMEDOUT);
}

void tst_VirtualBus::recordKeepsRequestsAndCommands()
{
    Line line;
    ModbusMaster master(line.bus.devicePath(), 95);
    QVERIFY(master.writeCommand("ATI"));
    QVERIFY(master.pendingSize());
    QVERIFY(master.writeCommand("AT+L?"));

    const std::vector<sim::Received> record = line.reader().received();
    QCOMPARE(record.size(), size_t(3));
    const sim::Received& write = record[0];
    QCOMPARE(write.function, 16);
    QCOMPARE(write.firstRegister, 0);
    // Three letters and a fill byte make two registers. The fill byte stays in the recorded PDU
    // but is dropped from the command text.
    QCOMPARE(write.quantity, 2);
    QCOMPARE(write.command, std::string("ATI"));
    QVERIFY(!write.broadcast);
    // The PDU is the frame without its address and CRC: function, start register, register count,
    // byte count and data.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(write.pdu.data()),
                        static_cast<int>(write.pdu.size())),
             QByteArray::fromHex("100000000204") + QByteArray("ATI", 3) + QByteArray(1, '\0'));
    QCOMPARE(record[1].function, 4);
    QCOMPARE(record[1].quantity, 1);
    QVERIFY(record[1].command.empty());
    // An even-length command has no fill byte to drop.
    QCOMPARE(record[2].quantity, 3);
    // Only writes that carry a command appear here; the pending-size read between them is in the
    // full record alone.
    QCOMPARE(line.reader().commands(), (std::vector<std::string>{"ATI", "AT+L?"}));

    line.reader().clearRecord();
    QVERIFY(line.reader().received().empty());
    QVERIFY(line.reader().commands().empty());
}

void tst_VirtualBus::firmwareModeSilencesReader()
{
    Line line;
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
    // The command that enters firmware mode is itself still answered; the silence starts with the
    // next request.
    QVERIFY(master.writeCommand("AT+X"));
    QVERIFY(line.reader().firmwareMode());
    QVERIFY(!master.pendingSize());
    QCOMPARE(master.lastError(), ETIMEDOUT);
    QVERIFY(!master.writeCommand("ATI"));
    // It still hears what is sent.
    QCOMPARE(line.reader().commands(), (std::vector<std::string>{"AT+X", "ATI"}));

    // Unlike the silence set by setSilent, firmware mode ends with a power cycle.
    line.reader().powerCycle();
    QVERIFY(!line.reader().firmwareMode());
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
}

void tst_VirtualBus::newAddressTakesEffectAfterPowerCycle()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    ModbusMaster master(line.bus.devicePath(), 95, silenceMs);
    QCOMPARE(master.command("AT+[=17,15,1,8,19200,20"), std::optional<std::string>("OK\r\n"));
    QCOMPARE(master.command("AT+[?"),
             std::optional<std::string>("+[=17,15,1,8,19200,20\r\nOK\r\n"));
    // The stored setting changes at once, while reader.address() below remains the one the reader
    // answers to. The two agree again only after the power cycle.
    QCOMPARE(reader.settings().address, 17);

    // Until the reset it keeps its old address.
    QCOMPARE(reader.address(), 95);
    QCOMPARE(line.bus.reader(17), nullptr);
    master.setAddress(17);
    QVERIFY(!master.pendingSize());
    master.setAddress(95);
    // Proves that the old address still works, and leaves a reply waiting so that the check after
    // the power cycle has something to find gone.
    QVERIFY(master.writeCommand("AT+L?"));

    reader.powerCycle();
    QCOMPARE(reader.address(), 17);
    // The bus finds the same reader object under its new address, so references taken before the
    // power cycle remain valid.
    QCOMPARE(line.bus.reader(17), &reader);
    QCOMPARE(line.bus.reader(95), nullptr);
    QVERIFY(reader.pendingReply().empty());
    QVERIFY(!master.pendingSize());
    master.setAddress(17);
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
}

void tst_VirtualBus::frameTime()
{
    sim::VirtualBus bus;
    // Without a line emulation frames take no time.
    QCOMPARE(bus.frameTimeUs(8), int64_t(0));
    sim::LineEmulation line;
    line.baud = 9600;
    bus.setLineEmulation(line);
    // 11.5 characters of 10 bits at 9600 baud, rounded up.
    QCOMPARE(bus.frameTimeUs(8), int64_t(11980));
    line.baud = 19200;
    line.bitsPerCharacter = 11;
    bus.setLineEmulation(line);
    // One byte and the gap of 3.5 make 4.5 characters of 11 bits, 49.5 bits; at 19200 baud that is
    // 2578.1 us, rounded up to 2579.
    QCOMPARE(bus.frameTimeUs(1), int64_t(2579));
}

void tst_VirtualBus::answerDelay_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("compliant");
    // Transmission times are rounded up one by one before they are added. In the first row 115
    // bits take 998.3 us and count as 999, and 105 bits take 911.5 and count as 912, which gives
    // 2111 with the processing.
    QTest::addColumn<qint64>("us");
    // An 8-byte request and a 7-byte answer of 10-bit characters, 200 us processing.
    // 3.5 characters after each frame, the answer held until the gap after it has passed.
    QTest::newRow("115200, 3.5 characters") << 115200 << false << qint64(999 + 200 + 912);
    // The request's bytes, 1.75 ms, processing, the answer's bytes: the gap after the answer
    // is the client's.
    QTest::newRow("115200, compliant") << 115200 << true << qint64(695 + 1750 + 200 + 608);
    // Below 19200 baud the compliant gap is 3.5 characters.
    QTest::newRow("9600, compliant") << 9600 << true << qint64(8334 + 3646 + 200 + 7292);
}

void tst_VirtualBus::answerDelay()
{
    QFETCH(int, baud);
    QFETCH(bool, compliant);
    QFETCH(qint64, us);
    sim::LineEmulation line;
    line.baud = baud;
    line.processingUs = 200;
    line.compliantGaps = compliant;
    // Computed from the line settings alone, without a running bus, so the value can be compared
    // exactly.
    QCOMPARE(qint64(sim::answerDelayUs(line, 8, 7)), us);
}

void tst_VirtualBus::lineEmulationHoldsAnswer()
{
    Line line;
    sim::LineEmulation emulation;
    emulation.baud = 9600;
    emulation.processingUs = 2000;
    line.bus.setLineEmulation(emulation);
    ModbusMaster master(line.bus.devicePath(), 95, 1000);

    // Read input register 0: a request of 8 bytes, an answer of 7.
    const int64_t floorUs = line.bus.frameTimeUs(8) + 2000 + line.bus.frameTimeUs(7);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
    const int64_t elapsedUs = clock.nsecsElapsed() / 1000;
    QVERIFY2(elapsedUs >= floorUs,
             qPrintable(QStringLiteral("%1 us < %2 us").arg(elapsedUs).arg(floorUs)));
}

void tst_VirtualBus::noiseDoesNotDerailTheLine()
{
    Line line;
    RawLine raw(line.bus.devicePath());
    // A stray fragment, then (after a pause) a frame with a broken CRC: neither is answered.
    QVERIFY(raw.send(QByteArray::fromHex("5F10")));
    // Sending nothing for this long matters: the reader must drop the fragment in the pause, or 5F
    // 10 would become the start of the next frame.
    QVERIFY(raw.staysQuiet(120));
    // The last byte is B5 where the sound frame has B4.
    QVERIFY(raw.send(QByteArray::fromHex("5F04000000013CB5")));
    QVERIFY(raw.staysQuiet(100));
    // A write whose byte count no RTU frame can hold is thrown away.
    QVERIFY(raw.send(QByteArray::fromHex("5F1000000080FF")));
    QVERIFY(raw.staysQuiet(120));
    QVERIFY(raw.send(QByteArray::fromHex("5F04000000013CB4")));
    const QByteArray answer = raw.receive(7);
    QCOMPARE(answer.size(), 7);
    QCOMPARE(answer.left(5), QByteArray::fromHex("5F04020000"));
}

void tst_VirtualBus::readerHearsOnlyItsLine_data()
{
    QTest::addColumn<int>("readerBaud");
    QTest::addColumn<char>("readerParity");
    // Holds a termios constant such as B9600, not the rate as a number, unlike readerBaud.
    QTest::addColumn<uint>("clientSpeed");
    QTest::addColumn<char>("clientParity");
    QTest::addColumn<Heard>("heard");

    QTest::newRow("9600 none, same line") << 9600 << 'N' << uint(B9600) << 'N' << Heard::Answer;
    QTest::newRow("9600 none, client at 115200")
        << 9600 << 'N' << uint(B115200) << 'N' << Heard::Nothing;
    // Even parity does not show through a pty.
    QTest::newRow("9600 none, client even") << 9600 << 'N' << uint(B9600) << 'E' << Heard::Answer;
    QTest::newRow("9600 even, client odd") << 9600 << 'E' << uint(B9600) << 'O' << Heard::Garbled;
    QTest::newRow("9600 none, client space") << 9600 << 'N' << uint(B9600) << 'S' << Heard::Garbled;
    QTest::newRow("19200 odd, same line") << 19200 << 'O' << uint(B19200) << 'O' << Heard::Answer;
    QTest::newRow("19200 odd, client none")
        << 19200 << 'O' << uint(B19200) << 'N' << Heard::Garbled;
    // The parity agrees but the rate does not, and the rate decides: nothing comes back, not even
    // a garbled answer.
    QTest::newRow("19200 odd, client at 9600")
        << 19200 << 'O' << uint(B9600) << 'O' << Heard::Nothing;
    // A reader rate of 0 accepts whatever rate the client uses, but its parity is still compared,
    // as the next row shows.
    QTest::newRow("any rate") << 0 << 'N' << uint(B38400) << 'E' << Heard::Answer;
    QTest::newRow("any rate, client odd") << 0 << 'N' << uint(B4800) << 'O' << Heard::Garbled;
}

void tst_VirtualBus::readerHearsOnlyItsLine()
{
    QFETCH(int, readerBaud);
    QFETCH(char, readerParity);
    QFETCH(uint, clientSpeed);
    QFETCH(char, clientParity);
    QFETCH(Heard, heard);
    Line line;
    line.reader().setLineSettings(readerBaud, readerParity);
    RawLine raw(line.bus.devicePath());
    QVERIFY(raw.setLine(clientSpeed, clientParity));
    const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000"));
    QVERIFY(raw.send(pendingRequest));
    // Returns early once the full answer is in, so the longer limit costs time only in a failing
    // run. Rows that expect silence always wait to the end and use the shorter one.
    const QByteArray wire = raw.receive(answer.size(), heard == Heard::Nothing ? silenceMs : 1000);
    switch (heard) {
    case Heard::Answer:
        QCOMPARE(wire.toHex().toUpper(), answer.toHex().toUpper());
        break;
    case Heard::Garbled:
        QVERIFY2(isGarbled(wire, answer.size()), wire.toHex().constData());
        break;
    case Heard::Nothing:
        QVERIFY2(wire.isEmpty(), wire.toHex().constData());
        break;
    }
    // At the right rate the reader hears the request, whatever the parity; at another it hears
    // only noise.
    QCOMPARE(line.reader().received().size(), size_t(heard == Heard::Nothing ? 0 : 1));
}

void tst_VirtualBus::clientMayChangeItsLineBetweenRequests()
{
    Line line;
    line.reader().setLineSettings(19200, 'O');
    const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000"));
    // One open port, set anew before each request, as a client sweeping the settings uses it.
    RawLine raw(line.bus.devicePath());
    QVERIFY(raw.setLine(B9600, 'O'));
    QVERIFY(raw.send(pendingRequest));
    QVERIFY(raw.staysQuiet(silenceMs));
    QVERIFY(raw.setLine(B19200, 'N'));
    QVERIFY(raw.send(pendingRequest));
    // Reading the garbled answer completely also clears it from the port, so that it cannot run
    // into the next one.
    QVERIFY(isGarbled(raw.receive(answer.size()), answer.size()));
    QVERIFY(raw.setLine(B19200, 'O'));
    QVERIFY(raw.send(pendingRequest));
    QCOMPARE(raw.receive(answer.size()).toHex().toUpper(), answer.toHex().toUpper());
    QVERIFY(raw.setLine(B115200, 'O'));
    QVERIFY(raw.send(pendingRequest));
    QVERIFY(raw.staysQuiet(silenceMs));
    // The reader's line may change too.
    line.reader().setLineSettings(115200, 'O');
    QVERIFY(raw.send(pendingRequest));
    QCOMPARE(raw.receive(answer.size()).toHex().toUpper(), answer.toHex().toUpper());
}

void tst_VirtualBus::libmodbusMasterFindsTheReadersLine()
{
    Line line;
    line.reader().setLineSettings(19200, 'O');
    // One setting to try, and whether a master using it should get a valid answer.
    struct Step
    {
        int baud;
        char parity;
        bool answers;
    };
    // libmodbus sets the parity its own way; only the reader's own line gets an answer.
    const Step sweep[] = {{9600, 'N', false},  {9600, 'O', false}, {19200, 'N', false},
                          {19200, 'E', false}, {19200, 'O', true}, {115200, 'O', false}};
    // A new master is opened at each step because rate and parity are given to its constructor.
    // The wrong parities at 19200 come just before the right one, so garbled answers precede the
    // step that must succeed.
    for (const Step& step : sweep) {
        const QByteArray name = QByteArray::number(step.baud) + ' ' + step.parity;
        ModbusMaster master(line.bus.devicePath(), 95, 150, step.baud, step.parity);
        QVERIFY2(master.isConnected(), name.constData());
        // Garbled bytes an earlier step left unread must not count against this one.
        modbus_flush(master.context());
        QVERIFY2(master.pendingSize().has_value() == step.answers, name.constData());
    }
}

void tst_VirtualBus::garbledReaderSpoilsEveryAnswer()
{
    Line line;
    sim::VirtualReader& reader = line.reader();
    reader.setGarbled(true);
    RawLine raw(line.bus.devicePath());
    // "AT+G=40" with its fill byte: carried out, though its answer is spoilt.
    QVERIFY(raw.send(withCrc(QByteArray::fromHex("5F100000000408") + QByteArray("AT+G=40", 8))));
    QVERIFY(isGarbled(raw.receive(8), 8));
    QCOMPARE(reader.settings().gain, 40);

    // A state of the reader, not a fault.
    reader.clearFaults();
    reader.powerCycle();
    QVERIFY(reader.garbled());
    const QByteArray answer = withCrc(QByteArray::fromHex("5F04020000"));
    QVERIFY(raw.send(pendingRequest));
    QVERIFY(isGarbled(raw.receive(answer.size()), answer.size()));

    reader.setGarbled(false);
    QVERIFY(raw.send(pendingRequest));
    QCOMPARE(raw.receive(answer.size()).toHex().toUpper(), answer.toHex().toUpper());
}

void tst_VirtualBus::echoingAdapter_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("readerBaud");
    QTest::addColumn<QByteArray>("answer"); // empty: none
    const QByteArray nothingPending = withCrc(QByteArray::fromHex("5F04020000"));
    QTest::newRow("reader answers") << pendingRequest << 0 << nothingPending;
    QTest::newRow("no reader at the address")
        << withCrc(QByteArray::fromHex("070400000001")) << 0 << QByteArray();
    // The reader hears nothing at the wrong rate, but the echo is made by the adapter and comes
    // back all the same.
    QTest::newRow("reader at another rate") << pendingRequest << 9600 << QByteArray();
    QTest::newRow("noise") << QByteArray::fromHex("5F10") << 0 << QByteArray();
}

void tst_VirtualBus::echoingAdapter()
{
    QFETCH(QByteArray, request);
    QFETCH(int, readerBaud);
    QFETCH(QByteArray, answer);
    Line line;
    line.reader().setLineSettings(readerBaud, 'N');
    line.bus.setEcho(true);
    QVERIFY(line.bus.echo());
    RawLine raw(line.bus.devicePath());
    // Fixes the client's rate, so that a reader set to 9600 is sure to be at another one.
    QVERIFY(raw.setLine(B115200, 'N'));
    QVERIFY(raw.send(request));
    const QByteArray wire = request + answer;
    QCOMPARE(raw.receive(wire.size()).toHex().toUpper(), wire.toHex().toUpper());
    // Also gives the two-byte noise row the pause after which a fragment is forgotten, before the
    // same bytes are sent again.
    QVERIFY(raw.staysQuiet(100));

    line.bus.setEcho(false);
    QVERIFY(raw.send(request));
    // Asks for one byte more than the answer has, so that any leftover echo would show up. The
    // read therefore runs to its limit of 100 ms.
    QCOMPARE(raw.receive(answer.size() + 1, 100).toHex().toUpper(), answer.toHex().toUpper());
}

void tst_VirtualBus::tapHearsTheLineBothWays()
{
    sim::VirtualBus bus;
    bus.addReader(95);
    bus.addReader(7);
    // Set before start, and the tap then has a device path of its own beside the client's.
    bus.setTap(true);
    QVERIFY(bus.start());
    QVERIFY(bus.tapPath().rfind("/dev/pts/", 0) == 0);
    QVERIFY(bus.tapPath() != bus.devicePath());
    const QByteArray request = withCrc(QByteArray::fromHex("5F0400000001"));
    RawLine client(bus.devicePath());
    QVERIFY(client.send(request));
    const QByteArray answer = client.receive(7);
    QCOMPARE(answer.size(), 7);

    // Nothing from before the listener came.
    RawLine tap(bus.tapPath());
    QVERIFY(tap.isOpen());
    QVERIFY(tap.staysQuiet(50));

    // A libmodbus master, the readers' answers and its exception.
    {
        ModbusMaster master(bus.devicePath(), 7);
        QCOMPARE(master.pendingSize(), std::optional<int>(0));
        QVERIFY(!master.readRegisters(400, 2));
    }
    // Four frames in the order they crossed the line: the pending-size request and its answer,
    // then the read of two registers from 400, which is 0x0190, and exception 2 for it.
    const QByteArray heard =
        withCrc(QByteArray::fromHex("070400000001")) + withCrc(QByteArray::fromHex("0704020000")) +
        withCrc(QByteArray::fromHex("070301900002")) + withCrc(QByteArray::fromHex("078302"));
    QCOMPARE(tap.receive(heard.size()).toHex(), heard.toHex());
    QVERIFY(tap.staysQuiet(50));

    // The echo stays inside the client's adapter: the wires carry the request once.
    bus.setEcho(true);
    QVERIFY(client.send(request));
    QCOMPARE(client.receive(request.size() + 7).left(request.size()), request);
    // Request and answer come to 15 bytes, and the quiet that follows shows that the echoed copy
    // was not passed to the tap.
    QCOMPARE(tap.receive(request.size() + 7).left(request.size()), request);
    QVERIFY(tap.staysQuiet(50));

    // What the listener writes goes nowhere, but is counted.
    QCOMPARE(bus.tapBytesWritten(), uint64_t(0));
    QVERIFY(tap.send(request));
    QVERIFY(client.staysQuiet(100));
    // The two requests the client sent to address 95. The one written to the tap carried the same
    // address, and a third entry would mean that it reached the reader.
    QCOMPARE(int(bus.reader(95)->received().size()), 2);
    QCOMPARE(bus.tapBytesWritten(), uint64_t(request.size()));
}

void tst_VirtualBus::readerAddedWhileRunning()
{
    Line line;
    sim::VirtualReader& added = line.bus.addReader(12);
    // Adding an address that is already taken returns the reader that is there instead of a second
    // one.
    QCOMPARE(&line.bus.addReader(12), &added);
    ModbusMaster master(line.bus.devicePath(), 12);
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
}

void tst_VirtualBus::startStopRepeatedly()
{
    sim::VirtualBus bus;
    sim::VirtualReader& reader = bus.addReader(95);
    // Both counts are taken before the first start, so whatever start opens has to be gone again
    // after stop.
    const int descriptors = countEntries("/proc/self/fd");
    const int threads = countEntries("/proc/self/task");
    for (int round = 0; round < 20; ++round) {
        std::string error;
        QVERIFY2(bus.start(&error), error.c_str());
        // A second start reports success, and a second stop below does nothing. If either acquired
        // something anew, the counts after 20 rounds would differ.
        QVERIFY(bus.start()); // already running
        {
            ModbusMaster master(bus.devicePath(), 95);
            QCOMPARE(master.command("AT+T?"), std::optional<std::string>("+T250\r\nOK\r\n"));
        }
        bus.stop();
        bus.stop();
        QVERIFY(!bus.isRunning());
    }
    QCOMPARE(countEntries("/proc/self/fd"), descriptors);
    QCOMPARE(countEntries("/proc/self/task"), threads);
    // The reader kept its record across the restarts.
    QCOMPARE(reader.commands().size(), size_t(20));

    // Buses that are never stopped explicitly.
    for (int round = 0; round < 5; ++round) {
        // Going out of scope has to release the same descriptors as an explicit stop does.
        sim::VirtualBus scoped;
        scoped.addReader(1);
        scoped.addReader(2);
        QVERIFY(scoped.start());
    }
    QCOMPARE(countEntries("/proc/self/fd"), descriptors);
}

void tst_VirtualBus::stopWhileAnswerIsHeld()
{
    Line line;
    line.reader().setFault(Request::PendingRead, Fault::Late);
    RawLine raw(line.bus.devicePath());
    QVERIFY(raw.send(QByteArray::fromHex("5F04000000013CB4")));
    // Stopping too early would test nothing: the request must have been heard, so that its answer
    // is being held when stop is called.
    QTRY_COMPARE(line.reader().received().size(), size_t(1));
    line.bus.stop();
    QVERIFY(!line.bus.isRunning());
}

void tst_VirtualBus::linkIsPublishedAndRemoved()
{
    QTemporaryDir dir;
    const std::string link = dir.filePath("reader").toStdString();
    sim::VirtualBus bus;
    bus.addReader(95);
    std::string error;
    // The link points to the bus's device, which exists only while the bus runs, so publishing
    // before start must fail and leave a message.
    QVERIFY(!bus.publishLink(link, &error));
    QVERIFY(!error.empty());
    QVERIFY(bus.start());
    // A stale link from an earlier run is replaced.
    QVERIFY(QFile::link("/nonexistent", QString::fromStdString(link)));
    QVERIFY2(bus.publishLink(link, &error), error.c_str());
    QCOMPARE(QFileInfo(QString::fromStdString(link)).symLinkTarget(),
             QString::fromStdString(bus.devicePath()));
    {
        ModbusMaster master(link, 95);
        QCOMPARE(master.pendingSize(), std::optional<int>(0));
    }
    bus.stop();
    // Asks whether the link itself is there. A plain exists() follows the link and would report
    // false even for a dangling one left behind.
    QVERIFY(!QFileInfo(QString::fromStdString(link)).isSymLink());
}

void tst_VirtualBus::linkLeavesOtherFilesAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("reader");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    sim::VirtualBus bus;
    QVERIFY(bus.start());
    std::string error;
    // Only a symbolic link may be replaced; an ordinary file in the way makes the call fail, with
    // its path in the message.
    QVERIFY(!bus.publishLink(path.toStdString(), &error));
    QVERIFY(QString::fromStdString(error).contains(path));
    // The file is read back after stop, so it is shown that neither the refused publishing nor the
    // cleanup removed or emptied it.
    bus.stop();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

QTEST_GUILESS_MAIN(tst_VirtualBus)
#include "tst_virtualbus.moc"
