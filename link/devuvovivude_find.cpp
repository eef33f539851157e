// DEVUVOVivude: Find reader, for a reader whose line settings nobody knows.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/findreaderdialog.h"
#include "config/readersettings.h"
#include "link/conversationlock.h"
#include "link/deviceinfo.h"
#include "link/interframegap.h"
#include "serial/serialparams.h"

#include <QModbusRtuSerialMaster>
#include <QSettings>
#include <QTimer>

// True means a reader was found and attached with the new settings. The hold lasts from the search
// through establish() and the configuration read, so no poll or reattach can come between them.
bool DEVUVOVivude::findReader()
{
    if (port.isEmpty() || onNetworkPort() || conversation->isHeld())
        return false;
    ConversationLock::Hold hold(conversation);
    // The search needs the port to itself.
    const bool wasConnected = state == LinkState::Connected;
    modbusDevice->disconnectDevice();
    setLinkState(LinkState::NotConnected);

    QSettings settings;
    // Nothing stored, or 0 for a scan, gives 0 here; the dialog then starts from the default
    // address.
    const int stored = settings.value(SerialParams::key(SerialParams::Address)).toInt();
    // Tries one combination of settings and returns the reader's description, or empty text when
    // the port does not open, nothing answers or the answer is an error. Each try opens and closes
    // the port, so the next one starts with its own settings.
    const auto identify = [this](const ReaderFinder::LineSettings& s, int address) {
        modbusDevice->setConnectionParameter(QModbusDevice::SerialPortNameParameter, port);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, s.baud);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialParityParameter, s.parity);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, s.stopBits);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialDataBitsParameter,
                                             SerialParams::DefaultBits);
        // Comes after the baud rate is set, because the silence between Modbus RTU frames depends
        // on it.
        InterFrameGap::apply(modbusDevice);
        QString text;
        QByteArray reply;
        if (modbusDevice->connectDevice() && sendCommand(address, "ATI", &reply) &&
            !replyHasError(replyLines(decodeReply(reply))))
            text = parseDevInfo(reply);
        modbusDevice->disconnectDevice();
        return text;
    };
    FindReaderDialog dialog(
        port, stored >= 1 && stored <= 247 ? stored : SerialParams::DefaultReaderAddress, identify,
        this);
    // Whoever asks to find the reader wants the search, not another button to press.
    QTimer::singleShot(0, &dialog, &FindReaderDialog::search);
    if (dialog.exec() != QDialog::Accepted) {
        // Queued, because the hold still lives here and a direct call would find the reader busy.
        // A window that was not connected before stays so.
        if (wasConnected)
            QMetaObject::invokeMethod(this, &DEVUVOVivude::reattach, Qt::QueuedConnection);
        return false;
    }

    // Kept as the serial dialog keeps them, for this and every later start.
    const ReaderFinder::LineSettings found = dialog.foundSettings();
    // Written before establish(), which reads the line settings and the address back from here. A
    // stored 0 is replaced too, so later connections go straight to this reader without a scan.
    settings.setValue(SerialParams::key(SerialParams::Baud), found.baud);
    settings.setValue(SerialParams::key(SerialParams::Parity), int(found.parity));
    settings.setValue(SerialParams::key(SerialParams::StopBits), int(found.stopBits));
    settings.setValue(SerialParams::key(SerialParams::Address), dialog.address());
    settings.sync();
    connectError.clear();
    // Keeps Write disabled until a new read has succeeded.
    readSucceeded = false;
    if (!establish(settings))
        return false;
    readConfiguration();
    return true;
}
