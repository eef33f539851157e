// Any replies a reader might give to the command tunnel: each request the tunnel sends is
// answered with the next reply PDU of the fuzz input, and the tunnel's checks of the write
// confirmation, the pending size and the reply reads decide what the caller gets.
//
// Input: one byte that picks the call (command, reply buffer or none, reader or broadcast
// address), then reply PDUs, each preceded by its length in one byte. Requests beyond the last
// PDU are answered with an exception.
//
// The replies come through Qt's Modbus TCP client from a server in the same thread: the PDUs, the
// reply objects and everything the tunnel does with them are those of the RTU client the program
// uses, without the line timing that would make each run take milliseconds.

#include "fuzzsupport.h"
#include "link/commandtunnel.h"
#include "link/modbusexchange.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QModbusTcpClient>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int ReaderAddress = 95;
const QByteArray sentinel("\x01unchanged");

// Answers every request in the order it arrives with the next scripted PDU, given the request's
// function code. Broadcasts get an echo that takes nothing from the script: the tunnel does not
// wait for their answer.
class ScriptedServer : public QObject
{
public:
    ScriptedServer()
    {
        FUZZ_CHECK(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            connect(m_socket, &QTcpSocket::readyRead, this, &ScriptedServer::serve);
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    void setScript(const QList<QByteArray>& replies) { m_script = replies; }

    // Forgets the run, so that what it allocated is freed within it.
    void reset()
    {
        m_script.clear();
        m_requests.clear();
        m_answers.clear();
        m_buffer.squeeze();
    }

    int broadcastsAnswered() const { return m_broadcastsAnswered; }

    // Requests to the reader in this run and the PDUs that answered them.
    const QList<QByteArray>& requests() const { return m_requests; }
    const QList<QByteArray>& answers() const { return m_answers; }

private:
    void serve()
    {
        m_buffer += m_socket->readAll();
        // Transaction (2), protocol (2), length (2), unit (1), then length - 1 bytes of PDU.
        while (m_buffer.size() >= 7) {
            const int length = (uchar(m_buffer.at(4)) << 8) | uchar(m_buffer.at(5));
            if (m_buffer.size() < 6 + length)
                return;
            const QByteArray transaction = m_buffer.left(2);
            const char unit = m_buffer.at(6);
            const QByteArray request = m_buffer.mid(7, length - 1);
            m_buffer.remove(0, 6 + length);

            QByteArray answer;
            if (unit == 0) {
                answer = request.left(5);
                ++m_broadcastsAnswered;
            } else {
                m_requests.append(request);
                if (!m_script.isEmpty()) {
                    answer = m_script.takeFirst();
                    // The RTU client ignores a reply with another function code; only the
                    // exception bit is the input's to choose.
                    if (!answer.isEmpty() && !request.isEmpty())
                        answer[0] = char((request.at(0) & 0x7F) | (answer.at(0) & 0x80));
                } else {
                    answer.append(char(uchar(request.isEmpty() ? 0 : request.at(0)) | 0x80));
                    answer.append('\x04');
                }
                m_answers.append(answer);
            }
            QByteArray adu = transaction;
            adu.append('\0').append('\0');
            adu.append(char((answer.size() + 1) >> 8)).append(char((answer.size() + 1) & 0xFF));
            adu.append(unit).append(answer);
            m_socket->write(adu);
        }
    }

    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_buffer;
    QList<QByteArray> m_script;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_answers;
    int m_broadcastsAnswered = 0;
};

struct Link
{
    ScriptedServer server;
    QModbusTcpClient client;
    ModbusExchange exchange{&client};
    CommandTunnel tunnel{&exchange};

    Link()
    {
        client.setConnectionParameter(QModbusDevice::NetworkAddressParameter,
                                      QStringLiteral("127.0.0.1"));
        client.setConnectionParameter(QModbusDevice::NetworkPortParameter, server.port());
        // Every request is answered at once; a lost one must not be sent again into the script.
        // Retrying a reply that does not fit is the exchange's own concern, checked elsewhere;
        // here every request the tunnel makes meets exactly one scripted reply.
        exchange.setAttempts(1);
        FUZZ_CHECK(client.connectDevice());
        QElapsedTimer waited;
        waited.start();
        while (client.state() != QModbusDevice::ConnectedState && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        FUZZ_CHECK(client.state() == QModbusDevice::ConnectedState);
    }
};

Link* theLink = nullptr;
int broadcastsSent = 0;

// Lets a broadcast's answer arrive and its reply object go, so that every run frees what it
// allocated: libFuzzer looks for leaks in any run that does not, and that search costs more than
// the run itself.
void settle()
{
    QElapsedTimer waited;
    waited.start();
    while (theLink->server.broadcastsAnswered() < broadcastsSent && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QList<QByteArray>& commands()
{
    static const QList<QByteArray> list{QByteArray(), "ATI", "AT+SCAN?",
                                        QByteArray(CommandTunnel::MaxCommandLength, 'A'),
                                        QByteArray(CommandTunnel::MaxCommandLength + 1, 'A')};
    return list;
}

quint16 word(const QByteArray& bytes, int offset)
{
    return quint16((uchar(bytes.at(offset)) << 8) | uchar(bytes.at(offset + 1)));
}

// The tunnel only ever asks for what the register map holds.
void checkRequests(const QByteArray& command, const QList<QByteArray>& requests)
{
    FUZZ_CHECK(requests.size() <= 4);
    int replyReads = 0;
    for (int i = 0; i < requests.size(); ++i) {
        const QByteArray& pdu = requests.at(i);
        FUZZ_CHECK(!pdu.isEmpty());
        switch (pdu.at(0)) {
        case 0x10: {
            FUZZ_CHECK(i == 0 && !command.isEmpty());
            const QModbusRequest expected = CommandTunnel::commandWriteRequest(command);
            FUZZ_CHECK(pdu == char(expected.functionCode()) + expected.data());
            break;
        }
        case 0x04:
            FUZZ_CHECK(pdu == QByteArray::fromHex("0400000001"));
            break;
        case 0x03: {
            FUZZ_CHECK(pdu.size() == 5 && replyReads < 2);
            const int first = word(pdu, 1);
            const int count = word(pdu, 3);
            FUZZ_CHECK(first == (replyReads == 0 ? 0 : CommandTunnel::SecondReadRegister));
            FUZZ_CHECK(count >= 1 && count <= CommandTunnel::RegistersPerRead);
            ++replyReads;
            break;
        }
        default:
            FUZZ_CHECK(false);
        }
    }
}

// A reply handed to the caller is exactly the pending size's worth of the register bytes that
// the reads brought, in their order.
void checkReply(const QList<QByteArray>& requests, const QList<QByteArray>& answers,
                const QByteArray& reply)
{
    int pending = -1;
    QByteArray registerBytes;
    for (int i = 0; i < requests.size(); ++i) {
        const QByteArray& answer = answers.at(i);
        if (requests.at(i).at(0) == 0x04) {
            FUZZ_CHECK(answer.size() >= 4 && answer.at(0) == 0x04 && answer.at(1) == 2);
            pending = word(answer, 2);
        } else if (requests.at(i).at(0) == 0x03) {
            FUZZ_CHECK(answer.size() >= 2 && answer.at(0) == 0x03);
            registerBytes += answer.mid(2, uchar(answer.at(1)));
        }
    }
    FUZZ_CHECK(pending >= 0 && pending <= CommandTunnel::MaxPendingSize);
    FUZZ_CHECK(reply.size() == pending);
    FUZZ_CHECK(reply == registerBytes.left(pending));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::application();
    theLink = new Link;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t call = data[0];
    const QByteArray command = commands().at((call & 0x07) % commands().size());
    const bool wantReply = !(call & 0x08);
    const int address = (call & 0x10) ? 0 : ReaderAddress;

    QList<QByteArray> script;
    for (size_t i = 1; i < size;) {
        const size_t length = data[i];
        const size_t available = qMin(length, size - i - 1);
        script.append(QByteArray(reinterpret_cast<const char*>(data + i + 1), int(available)));
        i += 1 + available;
    }
    theLink->server.setScript(script);

    QByteArray reply = sentinel;
    const bool ok = theLink->tunnel.sendCommand(address, command, wantReply ? &reply : nullptr);
    if (address == 0 && !command.isEmpty() && command.size() <= CommandTunnel::MaxCommandLength)
        ++broadcastsSent;
    const QList<QByteArray>& requests = theLink->server.requests();
    checkRequests(command, requests);
    FUZZ_CHECK(theLink->client.state() == QModbusDevice::ConnectedState);

    if (command.size() > CommandTunnel::MaxCommandLength) {
        FUZZ_CHECK(!ok && reply == sentinel && requests.isEmpty());
    } else if (address == 0) {
        // A broadcast is written and never read; an empty one cannot even ask for the size.
        FUZZ_CHECK(requests.isEmpty());
        FUZZ_CHECK(ok == (!command.isEmpty() || !wantReply));
        FUZZ_CHECK(reply == (command.isEmpty() || !wantReply ? sentinel : QByteArray()));
    } else if (!wantReply) {
        FUZZ_CHECK(requests.size() == (command.isEmpty() ? 0 : 1));
    } else if (ok) {
        checkReply(requests, theLink->server.answers(), reply);
    } else {
        FUZZ_CHECK(reply == sentinel);
    }
    theLink->server.reset();
    settle();
    return 0;
}
