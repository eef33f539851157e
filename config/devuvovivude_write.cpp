// DEVUVOVivude: writing the window's settings to the reader.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "link/conversationlock.h"
#include "link/readersession.h"
#include "widgets/qautoclosemessagebox.h"

#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QRegularExpression>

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
    const ReaderSession::CommandResult result = session->writeSetting(deviceAddress, command);
    *exchangeFailed = result.outcome != ReaderSession::CommandResult::Outcome::Confirmed &&
                      result.outcome != ReaderSession::CommandResult::Outcome::Refused;
    if (*exchangeFailed)
        return false;
    return processMessage(decodeReply(result.reply));
}

namespace {

// What a write that stopped part-way reached: the user has to know which settings the reader
// holds now. Names only: key values never appear in a message.
QString partialWriteReport(const QStringList& confirmed, const QString& unanswered,
                           const QStringList& neverSent)
{
    const auto section = [](const QString& title, const QStringList& names) {
        QString text = title + QLatin1Char('\n');
        if (names.isEmpty())
            text += QLatin1String("  ") + DEVUVOVivude::tr("none") + QLatin1Char('\n');
        for (const QString& name : names)
            text += QLatin1String("  ") + name + QLatin1Char('\n');
        return text;
    };
    return section(DEVUVOVivude::tr("Confirmed by the reader:"), confirmed) +
           section(DEVUVOVivude::tr("Sent, but the reader did not confirm it:"), {unanswered}) +
           section(DEVUVOVivude::tr("Never sent:"), neverSent);
}

QStringList settingNames(const QList<QByteArray>& commands)
{
    QStringList names;
    for (const QByteArray& command : commands)
        names << settingNameOfCommand(command);
    return names;
}

} // namespace

void DEVUVOVivude::on_writeButton_clicked()
{
    // Until one read went through, the fields hold defaults or nothing, never the reader's
    // settings: writing them would pass guesses off as a configuration.
    if (modbusDevice->state() != QModbusDevice::ConnectedState || !readSucceeded)
        return;
    const QString unsendable = charactersOutsideLatin1(ui->fmtEdit->text());
    if (!unsendable.isEmpty()) {
        QMessageBox::warning(this, tr("Output Format"),
                             tr("The format line holds characters the reader cannot take: %1. "
                                "Nothing was written.")
                                 .arg(unsendable));
        return;
    }
    // A key goes out as typed: one that is not whole would set a key nobody knows.
    const struct
    {
        const QHexLineEdit* edit;
        bool used;
        const char* name;
    } keys[] = {{ui->keyEdit, true, QT_TR_NOOP("Classic key")},
                {ui->ulevEdit, ui->ulevGroup->isEnabled(), QT_TR_NOOP("Ultralight/NTAG key")},
                {ui->keyplusEdit, ui->plusBox->isEnabled(), QT_TR_NOOP("Plus key")}};
    for (const auto& key : keys) {
        static const QRegularExpression hex(QStringLiteral("^[0-9A-F]*$"));
        const int digits = 2 * key.edit->byteCount();
        if (key.used &&
            (key.edit->text().length() != digits || !hex.match(key.edit->text()).hasMatch())) {
            QMessageBox::warning(this, tr(key.name),
                                 tr("The %1 must be %2 hexadecimal digits. Nothing was written.")
                                     .arg(tr(key.name))
                                     .arg(digits));
            return;
        }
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
    // Until the connectivity record is answered, these are the commands that would follow.
    QList<QByteArray> commands = settingCommands(settings);
    QStringList confirmed;
    bool exchangeFailed = false;
    // failed: the command that went wrong; rest: the commands that were never sent.
    const auto stop = [&](const QByteArray& failed, const QList<QByteArray>& rest,
                          bool invalidReply) {
        if (exchangeFailed) {
            failureDetail =
                partialWriteReport(confirmed, settingNameOfCommand(failed), settingNames(rest));
            showFailure(tr("Config write failed"));
            reply_failure();
            ui->controlWidget->setEnabled(true);
            updateControls();
            return;
        }
        if (invalidReply)
            QMessageBox::critical(this, tr("ZODUVAZirU"), tr("The device response is invalid"));
        if (readConfiguration())
            statusBar()->showMessage(tr("Config write failed; the settings were read back"));
    };

    if (connectivityDirty) {
        QAutoCloseMessageBox::warning(5, this, tr("Connectivity Parameters"),
                                      tr("New connectivity values (addres, baudrate, etc) will "
                                         "be applied only after a device reset"),
                                      QMessageBox::Ok, QMessageBox::NoButton);
        const QByteArray command = connectivityCommand(settings);
        if (!writeOne(command, &exchangeFailed)) {
            stop(command, commands, false);
            return;
        }
        confirmed << settingNameOfCommand(command);
        connectivityDirty = false;
        // Its reply may report other settings, which the window now shows: the rest is built
        // from the window as it stands after that reply.
        commands = settingCommands(collectWriteSettings());
    }

    statusBar()->showMessage(tr("Writing parameters..."), 5000);
    for (int i = 0; i < commands.size(); ++i) {
        if (!writeOne(commands.at(i), &exchangeFailed)) {
            stop(commands.at(i), commands.mid(i + 1), true);
            return;
        }
        confirmed << settingNameOfCommand(commands.at(i));
    }
    editsUnsaved = false;
    ui->controlWidget->setEnabled(true);
    updateControls();
}
