#include "modbusmaster.h"
#include "sim/tcpgateway.h"
#include "sim/virtualbus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using sim::Fault;
using sim::Request;

Q_DECLARE_METATYPE(sim::Fault)
Q_DECLARE_METATYPE(sim::Request)

namespace {

// The gateway's wait for an answer in these tests: short, so that a request nobody answers
// costs little.
constexpr int gatewayTimeoutMs = 100;
// The master's own timeout where the gateway is expected to say nothing.
constexpr int silenceMs = 300;

// A running bus with readers at the given addresses behind a gateway on a free port.
struct Gateway
{
    explicit Gateway(std::initializer_list<int> addresses = {95})
    {
        for (int address : addresses)
            bus.addReader(address);
        bus.setGatewayTimeout(gatewayTimeoutMs);
        std::string error;
        started = bus.start(&error) && bus.startTcp(0, &error);
        if (!started)
            qWarning("gateway did not start: %s", error.c_str());
    }
    sim::VirtualReader& reader(int address = 95) { return *bus.reader(address); }
    TcpEndpoint endpoint() const { return {"127.0.0.1", bus.tcpPort()}; }

    sim::VirtualBus bus;
    bool started = false;
};

// A plain TCP connection, for exact bytes.
class RawClient
{
public:
    explicit RawClient(int port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_fd >= 0 &&
                      ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool isConnected() const { return m_connected; }
    // True when the other end has closed the connection.
    bool isClosed()
    {
        pollfd readable = {m_fd, POLLIN, 0};
        char byte = 0;
        return poll(&readable, 1, 1000) == 1 && ::recv(m_fd, &byte, 1, MSG_PEEK) == 0;
    }
    bool send(const QByteArray& bytes)
    {
        return ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) ==
               bytes.size();
    }
    // Whatever arrives until `count` bytes are there, the time is up or the connection ends.
    QByteArray receive(int count, int timeoutMs = 1000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count) {
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            pollfd readable = {m_fd, POLLIN, 0};
            if (left <= 0 || poll(&readable, 1, left) <= 0)
                break;
            char buffer[512];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<int>(n));
        }
        return bytes;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace

class tst_TcpGateway : public QObject
{
    Q_OBJECT

private slots:
    void tcpMasterRunsCommandsOnTheSameReader();
    void exchangeBytesAreExact();
    void unitSelectsTheReader();
    void broadcastReachesAllAndIsAnsweredByNone();
    void requestsWithoutAValidAnswer_data();
    void requestsWithoutAValidAnswer();
    void silentGatewaySaysNothing();
    void lateAnswerDoesNotReachTheNextRequest();
    void severalClientsAreServed();
    void droppedConnectionsCanReconnect();
    void listenerStopsAndComesBack();
    void tcpNeedsARunningBus();
};

void tst_TcpGateway::tcpMasterRunsCommandsOnTheSameReader()
{
    Gateway gateway;
    QVERIFY(gateway.started);
    QVERIFY(gateway.bus.isTcpListening());
    QVERIFY(gateway.bus.tcpPort() > 0);
    QCOMPARE(gateway.bus.tcpHost(), std::string("127.0.0.1"));

    ModbusMaster tcp(gateway.endpoint(), 95);
    QVERIFY(tcp.isConnected());
    QCOMPARE(tcp.pendingSize(), std::optional<int>(0));
    QCOMPARE(tcp.command("AT+G=42"), std::optional<std::string>("OK\r\n"));
    QCOMPARE(tcp.command("AT+G?"), std::optional<std::string>("+G=42\r\nOK\r\n"));
    QCOMPARE(gateway.reader().settings().gain, 42);
    // The reply buffer over several reads, as over the line.
    gateway.reader().setCannedReply("ATI", std::string(300, 'x'));
    QCOMPARE(tcp.command("ATI"), std::optional<std::string>(std::string(300, 'x')));

    // The master on the pty talks to the very same reader, and the record has both.
    ModbusMaster rtu(gateway.bus.devicePath(), 95);
    QVERIFY(rtu.writeCommand("AT+G=20"));
    QCOMPARE(tcp.command("AT+G?"), std::optional<std::string>("+G=20\r\nOK\r\n"));
    QCOMPARE(gateway.reader().commands(),
             (std::vector<std::string>{"AT+G=42", "AT+G?", "ATI", "AT+G=20", "AT+G?"}));
    // The TCP requests are recorded as the reader received them, as RTU frames' PDUs.
    const sim::Received first = gateway.reader().received().at(1);
    QCOMPARE(first.function, 16);
    QCOMPARE(first.command, std::string("AT+G=42"));
    QVERIFY(!first.broadcast);
    QCOMPARE(gateway.reader().received().at(2).function, 4);
}

void tst_TcpGateway::exchangeBytesAreExact()
{
    Gateway gateway;
    gateway.reader().setFault(Request::ReplyRead, Fault::OtherAddress);
    RawClient client(gateway.bus.tcpPort());
    QVERIFY(client.isConnected());

    // Two requests in one segment, as a client that does not wait sends them: each gets its
    // own answer, in order, under its own transaction identifier.
    QVERIFY(client.send(QByteArray::fromHex("1234000000065F0400000001"
                                            "1235000000065F06007E0000")));
    QCOMPARE(client.receive(23).toHex(), QByteArray("1234000000055f04020000"
                                                    "1235000000065f06007e0000"));
    // An input register the reader does not have: its exception, rewrapped.
    QVERIFY(client.send(QByteArray::fromHex("ABCD000000065F0400050001")));
    QCOMPARE(client.receive(9).toHex(), QByteArray("abcd000000035f8402"));
    // An answer from the next address up comes back under that unit identifier.
    QVERIFY(client.send(QByteArray::fromHex("0001000000065F0300000001")));
    QCOMPARE(client.receive(11).toHex(), QByteArray("0001000000056003020000"));
    // No reader at 8: exception 0x0B after the gateway's wait.
    QVERIFY(client.send(QByteArray::fromHex("000200000006080400000001")));
    QCOMPARE(client.receive(9).toHex(), QByteArray("00020000000308840b"));
    // A gateway that garbles its headers: the reader's answer under another protocol.
    gateway.bus.setTcpReplyProtocolId(0x0102);
    QVERIFY(client.send(QByteArray::fromHex("0004000000065F0400000001")));
    QCOMPARE(client.receive(11).toHex(), QByteArray("0004010200055f04020000"));
    gateway.bus.setTcpReplyProtocolId(0);
    // Another protocol than Modbus: the gateway hangs up.
    QVERIFY(client.send(QByteArray::fromHex("0003000100065F0400000001")));
    QCOMPARE(client.receive(1), QByteArray());
    QVERIFY(client.isClosed());
}

void tst_TcpGateway::unitSelectsTheReader()
{
    Gateway gateway({5, 95});
    gateway.reader(5).setIdentification("five");
    gateway.reader(95).setIdentification("ninety-five");
    ModbusMaster master(gateway.endpoint(), 5);
    for (int round = 0; round < 2; ++round) {
        master.setAddress(5);
        QCOMPARE(master.command("ATI"), std::optional<std::string>("five\r\nOK\r\n"));
        master.setAddress(95);
        QCOMPARE(master.command("ATI"), std::optional<std::string>("ninety-five\r\nOK\r\n"));
    }
    for (int address : {5, 95}) {
        QCOMPARE(gateway.reader(address).commands(), std::vector<std::string>(2, "ATI"));
        // Write, pending size, reply read, reset: each reader heard only its own requests.
        QCOMPARE(gateway.reader(address).received().size(), size_t(8));
    }
}

void tst_TcpGateway::broadcastReachesAllAndIsAnsweredByNone()
{
    Gateway gateway({5, 95});
    ModbusMaster master(gateway.endpoint(), 0, silenceMs);
    QVERIFY(!master.writeCommand("AT+G=22"));
    QCOMPARE(master.lastError(), ETIMEDOUT);
    for (int address : {5, 95}) {
        QTRY_COMPARE(gateway.reader(address).settings().gain, 22);
        QVERIFY(gateway.reader(address).received().back().broadcast);
    }
    // The connection is still good, and the command's reply waits in each reader.
    master.setAddress(5);
    QCOMPARE(master.fetchReply(), std::optional<std::string>("OK\r\n"));
}

void tst_TcpGateway::requestsWithoutAValidAnswer_data()
{
    QTest::addColumn<QString>("state"); // of the reader at 95
    QTest::addColumn<Fault>("fault");   // on its pending-size reads
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("error");  // errno the master reports, 0 for success
    QTest::addColumn<bool>("heard"); // the reader recorded the request

    const int gatewayFailed = EMBXGTAR;
    QTest::newRow("no reader at the unit") << "" << Fault::None << 8 << gatewayFailed << false;
    QTest::newRow("silent reader") << "silent" << Fault::None << 95 << gatewayFailed << true;
    QTest::newRow("silent fault") << "" << Fault::Silent << 95 << gatewayFailed << true;
    QTest::newRow("late beyond the wait") << "" << Fault::Late << 95 << gatewayFailed << true;
    QTest::newRow("held for the next request")
        << "" << Fault::LateIntoNext << 95 << gatewayFailed << true;
    QTest::newRow("bad crc") << "" << Fault::BadCrc << 95 << gatewayFailed << true;
    QTest::newRow("garbage before") << "" << Fault::GarbageBefore << 95 << gatewayFailed << true;
    QTest::newRow("garbage inside") << "" << Fault::GarbageInside << 95 << gatewayFailed << true;
    QTest::newRow("garbled reader") << "garbled" << Fault::None << 95 << gatewayFailed << true;
    QTest::newRow("firmware mode") << "firmware" << Fault::None << 95 << gatewayFailed << true;
    // Passed on as they are.
    QTest::newRow("exception") << "" << Fault::Exception << 95 << int(EMBXSFAIL) << true;
    QTest::newRow("wrong byte count")
        << "" << Fault::WrongByteCount << 95 << int(EMBBADDATA) << true;
    QTest::newRow("echo") << "" << Fault::Echo << 95 << 0 << true;
    // The pty client's line does not concern the gateway.
    QTest::newRow("reader at another line") << "line" << Fault::None << 95 << 0 << true;
}

void tst_TcpGateway::requestsWithoutAValidAnswer()
{
    QFETCH(QString, state);
    QFETCH(Fault, fault);
    QFETCH(int, unit);
    QFETCH(int, error);
    QFETCH(bool, heard);
    Gateway gateway;
    sim::VirtualReader& reader = gateway.reader();
    reader.setLateDelay(3 * gatewayTimeoutMs);
    reader.setFault(Request::PendingRead, fault);
    reader.setSilent(state == "silent");
    reader.setGarbled(state == "garbled");
    if (state == "line")
        reader.setLineSettings(9600, 'O');
    // Well within the master's timeout, so that it hears the gateway's exception.
    ModbusMaster master(gateway.endpoint(), unit, 10 * gatewayTimeoutMs);
    if (state == "firmware")
        QVERIFY(master.writeCommand("AT+X"));
    reader.clearRecord();

    const std::optional<int> size = master.pendingSize();
    QCOMPARE(size.has_value(), error == 0);
    if (error != 0)
        QCOMPARE(master.lastError(), error);
    QCOMPARE(reader.received().size(), size_t(heard ? 1 : 0));
}

void tst_TcpGateway::silentGatewaySaysNothing()
{
    Gateway gateway;
    gateway.bus.setGatewayTimeout(gatewayTimeoutMs, false);
    ModbusMaster master(gateway.endpoint(), 8, silenceMs);
    QVERIFY(!master.pendingSize());
    QCOMPARE(master.lastError(), ETIMEDOUT);
    // A reader that answers is still passed on.
    QVERIFY(master.reconnect());
    master.setAddress(95);
    QCOMPARE(master.pendingSize(), std::optional<int>(0));
}

void tst_TcpGateway::lateAnswerDoesNotReachTheNextRequest()
{
    Gateway gateway({5, 95});
    gateway.reader(95).setLateDelay(3 * gatewayTimeoutMs);
    gateway.reader(95).setFault(Request::PendingRead, Fault::Late, 1);
    gateway.reader(5).report("card");
    ModbusMaster master(gateway.endpoint(), 95);
    QVERIFY(!master.pendingSize());
    QCOMPARE(master.lastError(), int(EMBXGTAR));
    // Reader 95's answer still comes, after the next request has gone to reader 5.
    master.setAddress(5);
    QCOMPARE(master.pendingSize(), std::optional<int>(4));
    QCOMPARE(master.fetchReply(), std::optional<std::string>("card"));
}

void tst_TcpGateway::severalClientsAreServed()
{
    Gateway gateway({5, 95});
    ModbusMaster first(gateway.endpoint(), 5);
    ModbusMaster second(gateway.endpoint(), 95);
    ModbusMaster pty(gateway.bus.devicePath(), 95);
    QVERIFY(first.isConnected());
    QVERIFY(second.isConnected());
    for (int round = 0; round < 3; ++round) {
        QVERIFY(first.writeCommand("ATI"));
        QVERIFY(second.writeCommand("AT+G?"));
        QVERIFY(pty.pendingSize());
    }
    QCOMPARE(second.fetchReply(), std::optional<std::string>("+G=30\r\nOK\r\n"));

    // Beyond the gateway's limit connections are closed at once, and the others go on.
    std::vector<std::unique_ptr<ModbusMaster>> more;
    for (int k = 2; k < sim::TcpGateway::maxConnections; ++k) {
        more.push_back(std::make_unique<ModbusMaster>(gateway.endpoint(), 95));
        QVERIFY(more.back()->pendingSize());
    }
    ModbusMaster refused(gateway.endpoint(), 95);
    QVERIFY(!refused.pendingSize());
    QCOMPARE(first.pendingSize(), std::optional<int>(12));
}

void tst_TcpGateway::droppedConnectionsCanReconnect()
{
    Gateway gateway;
    ModbusMaster master(gateway.endpoint(), 95);
    ModbusMaster other(gateway.endpoint(), 95);
    QVERIFY(master.writeCommand("ATI"));
    QVERIFY(other.pendingSize());

    gateway.bus.dropTcpConnections();
    QVERIFY(gateway.bus.isTcpListening());
    QVERIFY(!master.pendingSize());
    QVERIFY(!other.pendingSize());
    QVERIFY(master.reconnect());
    // The reader kept its state: the reply to the command before the drop is waiting.
    QCOMPARE(master.fetchReply(), std::optional<std::string>("RD-485\r\nOK\r\n"));
    // Dropping nothing is harmless.
    gateway.bus.dropTcpConnections();
    gateway.bus.dropTcpConnections();
    QVERIFY(master.reconnect());
    QVERIFY(master.pendingSize());
}

void tst_TcpGateway::listenerStopsAndComesBack()
{
    Gateway gateway;
    const int port = gateway.bus.tcpPort();
    ModbusMaster master(gateway.endpoint(), 95);
    QVERIFY(master.pendingSize());

    gateway.bus.stopTcp();
    QVERIFY(!gateway.bus.isTcpListening());
    QCOMPARE(gateway.bus.tcpPort(), 0);
    QVERIFY(!master.pendingSize());
    QVERIFY(!master.reconnect());
    // The pty goes on regardless.
    ModbusMaster pty(gateway.bus.devicePath(), 95);
    QVERIFY(pty.pendingSize());

    std::string error;
    QVERIFY2(gateway.bus.startTcp(port, &error), error.c_str());
    QCOMPARE(gateway.bus.tcpPort(), port);
    QVERIFY(master.reconnect());
    QVERIFY(master.pendingSize());
    // A port taken by a listener is refused with a message.
    QVERIFY(!gateway.bus.startTcp(port, &error));
    QVERIFY(error.find(std::to_string(port)) != std::string::npos);
    sim::VirtualBus other;
    other.addReader(95);
    QVERIFY(other.start());
    QVERIFY(!other.startTcp(port, &error));
    QVERIFY2(error.find("127.0.0.1:" + std::to_string(port)) != std::string::npos, error.c_str());
    QVERIFY(!other.startTcp(0, &error, "localhost"));
    QVERIFY(error.find("localhost") != std::string::npos);

    // Stopping the bus stops the listener too.
    gateway.bus.stop();
    QVERIFY(!gateway.bus.isTcpListening());
    QVERIFY(!master.pendingSize());
    QVERIFY(!master.reconnect());
}

void tst_TcpGateway::tcpNeedsARunningBus()
{
    sim::VirtualBus bus;
    bus.addReader(95);
    std::string error;
    QVERIFY(!bus.startTcp(0, &error));
    QVERIFY(!error.empty());
    QVERIFY(!bus.isTcpListening());
    bus.dropTcpConnections(); // nothing to drop
    bus.stopTcp();
}

QTEST_GUILESS_MAIN(tst_TcpGateway)
#include "tst_tcpgateway.moc"
