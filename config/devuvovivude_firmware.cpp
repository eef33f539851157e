// DEVUVOVivude: handing the reader over to its firmware-upgrade mode.

#include "config/devuvovivude.h"

#include "link/commandtunnel.h"
#include "link/conversationlock.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QModbusRtuSerialMaster>

void DEVUVOVivude::on_fwTool_clicked()
{
    if (modbusDevice->state() != QModbusDevice::ConnectedState ||
        deferWhileBusy(Deferred::Firmware))
        return;
    const auto answer = QMessageBox::question(
        this, tr("Firmware Upgrade"),
        tr("Are you sure? The DFU protocol is not compatible with the Modbus RTU."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Something may have started talking to the reader while the question was open.
    if (deferWhileBusy(Deferred::Firmware))
        return;
    ConversationLock::Hold hold(conversation);
    // In upgrade mode the reader stops speaking Modbus, so there is nothing more to say to it
    // once it has taken the command. Until it confirms, it may still be in its normal mode. The
    // command goes out once: a reader that took it without confirming is in its boot loader,
    // and a repeat would reach the boot loader.
    if (!tunnel->sendCommand(deviceAddress, "AT+X", nullptr, CommandTunnel::Repeat::Never)) {
        QMessageBox::warning(this, tr("Firmware Upgrade"),
                             tr("The reader did not confirm the firmware upgrade command, so it "
                                "may not be in upgrade mode. Check the connection and try "
                                "again."));
        return;
    }
    QCoreApplication::quit();
}
