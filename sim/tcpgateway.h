#pragma once

// A Modbus TCP gateway in front of the virtual bus, as an Ethernet-to-RS-485 gateway stands in
// front of real readers. libmodbus takes the requests off the TCP connections; each one goes
// onto the bus as an RTU frame for the reader whose address is the request's unit identifier,
// and the reader's answer, exactly as it would go out on the line, comes back with its PDU
// wrapped in the MBAP header.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _modbus modbus_t;

namespace sim {

class AnswerSink;

class TcpGateway
{
public:
    // Puts one RTU request frame on the bus; the answer, if any, goes to the sink.
    using Dispatch =
        std::function<void(const uint8_t* frame, size_t size, const std::shared_ptr<AnswerSink>&)>;

    static constexpr int defaultTimeoutMs = 500;
    // Connections beyond this many are closed as soon as they are accepted.
    static constexpr int maxConnections = 16;

    explicit TcpGateway(Dispatch dispatch);
    ~TcpGateway(); // stops
    TcpGateway(const TcpGateway&) = delete;
    TcpGateway& operator=(const TcpGateway&) = delete;

    // Listens on host (an IPv4 or IPv6 address) and port (0: a free one, see port()).
    bool start(const std::string& host, int port, std::string* error = nullptr);
    // Closes the listener and every connection.
    void stop();
    bool isListening() const;
    // The port listened on, also when 0 was asked for; 0 when not listening.
    int port() const;
    std::string host() const;

    // Closes every connection, as a gateway that drops them; the listener stays. Returns once
    // they are closed.
    void dropConnections();

    // How long the gateway waits for a reader's answer (default 500 ms); see reportsTimeouts.
    void setTimeout(int ms);
    int timeout() const;
    // When a reader gives no valid answer within the timeout (no reader at that address, a
    // silent reader, a corrupted answer), the gateway answers exception 0x0B, gateway target
    // device failed to respond (the default), or, when off, nothing at all.
    void setReportsTimeouts(bool report);
    bool reportsTimeouts() const;
    // Every connection is accepted and closed at once, as by a gateway whose only connection
    // slot another client holds (default off).
    void setClosesAtOnce(bool closes);
    // The protocol identifier put on every answer a reader gave (default 0, Modbus; the
    // gateway's own exceptions keep the request's).
    void setReplyProtocolId(int id);

private:
    void run();
    bool handleWake();
    void accept();
    void serve(int client);
    bool waitForAnswer(int client, int readyFd);
    void closeConnections();
    void closeConnection(int client);
    bool isOpen(int client) const;
    void release();

    Dispatch m_dispatch;
    std::atomic<int> m_timeoutMs{defaultTimeoutMs};
    std::atomic<bool> m_reportsTimeouts{true};
    std::atomic<bool> m_closesAtOnce{false};
    std::atomic<int> m_replyProtocolId{0};
    bool m_ipv6 = false;

    // Guards start and stop.
    mutable std::mutex m_controlMutex;
    modbus_t* m_ctx = nullptr;
    int m_listenFd = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    bool m_serving = false; // the thread takes drop requests; guarded by m_dropMutex
    std::atomic<int> m_port{0};
    std::string m_host;
    std::vector<int> m_connections; // the gateway thread's own

    // Drop requests, counted so that dropConnections() can wait for its own.
    std::mutex m_dropMutex;
    std::condition_variable m_dropped;
    uint64_t m_dropsAsked = 0;
    uint64_t m_dropsDone = 0;
};

} // namespace sim
