// DEVUVOVivude: the blocking Modbus exchange and the report of an unanswered reader.

#include "config/devuvovivude.h"

#include "link/commandtunnel.h"
#include "link/modbusexchange.h"

#include <QCoreApplication>
#include <QMessageBox>

QModbusReply* DEVUVOVivude::modbusWrite(const QModbusDataUnit& unit, int serverAddress)
{
    return exchange->write(unit, serverAddress);
}

QModbusReply* DEVUVOVivude::modbusRead(const QModbusDataUnit& unit, int serverAddress)
{
    return exchange->read(unit, serverAddress);
}

QModbusReply* DEVUVOVivude::modbusRaw(const QModbusRequest& request, int serverAddress)
{
    return exchange->raw(request, serverAddress);
}

bool DEVUVOVivude::modbusReplyWaitFinished(QModbusReply* reply)
{
    return ModbusExchange::waitFinished(reply, exchange->waitMs());
}

void DEVUVOVivude::reply_failure()
{
    // Silence points at the wiring or the line settings; a reply that came but was spoiled,
    // or a refusal, points elsewhere, so the user is told which it was.
    QString text;
    switch (tunnel->lastFailure()) {
    case CommandTunnel::Failure::BadReply:
        text = tr("The device sent a reply that does not fit the request (corrupted, or of the "
                  "wrong size). Check the line for noise and the line settings.");
        break;
    case CommandTunnel::Failure::Exception:
        text = tr("The device refused the request (Modbus exception %1).")
                   .arg(tunnel->lastExceptionCode());
        break;
    default:
        text = tr("The device is not responding");
        break;
    }
    QMessageBox::critical(this, tr("ZODUVAZirU"), text);
    // Before the event loop runs (the first read at start-up) this has no effect, by design:
    // the window then stays open for the user.
    QCoreApplication::quit();
}
