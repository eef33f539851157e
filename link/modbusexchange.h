#pragma once

// Blocking Modbus requests on top of the asynchronous client: each request is logged, sent,
// waited for in a local event loop (the user interface stays alive) and its reply logged.
// A client whose serial port has gone away is closed, so nothing waits on the lost port.

#include <QDeadlineTimer>
#include <QHash>
#include <QModbusClient>
#include <QModbusDataUnit>
#include <QModbusRequest>
#include <QObject>
#include <QPointer>

#include <functional>

class QModbusClient;
class QModbusReply;

class ModbusExchange : public QObject
{
    Q_OBJECT
public:
    // How long a request may take before its reply counts as missing.
    static constexpr int ReplyWaitMs = 2000;
    // After a reader let the wait run out, how long its next request is held back, so that a
    // reply still on its way arrives while nothing is outstanding and is dropped, instead of
    // passing for the answer to that request or burying it.
    static constexpr int LateReplyGuardMs = 1000;

    using Logger = std::function<void(const QString& direction, const QString& data)>;

    explicit ModbusExchange(QModbusClient* client, QObject* parent = nullptr);

    QModbusClient* client() const { return m_client; }
    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Each returns the finished reply (the caller deletes it), or null for a broadcast, a
    // request the client refused, or no reply within the wait. A returned reply may carry an
    // error; the caller checks it. A reply that does not answer its request (a read with
    // another quantity than asked for, a write echo that differs) carries ProtocolError.
    QModbusReply* write(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* read(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* raw(const QModbusRequest& request, int serverAddress);

    // True when the reply finished before the wait ran out.
    static bool waitFinished(QModbusReply* reply, int timeoutMs = ReplyWaitMs);

    void setWaitMs(int ms) { m_waitMs = ms; }
    int waitMs() const { return m_waitMs; }

private:
    QModbusReply* send(const QModbusRequest& pdu, int serverAddress,
                       const std::function<QModbusReply*()>& hand);
    QModbusReply* finish(QModbusReply* reply, int serverAddress, const QModbusRequest& pdu);
    void guardAgainstLateReply(int serverAddress);
    void awaitLateReplies(int serverAddress);
    void onClientError(QModbusDevice::Error error);
    bool portDeviceGone() const;
    void log(const QString& direction, const QString& data) const;

    QPointer<QModbusClient> m_client;
    Logger m_logger;
    int m_waitMs = ReplyWaitMs;
    QHash<int, QDeadlineTimer> m_lateReplyGuard; // by server address
    bool m_closePending = false;
};
