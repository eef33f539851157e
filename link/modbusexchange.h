#pragma once

// Blocking Modbus requests on top of the asynchronous client: each request is logged, sent,
// waited for in a local event loop (the user interface stays alive) and its reply logged.
//
// The exchange does its own retrying, so that every attempt is logged and waited for in full:
// a request whose reply was lost or corrupted on the line goes out again, and only a reader
// that stays silent through every attempt counts as not answering. Replies that arrive after
// their request was given up are never taken for the answer to a later request (see
// UnansweredRequests). A client whose serial port has gone away is closed, so nothing waits
// on the lost port.

#include "link/portidentity.h"
#include "link/unansweredrequests.h"

#include <QElapsedTimer>
#include <QList>
#include <QModbusClient>
#include <QModbusDataUnit>
#include <QModbusRequest>
#include <QObject>
#include <QPointer>

#include <functional>

class QModbusClient;
class QModbusReply;
class WireCapture;

class ModbusExchange : public QObject
{
    Q_OBJECT
public:
    // How long one attempt may take before its reply counts as missing.
    static constexpr int ReplyWaitMs = 2000;
    // How often a request goes out before the reader counts as not answering.
    static constexpr int Attempts = 2;
    // Probes that bring a line back in step after a reply went missing, at most, before the
    // request they precede. A request therefore ends within (Attempts + MaxProbes) waits.
    static constexpr int MaxProbes = 2;
    // How often a request the serial client dropped unsent is handed to it, at most.
    static constexpr int MaxHandOvers = 4;

    using Logger = std::function<void(const QString& direction, const QString& data)>;

    explicit ModbusExchange(QModbusClient* client, QObject* parent = nullptr);

    QModbusClient* client() const { return m_client; }
    // Sends every later request through `client` (for a port of another kind); what the old
    // client still owed is forgotten.
    void setClient(QModbusClient* client);
    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Each returns the finished reply (the caller deletes it), or null for a broadcast, a
    // request the client refused, or no reply to any attempt. A returned reply may carry an
    // error; the caller checks it. A reply that does not answer its request (a read with
    // another quantity than asked for, a write echo that differs) carries ProtocolError.
    QModbusReply* write(const QModbusDataUnit& unit, int serverAddress);
    QModbusReply* read(const QModbusDataUnit& unit, int serverAddress);
    // A request that must not be carried out twice goes out Once: a single attempt, however
    // it ends (a lost reply may mean the reader took it).
    enum Sending
    {
        WithRetries,
        Once,
    };
    QModbusReply* raw(const QModbusRequest& request, int serverAddress,
                      Sending sending = WithRetries);

    // Exceptions 10 (gateway path unavailable) and 11 (gateway target device failed to
    // respond) come from a gateway that speaks for a reader that did not answer it.
    static bool isGatewayException(int code) { return code == 0x0A || code == 0x0B; }

    // True when the reply finished before the wait ran out.
    static bool waitFinished(QModbusReply* reply, int timeoutMs = ReplyWaitMs);

    // The wait of one attempt.
    void setWaitMs(int ms) { m_waitMs = ms; }
    int waitMs() const { return m_waitMs; }
    // Attempts per request; with one, an attempt during which something but no valid reply
    // arrived still gets a second (a bus scan passes silent addresses quickly this way, but
    // does not miss a reader for one corrupted frame).
    void setAttempts(int attempts) { m_attempts = qMax(1, attempts); }
    int attempts() const { return m_attempts; }

    // Why the last request got no usable answer: a reader that is silent points at the wiring,
    // one whose every reply arrives spoiled (a bad CRC, noise) at the line, one whose replies
    // come after the wait at its speed. None after a request that was answered.
    enum class Unanswered
    {
        None,
        Silence, // not one byte during any attempt's wait
        Spoiled, // bytes during every attempt's wait, but never a valid reply
        Late,    // replies came, but only after their attempt had been given up
    };
    Unanswered lastUnanswered() const { return m_lastUnanswered; }
    // With Late: how long after its request the late reply came, in milliseconds.
    int lateReplyMs() const { return m_lateMs; }

    // True while a request waits for its reply. A request made then, from an event served
    // inside that wait, is refused: it would take the waiting request's reply.
    bool isWaiting() const { return m_waiting; }

private:
    enum class Outcome
    {
        Refused,    // the client did not take the request (not connected, nested request)
        Silent,     // no reply within the wait
        Answered,   // a reply that answers the request, or an exception
        Mismatched, // a reply that does not answer the request
        Failed,     // the client ended the request with an error of its own
    };
    struct Attempt
    {
        Outcome outcome = Outcome::Refused;
        QModbusReply* reply = nullptr; // owned by the caller of attempt()
        bool heardSomething = false;   // bytes arrived, but no reply the client accepted
    };

    QModbusReply* send(const QModbusRequest& pdu, int serverAddress,
                       const std::function<QModbusReply*()>& hand, Sending sending = WithRetries);
    Attempt attempt(const QModbusRequest& pdu, int serverAddress,
                    const std::function<QModbusReply*()>& hand);
    void owe(int serverAddress, const QModbusRequest& request);
    bool bringInStep(int serverAddress);
    void onClientError(QModbusDevice::Error error);
    bool portDeviceGone() const;
    void log(const QString& direction, const QString& data) const;

    QPointer<QModbusClient> m_client;
    // Over TCP, the ADUs the client took, for their headers, which it does not check itself:
    // the latest one, how many so far, and the one that brought the waiting request's reply.
    WireCapture* m_tcpCapture = nullptr;
    QByteArray m_lastTcpAdu;
    quint64 m_tcpAdusTaken = 0;
    QByteArray m_replyAdu;
    QList<QMetaObject::Connection> m_deviceConnections;
    Logger m_logger;
    int m_waitMs = ReplyWaitMs;
    int m_attempts = Attempts;
    UnansweredRequests m_unanswered;
    bool m_lateRepliesMislead = false;
    bool m_waiting = false;
    quint64 m_arrivals = 0;     // how often bytes arrived on the serial port
    quint64 m_bytesWritten = 0; // how many bytes the port or socket wrote
    bool m_closePending = false;
    PortIdentity m_openedDevice; // what the serial port's name led to when it was opened
    quint64 m_openings = 0;      // how often the client was opened
    // Telling late from silent and spoiled: when the attempt that heard nothing in its wait
    // was sent (-1: none since bytes last came), and how late the latest late reply was.
    QElapsedTimer m_clock;
    qint64 m_unheardSentAt = -1;
    int m_lateMs = 0;
    Unanswered m_lastUnanswered = Unanswered::None;
};
