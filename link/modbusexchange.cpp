#include "link/modbusexchange.h"

#include "link/replymatch.h"
#include "link/requestpdu.h"
#include "link/rtuframe.h"
#include "link/wirecapture.h"

#include <QEventLoop>
#include <QModbusClient>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QTimer>
#include <QVariant>

#include <memory>

#include <sys/prctl.h>

namespace {

using ReplyPtr = std::unique_ptr<QModbusReply>;

// Marks the exchange as waiting for as long as the scope lasts.
class WaitingScope
{
public:
    explicit WaitingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~WaitingScope() { m_flag = false; }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

private:
    bool& m_flag;
};

// The client keeps its gap before the next request with a timer of whole milliseconds, and the
// kernel may end any wait of this thread up to its timer slack late (50 us by default). While a
// request is under way the slack is cut to the least, so the gap is what the client asks for;
// outside the conversation the thread keeps its slack, and wakes as seldom as before.
class PreciseWaits
{
public:
    PreciseWaits() : m_previous(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL))
    {
        if (m_previous > 1)
            prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    ~PreciseWaits()
    {
        if (m_previous > 1)
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0UL, 0UL, 0UL);
    }
    PreciseWaits(const PreciseWaits&) = delete;
    PreciseWaits& operator=(const PreciseWaits&) = delete;

private:
    const long m_previous;
};

} // namespace

ModbusExchange::ModbusExchange(QModbusClient* client, QObject* parent) : QObject(parent)
{
    m_clock.start();
    setClient(client);
}

void ModbusExchange::setClient(QModbusClient* client)
{
    if (m_client)
        m_client->disconnect(this);
    for (const QMetaObject::Connection& connection : qAsConst(m_deviceConnections))
        disconnect(connection);
    m_deviceConnections.clear();
    delete m_tcpCapture;
    m_tcpCapture = nullptr;
    // What a reader owed through the old client will never come through the new one.
    m_unanswered.clear();
    m_client = client;
    m_lateRepliesMislead = false;
    if (!m_client)
        return;
    if (qobject_cast<QModbusTcpClient*>(m_client.data())) {
        m_tcpCapture = new WireCapture(m_client, this);
        connect(m_tcpCapture, &WireCapture::aduTaken, this, [this](const QByteArray& adu) {
            m_lastTcpAdu = adu;
            ++m_tcpAdusTaken;
        });
    }
    connect(m_client, &QModbusDevice::errorOccurred, this, &ModbusExchange::onClientError);
    // A port opened again may lead to another device (a reader that came back on a new
    // pseudo-terminal): what was owed on the old line never comes on it, and asking for it
    // first would only delay the first request there.
    const auto opening = [this] {
        ++m_openings;
        m_openedDevice = PortIdentity::of(PortIdentity::locationOf(
            m_client->connectionParameter(QModbusDevice::SerialPortNameParameter).toString()));
    };
    connect(m_client, &QModbusDevice::stateChanged, this,
            [this, opening](QModbusDevice::State state) {
                if (state != QModbusDevice::ConnectingState)
                    return;
                m_unanswered.clear();
                opening();
            });
    if (m_client->state() != QModbusDevice::UnconnectedState)
        opening();
    // Retries are made here, where each attempt is logged and a late reply is accounted for.
    m_client->setNumberOfRetries(0);
    // Over TCP every reply carries the number of its request; only the serial line can hand
    // a late reply to the wrong request.
    m_lateRepliesMislead = qobject_cast<QModbusRtuSerialMaster*>(m_client.data()) != nullptr;
    // The client reads its port or socket itself; knowing that bytes came at all tells a
    // corrupted reply from silence.
    if (auto* device = m_client->findChild<QIODevice*>()) {
        m_deviceConnections << connect(device, &QIODevice::readyRead, this, [this] {
            ++m_arrivals;
            // Bytes after an attempt that heard nothing in its whole wait: its reply, late.
            if (m_unheardSentAt >= 0) {
                m_lateMs = int(m_clock.elapsed() - m_unheardSentAt);
                m_unheardSentAt = -1;
            }
        });
        m_deviceConnections << connect(device, &QIODevice::bytesWritten, this,
                                       [this](qint64 bytes) { m_bytesWritten += quint64(bytes); });
    }
}

QModbusReply* ModbusExchange::write(const QModbusDataUnit& unit, int serverAddress)
{
    return send(writeRequestPdu(unit), serverAddress,
                [&] { return m_client->sendWriteRequest(unit, serverAddress); });
}

QModbusReply* ModbusExchange::read(const QModbusDataUnit& unit, int serverAddress)
{
    return send(readRequestPdu(unit), serverAddress,
                [&] { return m_client->sendReadRequest(unit, serverAddress); });
}

QModbusReply* ModbusExchange::raw(const QModbusRequest& request, int serverAddress, Sending sending)
{
    return send(
        request, serverAddress, [&] { return m_client->sendRawRequest(request, serverAddress); },
        sending);
}

QModbusReply* ModbusExchange::send(const QModbusRequest& pdu, int serverAddress,
                                   const std::function<QModbusReply*()>& hand, Sending sending)
{
    m_lastUnanswered = Unanswered::None;
    if (m_waiting) {
        qWarning("A Modbus request was made while another one waits for its reply; refused.");
        return nullptr;
    }
    if (serverAddress == 0 || !m_client) {
        log(QStringLiteral(">>"), frameText(makeRTUFrame(&pdu, serverAddress)));
        QModbusReply* reply = m_client ? hand() : nullptr;
        // Nobody answers a broadcast, so nobody waits for it. The reply object must live
        // until the client has sent the request, though: a deleted one is dropped unsent.
        if (reply) {
            if (reply->isFinished())
                delete reply;
            else
                QObject::connect(reply, &QModbusReply::finished, reply, &QObject::deleteLater);
        }
        return nullptr;
    }

    m_unheardSentAt = -1;
    m_lateMs = 0;
    bool everyAttemptHeard = true;
    const auto unanswered = [&] {
        m_lastUnanswered = m_lateMs > m_waitMs ? Unanswered::Late
                           : everyAttemptHeard ? Unanswered::Spoiled
                                               : Unanswered::Silence;
    };

    ReplyPtr last;
    int attempts = sending == Once ? 1 : m_attempts;
    for (int n = 0; n < attempts; ++n) {
        if (m_unanswered.couldBeMistaken(serverAddress, pdu, n > 0) &&
            !bringInStep(serverAddress)) {
            unanswered();
            return nullptr;
        }
        const Attempt a = attempt(pdu, serverAddress, hand);
        last.reset(a.reply);
        everyAttemptHeard = everyAttemptHeard && a.heardSomething;
        switch (a.outcome) {
        case Outcome::Refused:
            return nullptr;
        case Outcome::Failed:
            return last.release();
        case Outcome::Answered:
            m_unanswered.answered(serverAddress, pdu, last->rawResult());
            return last.release();
        case Outcome::Silent:
            last.reset(); // an empty reply the client ended itself is no answer either
            owe(serverAddress, pdu);
            // Something came, but nothing valid: a corrupted reply, worth one more try even
            // where silence is not.
            if (a.heardSomething && attempts < 2 && sending != Once)
                attempts = 2;
            break;
        case Outcome::Mismatched:
            // With replies owed, this may have been one of them; then this request's own
            // answer is still to come.
            if (!m_unanswered.isEmpty(serverAddress))
                owe(serverAddress, pdu);
            break;
        }
    }
    unanswered();
    return last.release();
}

ModbusExchange::Attempt ModbusExchange::attempt(const QModbusRequest& pdu, int serverAddress,
                                                const std::function<QModbusReply*()>& hand)
{
    Attempt a;
    // The serial client hands a frame to its port and, right after the frame's wire time,
    // checks whether the port wrote it; a busy machine may not have served the port by then.
    // The client then gives the request up as timed out and empties the port's buffers, so
    // the frame never goes out: such a request is handed over again.
    const int frameSize = pdu.size() + 3; // address, PDU, CRC
    ReplyPtr reply;
    qint64 sentAt = 0;
    bool finished = false;
    quint64 arrivalsBefore = 0;
    for (int handed = 1;; ++handed) {
        sentAt = m_clock.elapsed();
        reply.reset(hand());
        // Logged once the client has the request: its gap before sending runs from there, so
        // the log's work comes out of that gap rather than on top of it. The reply cannot come
        // before the event loop turns, so the rows keep their order.
        log(QStringLiteral(">>"), frameText(makeRTUFrame(&pdu, serverAddress)));
        if (!reply)
            return a;
        // The client hands the reply its PDU right after it took the ADU that carried it.
        m_replyAdu.clear();
        if (m_tcpCapture && !reply->isFinished()) {
            connect(reply.get(), &QModbusReply::finished, this,
                    [this, takenBefore = m_tcpAdusTaken] {
                        if (m_tcpAdusTaken != takenBefore)
                            m_replyAdu = m_lastTcpAdu;
                    });
        }
        arrivalsBefore = m_arrivals;
        const quint64 writtenBefore = m_bytesWritten;
        {
            WaitingScope waiting(m_waiting);
            const PreciseWaits precise;
            finished = waitFinished(reply.get(), m_waitMs);
        }
        const bool neverSent = finished && m_lateRepliesMislead &&
                               reply->error() == QModbusDevice::TimeoutError &&
                               m_bytesWritten - writtenBefore < quint64(frameSize);
        if (!neverSent || handed >= MaxHandOvers)
            break;
    }
    a.heardSomething = m_arrivals != arrivalsBefore;
    // The client's own time-out, when it is as long as the wait, is the wait running out.
    if (!finished ||
        (reply->error() == QModbusDevice::TimeoutError && m_client->timeout() >= m_waitMs)) {
        a.outcome = Outcome::Silent;
        if (!a.heardSomething)
            m_unheardSentAt = sentAt;
        return a;
    }
    log(QStringLiteral("<<"), dumpReply(reply.get(), serverAddress));
    // Callers only tell answered from failed, so the reason stays untranslated.
    const auto mismatched = [&] {
        reply->setError(QModbusDevice::ProtocolError,
                        QStringLiteral("The reply does not answer the request."));
        a.outcome = Outcome::Mismatched;
    };
    const bool headerAnswers =
        m_replyAdu.isEmpty() || tcpHeaderAnswers(m_replyAdu, serverAddress, reply->rawResult());
    switch (reply->error()) {
    case QModbusDevice::NoError:
        if (headerAnswers && replyAnswersRequest(pdu, reply->rawResult()))
            a.outcome = Outcome::Answered;
        else
            mismatched();
        break;
    case QModbusDevice::ProtocolError: // an exception reply: the reader did answer
        if (headerAnswers)
            a.outcome = Outcome::Answered;
        else
            mismatched();
        break;
    case QModbusDevice::TimeoutError: // the client gave up before the wait ran out
        a.outcome = Outcome::Silent;
        break;
    case QModbusDevice::UnknownError: // a reply the client could not make sense of
        a.outcome = Outcome::Mismatched;
        break;
    default: // the port closed or failed: another attempt cannot help
        a.outcome = Outcome::Failed;
        break;
    }
    a.reply = reply.release();
    return a;
}

void ModbusExchange::owe(int serverAddress, const QModbusRequest& request)
{
    if (m_lateRepliesMislead)
        m_unanswered.add(serverAddress, request);
}

bool ModbusExchange::bringInStep(int serverAddress)
{
    for (int n = 0; n < MaxProbes; ++n) {
        const QModbusRequest probe = m_unanswered.probe(serverAddress);
        const Attempt a = attempt(probe, serverAddress,
                                  [&] { return m_client->sendRawRequest(probe, serverAddress); });
        const ReplyPtr reply(a.reply);
        switch (a.outcome) {
        case Outcome::Answered:
            m_unanswered.answered(serverAddress, probe, reply->rawResult());
            if (m_unanswered.isEmpty(serverAddress))
                return true;
            owe(serverAddress, probe);
            break;
        case Outcome::Mismatched: // a reply that was owed: the probe's own is still to come
            owe(serverAddress, probe);
            break;
        case Outcome::Silent:
            owe(serverAddress, probe);
            return false;
        case Outcome::Refused:
        case Outcome::Failed:
            return false;
        }
    }
    return false;
}

void ModbusExchange::onClientError(QModbusDevice::Error error)
{
    // A port that has gone away (an adapter pulled out) fails without end, and the client
    // keeps every later request queued behind the one it could not send, each caller waiting
    // out its full wait. Closing the client ends the waiting request at once and makes later
    // ones fail at once. Closed from the event loop: the port is still inside its own signal.
    if (m_closePending || !m_client || m_client->state() != QModbusDevice::ConnectedState)
        return;
    const bool gone = error == QModbusDevice::ConnectionError ||
                      ((error == QModbusDevice::ReadError || error == QModbusDevice::WriteError) &&
                       portDeviceGone());
    if (!gone)
        return;
    m_closePending = true;
    // What a reader owed on the old line will never come on a new one.
    m_unanswered.clear();
    // Only the line that failed: the port may have been opened again meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, opening = m_openings] {
            m_closePending = false;
            if (m_client && m_openings == opening &&
                m_client->state() == QModbusDevice::ConnectedState)
                m_client->disconnectDevice();
        },
        Qt::QueuedConnection);
}

bool ModbusExchange::portDeviceGone() const
{
    // A hung-up line reads as an endless stream of empty reads, which the port reports as
    // read errors rather than as a lost resource; its device node is gone, though.
    if (!m_lateRepliesMislead) // not a serial client
        return false;
    const QString name =
        m_client->connectionParameter(QModbusDevice::SerialPortNameParameter).toString();
    if (name.isEmpty())
        return false;
    // A name that leads elsewhere now (a link made again, a number handed on) is the device
    // gone as well: the line still open is a terminal nobody answers on.
    return !m_openedDevice.sameDevice(PortIdentity::of(PortIdentity::locationOf(name)));
}

bool ModbusExchange::waitFinished(QModbusReply* reply, int timeoutMs)
{
    if (reply->isFinished())
        return true;
    // Both live on this stack frame: an owner that goes away during the nested loop cannot
    // take them along.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may give up 5% early
    timer.setInterval(timeoutMs);
    QEventLoop loop;
    QObject::connect(reply, &QModbusReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start();
    loop.exec();
    // Asking the reply rather than the timer also covers a loop that an application-wide quit
    // request ended early.
    return reply->isFinished();
}

void ModbusExchange::log(const QString& direction, const QString& data) const
{
    if (m_logger)
        m_logger(direction, data);
}
