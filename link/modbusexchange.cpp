#include "link/modbusexchange.h"

#include "link/requestpdu.h"
#include "link/rtuframe.h"

#include <QEventLoop>
#include <QModbusClient>
#include <QModbusReply>
#include <QTimer>

ModbusExchange::ModbusExchange(QModbusClient* client, QObject* parent)
    : QObject(parent), m_client(client)
{
}

QModbusReply* ModbusExchange::write(const QModbusDataUnit& unit, int serverAddress)
{
    const QModbusRequest pdu = writeRequestPdu(unit);
    log(QStringLiteral(">>"), frameText(makeRTUFrame(&pdu, serverAddress)));
    if (!m_client)
        return nullptr;
    return finish(m_client->sendWriteRequest(unit, serverAddress), serverAddress);
}

QModbusReply* ModbusExchange::read(const QModbusDataUnit& unit, int serverAddress)
{
    const QModbusRequest pdu = readRequestPdu(unit);
    log(QStringLiteral(">>"), frameText(makeRTUFrame(&pdu, serverAddress)));
    if (!m_client)
        return nullptr;
    return finish(m_client->sendReadRequest(unit, serverAddress), serverAddress);
}

QModbusReply* ModbusExchange::raw(const QModbusRequest& request, int serverAddress)
{
    log(QStringLiteral(">>"), frameText(makeRTUFrame(&request, serverAddress)));
    if (!m_client)
        return nullptr;
    return finish(m_client->sendRawRequest(request, serverAddress), serverAddress);
}

QModbusReply* ModbusExchange::finish(QModbusReply* reply, int serverAddress)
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
        return nullptr;
    }
    log(QStringLiteral("<<"), dumpReply(reply, serverAddress));
    return reply;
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
