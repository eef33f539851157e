// DEVUVOVivude: reading the configuration and applying the reader's replies to the window.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "link/conversationlock.h"
#include "link/readersession.h"

#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QPushButton>

#include <algorithm>
#include <climits>

namespace {

// Reader numbers are unsigned; huge ones must clamp to the spin box's top, not wrap.
int clampedToInt(uint value)
{
    // The comparison is made unsigned, before the conversion: 4294967295 becomes 2147483647, where
    // a plain cast would give -1 and end up at the bottom of the spin box.
    return static_cast<int>(std::min<uint>(value, INT_MAX));
}

} // namespace

// The user is asked about unsaved edits before the read can be deferred. The hold is taken here
// because readConfiguration takes none itself.
void DEVUVOVivude::on_readButton_clicked()
{
    if (modbusDevice->state() != QModbusDevice::ConnectedState)
        return;
    if (!mayReplaceEdits(tr("Read"), tr("Reading replaces them with the reader's settings."),
                         tr("Read")))
        return;
    if (deferWhileBusy(Deferred::Read))
        return;
    ConversationLock::Hold hold(conversation);
    readConfiguration();
}

// Fills the window from the reader, query by query. The conversation must already be held: the
// Read button does so, and after a refused write settingRefused calls this under the hold of the
// Write button.
bool DEVUVOVivude::readConfiguration()
{
    if (modbusDevice->state() != QModbusDevice::ConnectedState)
        return false;
    statusBar()->showMessage(tr("Reading config"));
    ui->controlWidget->setEnabled(false);
    // Zero stands for reading and lets processMessage announce "Config read"; writeConfiguration
    // sets 1 to keep that message away.
    accessMode = 0;

    // Each reply is shown as it comes; the first one that is refused or missing stops the read.
    int applied = 0;
    // Tells a refused reply from a missing one after readSettings has returned, since both end the
    // read without a result.
    bool refused = false;
    const bool read = session
                          ->readSettings(deviceAddress,
                                         [&](const QByteArray&, const QByteArray& reply) {
                                             refused = !processMessage(decodeReply(reply));
                                             applied += refused ? 0 : 1;
                                             return !refused;
                                         })
                          .has_value();
    if (!read) {
        // applied counts the replies that were shown, so mid() gives the queries still open,
        // including the one that failed. With two replies applied and the third refused, the list
        // starts at the third query.
        readStopped(configurationQueries().mid(applied));
        showFailure(tr("Config read failed"));
        // For a refused reply processMessage has already shown its own error box, so only a
        // missing one is reported here.
        if (!refused)
            reply_failure();
        return false;
    }
    // From here on the Write button works: on_writeButton_clicked does nothing until one full read
    // has set this.
    readSucceeded = true;
    editsUnsaved = false;
    settleUnknown();
    ui->controlWidget->setEnabled(true);
    updateControls();
    statusBar()->showMessage(tr("Config read"), 5000);
    return true;
}

// Shared by reading and writing: writeOne passes confirmed replies through here too, so the window
// follows what the reader reports. An error reply shows a box and returns false before any field
// is changed.
bool DEVUVOVivude::processMessage(const QString& reply)
{
    const QStringList lines = replyLines(reply);
    if (replyHasError(lines)) {
        QMessageBox box(QMessageBox::Critical, tr("ZODUVAZirU"), tr("Device communication error"),
                        QMessageBox::Ok, this);
        addReconnectButton(box);
        box.exec();
        return false;
    }
    // The earlier value is put back rather than false, so a call made while loading was already on
    // does not switch it off.
    const bool wasLoading = loadingFields;
    loadingFields = true;
    applyReaderSettings(parseReply(lines));
    loadingFields = wasLoading;
    // A write says "Config written" itself, once every setting and the save were confirmed.
    if (accessMode == 0)
        statusBar()->showMessage(tr("Config read"), 5000);
    return true;
}

// Changes only the fields of settings that the reply holds, since one reply may cover just a part
// of them.
void DEVUVOVivude::applyReaderSettings(const ReaderSettings& s)
{
    for (const ConnectivityRecord& record : s.connectivity)
        applyConnectivity(record);
    if (s.led) {
        setFieldUnknown(ui->ledCheck, false);
        ui->ledCheck->setChecked(*s.led);
    }
    if (s.buzzer) {
        setFieldUnknown(ui->buzzCheck, false);
        ui->buzzCheck->setChecked(*s.buzzer);
    }
    if (s.gain) {
        setFieldUnknown(ui->gainSpin, false);
        ui->gainSpin->setValue(*s.gain);
    }
    if (s.intervalMs) {
        setFieldUnknown(ui->intervalSpin, false);
        ui->intervalSpin->setValue(*s.intervalMs);
    }
    // The key is read below without a check of its own, so parseReply must set classicKey whenever
    // it sets classicKeyType.
    if (s.classicKeyType) {
        setFieldUnknown(ui->keyARadio, false);
        setFieldUnknown(ui->keyEdit, false);
        (*s.classicKeyType == ClassicKeyType::A ? ui->keyARadio : ui->keyBRadio)->setChecked(true);
        // Hex digits are shown in upper case, as the fields type them, whatever case the
        // reader reports them in.
        ui->keyEdit->setText(s.classicKey->toUpper());
    }
    if (s.ultralightKey) {
        // Enabling the group also records that the reader has this key: saving, loading and
        // writing look at this state to decide whether the key takes part.
        ui->ulevGroup->setEnabled(true);
        ui->ulevEdit->setText(s.ultralightKey->toUpper());
    }
    if (s.plusKey) {
        ui->plusBox->setEnabled(true);
        ui->keyplusEdit->setText(s.plusKey->toUpper());
    }
    if (s.scanAfterPowerOn) {
        setFieldUnknown(ui->scanCheck, false);
        ui->scanCheck->setChecked(*s.scanAfterPowerOn);
    }
    if (s.format) {
        setFieldUnknown(ui->fmtEdit, false);
        ui->fmtEdit->setText(*s.format);
    }
}

void DEVUVOVivude::applyConnectivity(const ConnectivityRecord& record)
{
    const int clientBaud =
        modbusDevice->connectionParameter(QModbusDevice::SerialBaudRateParameter).toInt();
    // The marks are cleared for a malformed record too, as the fields get substitute values in
    // that case.
    for (QWidget* field : fieldsOfQuery("AT+[?"))
        setFieldUnknown(field, false);
    if (record.wellFormed) {
        // A record without an address gets the one the reader was just asked at, and a missing
        // baud rate is taken from the open port.
        ui->addressSpin->setValue(record.address ? clampedToInt(*record.address) : deviceAddress);
        ui->stopCombo->setCurrentIndex(stopIndexForCode(record.stopCode));
        // Codes 0 to 2 serve directly as the index in the list. With a missing code or a 3, the
        // selection stays as it was.
        if (record.parityCode && *record.parityCode <= 2)
            ui->parityCombo->setCurrentIndex(static_cast<int>(*record.parityCode));
        ui->baudSpin->setValue(record.baud ? clampedToInt(*record.baud) : clientBaud);
        ui->timeoutSpin->setValue(record.timeoutMs ? clampedToInt(*record.timeoutMs) : 10);
    } else {
        QMessageBox::warning(this, tr("Connectivity Parameters"),
                             tr("The device reported an invalid/unrecognized config. Please "
                                "update the firmware and/or this software"));
        ui->addressSpin->setValue(deviceAddress);
        ui->baudSpin->setValue(clientBaud);
        ui->stopCombo->setCurrentIndex(0);
        ui->parityCombo->setCurrentIndex(0);
        ui->timeoutSpin->setValue(10);
    }
    // Values loaded from the reader are not the user's edits.
    connectivityDirty = false;
}

// True means the caller may overwrite the fields, either because nothing is unsaved or because the
// user agreed. It changes no field and leaves editsUnsaved alone.
bool DEVUVOVivude::mayReplaceEdits(const QString& title, const QString& consequence,
                                   const QString& proceed)
{
    if (!editsUnsaved)
        return true;
    QMessageBox box(QMessageBox::Question, title,
                    tr("The fields hold changes that were not written to the reader."),
                    QMessageBox::Cancel, this);
    box.setInformativeText(consequence);
    QPushButton* replace = box.addButton(proceed, QMessageBox::AcceptRole);
    // Keeping the edits is what a stray Enter does.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The clicked button is compared because a button with its own text has no standard code that
    // exec() could return. Escape counts as Cancel and gives false.
    return box.clickedButton() == replace;
}
