// DEVUVOVivude: the blocking Modbus exchange and the report of an unanswered reader.

#include "config/devuvovivude.h"

#include "link/commandtunnel.h"
#include "link/linediagnosis.h"
#include "link/modbusexchange.h"

#include <QMessageBox>
#include <QModbusRtuSerialMaster>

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
    case CommandTunnel::Failure::LateReply:
        text = LineDiagnosis::explainLate(exchange->lateReplyMs(), exchange->waitMs());
        break;
    case CommandTunnel::Failure::Exception:
        // A gateway answers for a reader that did not answer it.
        text = ModbusExchange::isGatewayException(tunnel->lastExceptionCode())
                   ? tr("The gateway reports that the device is not responding (Modbus "
                        "exception %1).")
                         .arg(tunnel->lastExceptionCode())
                   : tr("The device refused the request (Modbus exception %1).")
                         .arg(tunnel->lastExceptionCode());
        break;
    default:
        text = tr("The device is not responding");
        break;
    }
    QMessageBox box(QMessageBox::Critical, tr("ZODUVAZirU"), text, QMessageBox::Ok, this);
    box.setDetailedText(failureDetail);
    failureDetail.clear();
    addReconnectButton(box);
    box.exec();
    // The program stays: quitting would throw away the user's edits and the account of what
    // a stopped write reached. A reader that fell silent is taken as gone until Reconnect;
    // one that answered, if badly, is still there for Read to try again.
    const CommandTunnel::Failure failure = tunnel->lastFailure();
    if (failure != CommandTunnel::Failure::BadReply &&
        failure != CommandTunnel::Failure::LateReply &&
        failure != CommandTunnel::Failure::Exception) {
        modbusDevice->disconnectDevice();
        setLinkState(LinkState::NotConnected);
    }
}
