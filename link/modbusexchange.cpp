#include "link/modbusexchange.h"

#include "link/replymatch.h"
#include "link/requestpdu.h"
#include "link/rtuframe.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QModbusClient>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QTimer>
#include <QVariant>

ModbusExchange::ModbusExchange(QModbusClient* client, QObject* parent)
    : QObject(parent), m_client(client)
{
    if (m_client)
        connect(m_client, &QModbusDevice::errorOccurred, this, &ModbusExchange::onClientError);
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

QModbusReply* ModbusExchange::raw(const QModbusRequest& request, int serverAddress)
{
    return send(request, serverAddress,
                [&] { return m_client->sendRawRequest(request, serverAddress); });
}

QModbusReply* ModbusExchange::send(const QModbusRequest& pdu, int serverAddress,
                                   const std::function<QModbusReply*()>& hand)
{
    awaitLateReplies(serverAddress);
    log(QStringLiteral(">>"), frameText(makeRTUFrame(&pdu, serverAddress)));
    if (!m_client)
        return nullptr;
    return finish(hand(), serverAddress, pdu);
}

QModbusReply* ModbusExchange::finish(QModbusReply* reply, int serverAddress,
                                     const QModbusRequest& pdu)
{
    if (serverAddress == 0) {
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
    if (!reply)
        return nullptr;
    if (!waitFinished(reply, m_waitMs)) {
        delete reply;
        guardAgainstLateReply(serverAddress);
        return nullptr;
    }
    if (reply->error() == QModbusDevice::TimeoutError)
        guardAgainstLateReply(serverAddress); // the client gave up first; the reply may yet come
    log(QStringLiteral("<<"), dumpReply(reply, serverAddress));
    // Callers only tell answered from failed, so the reason stays untranslated.
    if (reply->error() == QModbusDevice::NoError && !replyAnswersRequest(pdu, reply->rawResult()))
        reply->setError(QModbusDevice::ProtocolError,
                        QStringLiteral("The reply does not answer the request."));
    return reply;
}

void ModbusExchange::guardAgainstLateReply(int serverAddress)
{
    // Over TCP every reply carries the number of its request; only the serial line needs this.
    if (!qobject_cast<QModbusRtuSerialMaster*>(m_client.data()))
        return;
    for (auto guard = m_lateReplyGuard.begin(); guard != m_lateReplyGuard.end();) {
        if (guard.value().hasExpired())
            guard = m_lateReplyGuard.erase(guard);
        else
            ++guard;
    }
    m_lateReplyGuard.insert(serverAddress, QDeadlineTimer(LateReplyGuardMs));
}

void ModbusExchange::awaitLateReplies(int serverAddress)
{
    // The client pairs a reply with the outstanding request by address and function code
    // only, and it takes one reply from what arrives at a time: a late reply that lands while
    // the next request waits passes as its answer, or hides the true answer behind it.
    const auto guard = m_lateReplyGuard.constFind(serverAddress);
    if (guard == m_lateReplyGuard.constEnd())
        return;
    const QDeadlineTimer until = guard.value();
    if (until.hasExpired()) {
        m_lateReplyGuard.remove(serverAddress);
        return;
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(until.remainingTime()));
    loop.exec();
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
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_closePending = false;
            if (m_client && m_client->state() == QModbusDevice::ConnectedState)
                m_client->disconnectDevice();
        },
        Qt::QueuedConnection);
}

bool ModbusExchange::portDeviceGone() const
{
    // A hung-up line reads as an endless stream of empty reads, which the port reports as
    // read errors rather than as a lost resource; its device node is gone, though.
    const QString name =
        m_client->connectionParameter(QModbusDevice::SerialPortNameParameter).toString();
    if (name.isEmpty())
        return false;
    const QString location =
        name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    return !QFileInfo::exists(location);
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
