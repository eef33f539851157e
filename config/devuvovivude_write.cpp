// DEVUVOVivude: writing the window's settings to the reader.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "link/conversationlock.h"
#include "link/readersession.h"
#include "widgets/qautoclosemessagebox.h"

#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QPushButton>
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
    // Hex digits in either case are the same key; the reader is sent upper case.
    s.classicKey = ui->keyEdit->text().toUpper();
    if (ui->ulevGroup->isEnabled())
        s.ultralightKey = ui->ulevEdit->text().toUpper();
    if (ui->plusBox->isEnabled())
        s.plusKey = ui->keyplusEdit->text().toUpper();
    s.format = ui->fmtEdit->text();
    return s;
}

// Sends one setting; a confirmed reply goes through the parser, which shows what it reports.
DEVUVOVivude::Written DEVUVOVivude::writeOne(const QByteArray& command)
{
    const ReaderSession::CommandResult result = session->writeSetting(deviceAddress, command);
    if (result.outcome == ReaderSession::CommandResult::Outcome::Refused)
        return Written::Refused;
    if (result.outcome != ReaderSession::CommandResult::Outcome::Confirmed)
        return Written::Failed;
    return processMessage(decodeReply(result.reply)) ? Written::Confirmed : Written::Refused;
}

namespace {

// What a write that stopped part-way reached: the user has to know which settings the reader
// holds now. Names only: key values never appear in a message.
QString partialWriteReport(const QStringList& confirmed, const QString& failedTitle,
                           const QString& failed, const QStringList& neverSent)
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
           section(failedTitle, {failed}) + section(DEVUVOVivude::tr("Never sent:"), neverSent);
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
    // The reader refuses them, and a read would split the format at them.
    const QString controls = controlCharactersIn(ui->fmtEdit->text());
    if (!controls.isEmpty()) {
        QMessageBox::warning(this, tr("Output Format"),
                             tr("The format line holds control characters the reader cannot "
                                "take: %1. Nothing was written.")
                                 .arg(controls));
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
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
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

bool DEVUVOVivude::newAddressIsFree(int address)
{
    // Two readers on one address answer over each other: once this one took its new address
    // after a reset, neither could be reached. The new address is asked first, without a reset.
    if (!session->answersAt(address))
        return true;
    QMessageBox::warning(this, tr("Connectivity Parameters"),
                         tr("A device already answers at address %1, so this reader's address "
                            "was not changed from %2 to %1. Nothing was written.")
                             .arg(address)
                             .arg(deviceAddress));
    return false;
}

void DEVUVOVivude::writeConfiguration()
{
    // The fields stay open while the reader is busy: what the user changes meanwhile was not
    // part of this write and stays unwritten.
    const int editsBefore = editCount;
    const WriteSettings settings = collectWriteSettings();
    const bool addressChanges = connectivityDirty && settings.address != deviceAddress;
    if (addressChanges && !newAddressIsFree(settings.address))
        return;
    ui->controlWidget->setEnabled(false);
    accessMode = 1;
    statusBar()->showMessage(tr("Writing parameters..."), 5000);
    // Until the connectivity record is answered, these are the commands that would follow.
    QList<QByteArray> commands = settingCommands(settings);
    QStringList confirmed;
    // failed: the command that went wrong; rest: the commands that were never sent.
    const auto stop = [&](Written outcome, const QByteArray& failed,
                          const QList<QByteArray>& rest) {
        if (outcome == Written::Refused) {
            settingRefused(failed, confirmed, rest);
            return;
        }
        failureDetail =
            partialWriteReport(confirmed, tr("Sent, but the reader did not confirm it:"),
                               settingNameOfCommand(failed), settingNames(rest));
        showFailure(tr("Config write failed"));
        reply_failure();
        ui->controlWidget->setEnabled(true);
        updateControls();
    };

    if (connectivityDirty) {
        QAutoCloseMessageBox::warning(
            5, this, tr("Connectivity Parameters"),
            addressChanges ? tr("The reader's address changes from %1 to %2 after a reset")
                                 .arg(deviceAddress)
                                 .arg(settings.address)
                           : tr("New connectivity values (addres, baudrate, etc) will "
                                "be applied only after a device reset"),
            QMessageBox::Ok, QMessageBox::NoButton);
        const QByteArray command = connectivityCommand(settings);
        const Written outcome = writeOne(command);
        if (outcome != Written::Confirmed) {
            stop(outcome, command, commands);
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
        const Written outcome = writeOne(commands.at(i));
        if (outcome != Written::Confirmed) {
            stop(outcome, commands.at(i), commands.mid(i + 1));
            return;
        }
        confirmed << settingNameOfCommand(commands.at(i));
    }
    // Every setting and the save were confirmed: only now is the configuration written.
    editsUnsaved = editCount != editsBefore;
    ui->controlWidget->setEnabled(true);
    updateControls();
    statusBar()->showMessage(editsUnsaved ? tr("Config written; changes made during the write "
                                               "are not written yet")
                                          : tr("Config written"),
                             5000);
}

void DEVUVOVivude::settingRefused(const QByteArray& refused, const QStringList& confirmed,
                                  const QList<QByteArray>& neverSent)
{
    const QString name = settingNameOfCommand(refused);
    QMessageBox box(QMessageBox::Warning, tr("ZODUVAZirU"),
                    tr("The reader refused the setting \"%1\". Nothing was saved in the reader: "
                       "the settings it confirmed hold only until it restarts.")
                        .arg(name),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        partialWriteReport(confirmed, tr("Refused by the reader:"), name, settingNames(neverSent)) +
        QLatin1Char('\n') +
        tr("Reload the reader's settings into the window, or keep your changes (not written)?"));
    // Reading back is what the user is offered first; Escape keeps what was typed.
    QPushButton* reload = box.addButton(tr("Reload from the reader"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(tr("Keep my changes"), QMessageBox::RejectRole);
    box.setDefaultButton(reload);
    box.setEscapeButton(keep);
    box.exec();
    if (box.clickedButton() == reload) {
        if (readConfiguration())
            statusBar()->showMessage(tr("Config write failed; the settings were read back"));
        return;
    }
    // The fields now differ from the reader whether or not the user typed them.
    editsUnsaved = true;
    ui->controlWidget->setEnabled(true);
    updateControls();
    statusBar()->showMessage(tr("Config write failed; your changes are kept, not written"));
}
