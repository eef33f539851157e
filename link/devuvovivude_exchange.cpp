// DEVUVOVivude: the blocking Modbus exchange and the report of an unanswered reader.

#include "config/devuvovivude.h"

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
    QMessageBox::critical(this, tr("ZODUVAZirU"), tr("The device is not responding"));
    // Before the event loop runs (the first read at start-up) this has no effect, by design:
    // the window then stays open for the user.
    QCoreApplication::quit();
}
