// DEVUVOVivude: handing the reader over to its firmware-upgrade mode.

#include "config/devuvovivude.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QModbusRtuSerialMaster>

void DEVUVOVivude::on_fwTool_clicked()
{
    if (modbusDevice->state() != QModbusDevice::ConnectedState)
        return;
    const auto answer = QMessageBox::question(
        this, tr("Firmware Upgrade"),
        tr("Are you sure? The DFU protocol is not compatible with the Modbus RTU."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // In upgrade mode the reader stops speaking Modbus: its answer does not matter and there
    // is nothing more to say to it.
    sendCommand(deviceAddress, "AT+X", nullptr);
    QCoreApplication::quit();
}
