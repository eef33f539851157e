// DEVUVOVivude: writing the window's settings to the reader.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "link/conversationlock.h"
#include "widgets/qautoclosemessagebox.h"

#include <QMessageBox>
#include <QModbusRtuSerialMaster>

WriteSettings DEVUVOVivude::collectWriteSettings() const
{
    WriteSettings s;
    s.address = ui->addressSpin->value();
    s.stopIndex = ui->stopCombo->currentIndex();
    s.parityIndex = ui->parityCombo->currentIndex();
    s.baud = ui->baudSpin->value();
    s.timeoutMs = ui->timeoutSpin->value();
    s.led = ui->ledCheck->isChecked();
    s.buzzer = ui->buzzCheck->isChecked();
    s.gain = ui->gainSpin->value();
    s.intervalMs = ui->intervalSpin->value();
    s.scanAfterPowerOn = ui->scanCheck->isChecked();
    s.classicKeyType = ui->keyARadio->isChecked() ? ClassicKeyType::A : ClassicKeyType::B;
    s.classicKey = ui->keyEdit->text();
    if (ui->ulevGroup->isEnabled())
        s.ultralightKey = ui->ulevEdit->text();
    if (ui->plusBox->isEnabled())
        s.plusKey = ui->keyplusEdit->text();
    s.format = ui->fmtEdit->text();
    return s;
}

// Sends one setting and passes its reply through the parser. False when the write must stop;
// *exchangeFailed tells the caller that the reader did not answer.
bool DEVUVOVivude::writeOne(const QByteArray& command, bool* exchangeFailed)
{
    QByteArray reply;
    *exchangeFailed = !sendCommand(deviceAddress, command, &reply);
    if (*exchangeFailed)
        return false;
    dropBuffers(deviceAddress);
    return processMessage(decodeReply(reply));
}

void DEVUVOVivude::on_writeButton_clicked()
{
    if (modbusDevice->state() != QModbusDevice::ConnectedState)
        return;
    const QString unsendable = charactersOutsideLatin1(ui->fmtEdit->text());
    if (!unsendable.isEmpty()) {
        QMessageBox::warning(this, tr("Output Format"),
                             tr("The format line holds characters the reader cannot take: %1. "
                                "Nothing was written.")
                                 .arg(unsendable));
        return;
    }
    if (formatTooLong(ui->fmtEdit->text())) {
        QMessageBox::warning(this, tr("Output Format"),
                             tr("The format line is too long. Maximum allowed length is 32 "
                                "characters."));
        return;
    }
    if (deferWhileBusy(Deferred::Write))
        return;
    ConversationLock::Hold hold(conversation);
    writeConfiguration();
}

void DEVUVOVivude::writeConfiguration()
{
    ui->controlWidget->setEnabled(false);
    accessMode = 1;
    statusBar()->showMessage(tr("Writing parameters..."), 5000);
    const WriteSettings settings = collectWriteSettings();
    bool exchangeFailed = false;
    const auto stop = [this](bool exchangeFailed, bool invalidReply) {
        if (exchangeFailed) {
            showFailure(tr("Config write failed"));
            reply_failure();
            return;
        }
        if (invalidReply)
            QMessageBox::critical(this, tr("ZODUVAZirU"), tr("The device response is invalid"));
        readConfiguration();
        if (ui->controlWidget->isEnabled()) // the read back went through
            statusBar()->showMessage(tr("Config write failed; the settings were read back"));
    };

    if (connectivityDirty) {
        QAutoCloseMessageBox::warning(5, this, tr("Connectivity Parameters"),
                                      tr("New connectivity values (addres, baudrate, etc) will "
                                         "be applied only after a device reset"),
                                      QMessageBox::Ok, QMessageBox::NoButton);
        if (!writeOne(connectivityCommand(settings), &exchangeFailed)) {
            stop(exchangeFailed, false);
            return;
        }
        connectivityDirty = false;
    }

    statusBar()->showMessage(tr("Writing parameters..."), 5000);
    for (const QByteArray& command : settingCommands(settings)) {
        if (!writeOne(command, &exchangeFailed)) {
            stop(exchangeFailed, true);
            return;
        }
    }
    ui->controlWidget->setEnabled(true);
}
