#include "sim/tcpgateway.h"

#include "sim/readerdevice.h"

#include <modbus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int mbapLength = 7; // transaction, protocol, length, unit identifier
constexpr int crcLength = 2;

bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

uint16_t crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// An RTU frame from the bus that answers a request with that function code: a sound CRC and
// the function (or its exception) of the request. The address is not checked: an answer from
// another reader goes back under that reader's unit identifier.
bool answers(const std::vector<uint8_t>& frame, uint8_t function)
{
    if (frame.size() < 2 + crcLength)
        return false;
    const size_t body = frame.size() - crcLength;
    const uint16_t crc = crc16(frame.data(), body);
    return frame[body] == (crc & 0xFF) && frame[body + 1] == (crc >> 8) &&
           (frame[1] & 0x7F) == function;
}

void wakeUp(int fd)
{
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
        // Cannot fail for a counter far from overflow.
    }
}

// The answer to one request, on its way back from the bus. The reader may hand it over long
// after the gateway stopped waiting; then it is dropped with this object.
class PendingAnswer final : public AnswerSink
{
public:
    PendingAnswer() : m_ready(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PendingAnswer() override
    {
        if (m_ready >= 0)
            close(m_ready);
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    bool isValid() const { return m_ready >= 0; }
    int readyFd() const { return m_ready; }

    void take(const uint8_t* bytes, size_t size) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only the first answer counts (two readers may share an address after a reset).
            if (m_bytes)
                return;
            m_bytes.emplace(bytes, bytes + size);
        }
        wakeUp(m_ready);
    }

    std::optional<std::vector<uint8_t>> bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<std::vector<uint8_t>> m_bytes;
    int m_ready = -1;
};

} // namespace

TcpGateway::TcpGateway(Dispatch dispatch) : m_dispatch(std::move(dispatch)) {}

TcpGateway::~TcpGateway()
{
    stop();
}

bool TcpGateway::start(const std::string& host, int port, std::string* error)
{
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (m_thread.joinable())
        return fail(error, "the TCP server is already listening on port " + std::to_string(m_port));
    in_addr address{};
    in6_addr address6{};
    m_ipv6 = inet_pton(AF_INET6, host.c_str(), &address6) == 1;
    if (!m_ipv6 && inet_pton(AF_INET, host.c_str(), &address) != 1)
        return fail(error, "invalid TCP address '" + host + "': use an IPv4 or IPv6 address");
    if (port < 0 || port > 65535)
        return fail(error, "invalid TCP port " + std::to_string(port) + ": use 0 to 65535");
    const std::string where = (m_ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);

    // libmodbus's plain TCP backend knows IPv4 only; its protocol-independent one takes both.
    m_ctx = m_ipv6 ? modbus_new_tcp_pi(host.c_str(), std::to_string(port).c_str())
                   : modbus_new_tcp(host.c_str(), port);
    if (!m_ctx)
        return fail(error, std::string("cannot create the TCP server: ") + std::strerror(errno));
    m_listenFd = m_ipv6 ? modbus_tcp_pi_listen(m_ctx, maxConnections)
                        : modbus_tcp_listen(m_ctx, maxConnections);
    if (m_listenFd < 0) {
        const std::string why = std::strerror(errno);
        release();
        return fail(error, "cannot listen on " + where + ": " + why);
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        const std::string why = std::strerror(errno);
        release();
        return fail(error, "cannot find the port listened on: " + why);
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        const std::string why = std::strerror(errno);
        release();
        return fail(error, "cannot create the TCP server's wake-up event: " + why);
    }
    m_port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    m_host = host;
    m_stopping = false;
    {
        std::lock_guard<std::mutex> lock(m_dropMutex);
        m_serving = true;
    }
    m_thread = std::thread([this] {
        run();
        // Drops asked for from now on have nobody to wait for.
        std::lock_guard<std::mutex> lock(m_dropMutex);
        m_serving = false;
        m_dropped.notify_all();
    });
    return true;
}

void TcpGateway::stop()
{
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    wakeUp(m_wake);
    m_thread.join();
    closeConnections();
    release();
    m_port = 0;
}

void TcpGateway::release()
{
    if (m_listenFd >= 0)
        close(m_listenFd);
    m_listenFd = -1;
    if (m_wake >= 0)
        close(m_wake);
    m_wake = -1;
    if (m_ctx) {
        // Not modbus_close(): every socket it was lent is closed by the gateway itself.
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
}

bool TcpGateway::isListening() const
{
    return m_port != 0;
}

int TcpGateway::port() const
{
    return m_port;
}

std::string TcpGateway::host() const
{
    std::lock_guard<std::mutex> control(m_controlMutex);
    return m_host;
}

void TcpGateway::dropConnections()
{
    std::unique_lock<std::mutex> lock(m_dropMutex);
    if (!m_serving)
        return;
    const uint64_t ticket = ++m_dropsAsked;
    wakeUp(m_wake);
    m_dropped.wait(lock, [&] { return m_dropsDone >= ticket || !m_serving; });
}

void TcpGateway::setTimeout(int ms)
{
    m_timeoutMs = std::max(ms, 0);
}

int TcpGateway::timeout() const
{
    return m_timeoutMs;
}

void TcpGateway::setReportsTimeouts(bool report)
{
    m_reportsTimeouts = report;
}

void TcpGateway::setClosesAtOnce(bool closes)
{
    m_closesAtOnce = closes;
}

void TcpGateway::setReplyProtocolId(int id)
{
    m_replyProtocolId = id & 0xFFFF;
}

bool TcpGateway::reportsTimeouts() const
{
    return m_reportsTimeouts;
}

void TcpGateway::run()
{
    // One thread serves every connection, one request at a time, as a gateway with one serial
    // line does; requests that arrive meanwhile wait in their connections.
    while (!m_stopping) {
        std::vector<pollfd> watched = {{m_wake, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (int client : m_connections)
            watched.push_back({client, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents & POLLIN) {
            if (!handleWake())
                return;
            continue;
        }
        if (watched[1].revents & POLLIN)
            accept();
        for (size_t i = 2; i < watched.size() && !m_stopping; ++i)
            if (watched[i].revents && isOpen(watched[i].fd))
                serve(watched[i].fd);
    }
}

bool TcpGateway::handleWake()
{
    uint64_t count = 0;
    if (read(m_wake, &count, sizeof count) < 0) {
        // Nothing to read: a spurious wake-up.
    }
    if (m_stopping)
        return false;
    std::lock_guard<std::mutex> lock(m_dropMutex);
    if (m_dropsDone != m_dropsAsked) {
        closeConnections();
        m_dropsDone = m_dropsAsked;
        m_dropped.notify_all();
    }
    return true;
}

void TcpGateway::accept()
{
    // libmodbus closes the socket it accepts on when accept fails: it gets a copy.
    int listener = m_listenFd;
    const int client =
        m_ipv6 ? modbus_tcp_pi_accept(m_ctx, &listener) : modbus_tcp_accept(m_ctx, &listener);
    if (listener < 0)
        m_listenFd = -1;
    if (client < 0)
        return;
    // A gateway whose only connection slot another client holds takes the connection and
    // closes it again.
    if (m_closesAtOnce) {
        close(client);
        return;
    }
    // libmodbus waits with select(), which cannot watch higher descriptors.
    if (m_connections.size() >= static_cast<size_t>(maxConnections) || client >= FD_SETSIZE) {
        close(client);
        return;
    }
    m_connections.push_back(client);
}

void TcpGateway::serve(int client)
{
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(m_ctx, client);
    const int length = modbus_receive(m_ctx, request);
    // The client has gone, or sent what is no Modbus request (protocol identifier 0): the
    // connection cannot be followed.
    if (length <= mbapLength || request[2] != 0 || request[3] != 0) {
        closeConnection(client);
        return;
    }
    const uint8_t unit = request[mbapLength - 1];
    const uint8_t function = request[mbapLength];
    std::vector<uint8_t> frame(request + mbapLength - 1, request + length);
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));

    const auto pending = std::make_shared<PendingAnswer>();
    if (!pending->isValid()) {
        closeConnection(client);
        return;
    }
    m_dispatch(frame.data(), frame.size(), pending);
    // Nobody answers a broadcast.
    if (unit == MODBUS_BROADCAST_ADDRESS)
        return;
    if (!waitForAnswer(client, pending->readyFd()))
        return;

    const std::optional<std::vector<uint8_t>> answer = pending->bytes();
    if (answer && answers(*answer, function)) {
        // The answer's PDU after the request's transaction identifier, under the unit
        // identifier of the reader that answered.
        const size_t pduLength = answer->size() - 1 - crcLength;
        std::vector<uint8_t> reply(request, request + 2);
        const int protocol = m_replyProtocolId;
        reply.push_back(static_cast<uint8_t>(protocol >> 8));
        reply.push_back(static_cast<uint8_t>(protocol & 0xFF));
        reply.push_back(static_cast<uint8_t>((pduLength + 1) >> 8));
        reply.push_back(static_cast<uint8_t>((pduLength + 1) & 0xFF));
        reply.insert(reply.end(), answer->begin(), answer->end() - crcLength);
        // A client that does not take its answers loses the connection.
        if (send(client, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
            static_cast<ssize_t>(reply.size()))
            closeConnection(client);
        return;
    }
    if (m_reportsTimeouts) {
        modbus_set_socket(m_ctx, client);
        if (modbus_reply_exception(m_ctx, request, MODBUS_EXCEPTION_GATEWAY_TARGET) < 0)
            closeConnection(client);
    }
}

bool TcpGateway::waitForAnswer(int client, int readyFd)
{
    // Until the answer is there or the timeout is up; false when the connection or the gateway
    // went meanwhile.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (left < 0)
            return true;
        pollfd watched[2] = {{m_wake, POLLIN, 0}, {readyFd, POLLIN, 0}};
        if (poll(watched, 2, static_cast<int>(left) + 1) < 0 && errno != EINTR)
            return true;
        if ((watched[0].revents & POLLIN) && (!handleWake() || !isOpen(client)))
            return false;
        if (watched[1].revents & POLLIN)
            return true;
    }
}

void TcpGateway::closeConnections()
{
    for (int client : m_connections)
        close(client);
    m_connections.clear();
}

void TcpGateway::closeConnection(int client)
{
    const auto found = std::find(m_connections.begin(), m_connections.end(), client);
    if (found == m_connections.end())
        return;
    close(client);
    m_connections.erase(found);
}

bool TcpGateway::isOpen(int client) const
{
    return std::find(m_connections.begin(), m_connections.end(), client) != m_connections.end();
}

} // namespace sim
