#pragma once

// Blocking Modbus requests on top of the asynchronous client: each request is logged, sent,
// waited for in a local event loop (the user interface stays alive) and its reply logged.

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

    using Logger = std::function<void(const QString& direction, const QString& data)>;

    explicit ModbusExchange(QModbusClient* client, QObject* parent = nullptr);

    QModbusClient* client() const { return m_client; }
    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Each returns the finished reply (the caller deletes it), or null for a broadcast, a
    // request the client refused, or no reply within the wait. A returned reply may carry an
    // error; the caller checks it.
    QModbusReply* write(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* read(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* raw(const QModbusRequest& request, int serverAddress);

    // True when the reply finished before the wait ran out.
    static bool waitFinished(QModbusReply* reply, int timeoutMs = ReplyWaitMs);

    void setWaitMs(int ms) { m_waitMs = ms; }
    int waitMs() const { return m_waitMs; }

private:
    QModbusReply* finish(QModbusReply* reply, int serverAddress);
    void log(const QString& direction, const QString& data) const;

    QPointer<QModbusClient> m_client;
    Logger m_logger;
    int m_waitMs = ReplyWaitMs;
};
