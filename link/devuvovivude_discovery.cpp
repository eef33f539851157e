// DEVUVOVivude: finding the serial ports and the reader on the bus.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "config/scanprogressdialog.h"
#include "link/conversationlock.h"
#include "link/deviceinfo.h"
#include "link/linediagnosis.h"
#include "link/modbusexchange.h"
#include "link/networkport.h"
#include "link/portidentity.h"
#include "link/readersession.h"
#include "serial/rs485setupdialog.h"
#include "serial/serialparams.h"
#include "serial/serialportlist.h"

#include <QInputDialog>
#include <QModbusRtuSerialMaster>
#include <QSettings>
#include <QUrl>

namespace {

constexpr int LastAddress = 247;
// A reader answers a short read within milliseconds; an echo or noise comes at once.
constexpr int DiagnosisWaitMs = 1000;

// A stored 0 is kept, since it asks for a scan of the whole bus. Text that is no number, or a
// value outside 0 to 247 such as 300, falls back to the default address.
int storedAddress(const QSettings& settings)
{
    bool ok = false;
    const int address =
        settings.value(SerialParams::key(SerialParams::Address), SerialParams::DefaultReaderAddress)
            .toInt(&ok);
    return ok && address >= 0 && address <= LastAddress ? address
                                                        : SerialParams::DefaultReaderAddress;
}

// Each gateway's scan wait is remembered under its own name.
QString gatewayWaitKey(const QString& portName)
{
    // QSettings takes a slash as a step into a subgroup, so the name is percent-encoded: "a/b" is
    // kept as "a%2Fb". Trimming makes a name typed with stray spaces find the same entry.
    return QLatin1String(SerialParams::GatewayWaitGroup) + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(portName.trimmed()));
}

} // namespace

QStringList DEVUVOVivude::availableDevices() const
{
    QStringList ports = SerialPortList::names();
    // The gateway used last is offered like a port of this machine.
    const QString gateway =
        QSettings().value(QLatin1String(SerialParams::NetworkPortKey)).toString();
    if (NetworkPort::isNetwork(gateway) && !ports.contains(gateway))
        ports << gateway;
    return ports;
}

// With optionsSet the stored settings are used as they are and no dialog opens. False leaves the
// reason in connectError. True means a reader was chosen and attached; it does not tell whether
// the configuration read that follows went through.
bool DEVUVOVivude::connect(const QString& portName, bool optionsSet)
{
    connectError.clear();
    ui->controlWidget->setEnabled(false);
    QSettings settings;

    if (!optionsSet) {
        const QString addressKey = SerialParams::key(SerialParams::Address);
        // Stored before the dialog reads the settings, so that a first start has an address there;
        // an address already stored is kept, 0 included.
        if (!settings.contains(addressKey))
            settings.setValue(addressKey, SerialParams::DefaultReaderAddress);
        RS485SetupDialog dialog(this);
        dialog.setAddressingMode(RS485SetupDialog::Addressing_MODBUS);
        dialog.setScanning(true);
        dialog.readSettings(QLatin1String(SerialParams::Prefix));
        dialog.setQuickScan(settings.value(QLatin1String(SerialParams::QuickScanKey)).toBool());
        dialog.setPortName(portName);
        dialog.setGatewayWaitMs(
            settings.value(gatewayWaitKey(portName), ReaderSession::NetworkScanWaitMs).toInt());
        if (dialog.exec() != QDialog::Accepted) {
            connectError = tr("The serial settings were cancelled.");
            return false;
        }
        dialog.writeSettings(QLatin1String(SerialParams::Prefix));
        settings.setValue(QLatin1String(SerialParams::QuickScanKey), dialog.quickScan());
        if (NetworkPort::isNetwork(portName))
            settings.setValue(gatewayWaitKey(portName), dialog.gatewayWaitMs());
    }

    // Taken only once the dialog is closed, so that the reader is not blocked while the user fills
    // it in. It then covers the search, the identification and the configuration read as one
    // sequence.
    ConversationLock::Hold hold(conversation);
    port = portName;
    // While this is empty the connection label shows the address asked for, so a failed attempt on
    // a new port is not labelled with the previous reader's address.
    identification.clear();
    readSucceeded = false;
    if (!establish(settings))
        return false;
    readConfiguration();
    return true;
}

// Opens the port, searches, identifies and lets the user choose. The caller must hold the
// conversation. The identification and deviceAddress change only once a reader is chosen, so after
// a failed Reconnect reattach() still knows which reader to expect.
bool DEVUVOVivude::establish(const QSettings& settings)
{
    if (modbusDevice->state() != QModbusDevice::UnconnectedState)
        modbusDevice->disconnectDevice();
    // Set before the first change of the link state, because the label drawn by that change may
    // show it.
    addressAsked = storedAddress(settings);
    // The way out for every failure after the port was opened. connectError has to be filled
    // before it is called; the lambda only closes the port and shows the state.
    const auto giveUp = [this] {
        modbusDevice->disconnectDevice();
        setLinkState(LinkState::NotConnected);
        showFailure(tr("Not connected"));
        return false;
    };
    if (!openClient(port, settings)) {
        setLinkState(LinkState::NotConnected);
        return false;
    }
    statusBar()->showMessage(tr("Connecting"));

    const int address = addressAsked;
    const QList<int> found = searchReaders(address);
    // Looked at before the list of readers: with the connection gone, an empty list says nothing
    // about the line, and readers already found can no longer be reached.
    if (onNetworkPort() && !session->isOpen()) {
        connectError =
            tr("The gateway %1 closed the connection; another client may be holding it.").arg(port);
        return giveUp();
    }
    // Only a search for address 0 runs a scan; for a fixed address the report would not belong to
    // this search. The readers found are named in the message but not offered, as their port is
    // gone.
    if (address == 0 && session->lastScanReport().portLost) {
        QStringList addresses;
        for (int a : found)
            addresses << QString::number(a);
        connectError =
            tr("The serial port went away during the scan. Readers found before: %1.")
                .arg(addresses.isEmpty() ? tr("none") : addresses.join(QStringLiteral(", ")));
        return giveUp();
    }
    if (found.isEmpty()) {
        // An aborted scan heard too little to say anything about the line.
        if (!scanAborted)
            explainSilence(address);
        return giveUp();
    }

    // A reader that was found can still fail to identify itself, so this list may be shorter than
    // the one before. From here on, positions refer to this list.
    const QList<QPair<int, QByteArray>> identified = session->identifyEach(found);
    if (identified.isEmpty()) {
        connectError = tr("No reader answered the identification.");
        // An adapter's echo of the buffer reset looks like the reader's answer to it, so
        // a line that fails here gets looked at too.
        if (found.size() == 1)
            explainSilence(found.first());
        return giveUp();
    }

    // A single reader is taken without asking.
    int chosen = 0;
    if (identified.size() > 1) {
        QStringList items;
        for (const auto& reader : identified)
            items.append(deviceChoiceItem(reader.first, parseDevInfo(reader.second)));
        bool ok = false;
        const QString item = QInputDialog::getItem(this, tr("Device Selection"), tr("Device:"),
                                                   items, 0, false, &ok);
        // The chosen text is turned back into a position. The address at the front keeps entries
        // apart even when two readers describe themselves alike, as in "0x01: X" and "0x02: X".
        chosen = items.indexOf(item);
        if (!ok || item.isEmpty() || chosen < 0) {
            connectError = tr("No reader was chosen.");
            return giveUp();
        }
    }

    // Reader text is shown as it is, never as markup.
    ui->devInfoLabel->setTextFormat(Qt::PlainText);
    ui->devInfoLabel->setText(parseDevInfo(identified.at(chosen).second));
    // The raw reply is kept, not the shown text: reattach() compares it with a new reply to tell
    // whether the same reader came back. It and the address must be set before the link state,
    // whose label uses both.
    identification = identified.at(chosen).second;
    deviceAddress = identified.at(chosen).first;
    dropBuffers(deviceAddress);
    // Remembered only after a reader was chosen behind it, so a mistyped gateway name is not
    // offered by availableDevices() later.
    if (onNetworkPort())
        QSettings().setValue(QLatin1String(SerialParams::NetworkPortKey), port);
    setLinkState(LinkState::Connected);
    return true;
}

// Adds its finding to connectError on a new line, so the caller sets its own message first.
// Address 0 names no single reader to ask, so the default reader address stands in for it. On a
// serial port the client is closed here, which is why this is called just before giving up.
void DEVUVOVivude::explainSilence(int address)
{
    if (onNetworkPort()) {
        // The gateway took the connection; the silence is on the line behind it.
        connectError +=
            QLatin1Char('\n') + LineDiagnosis::explainGateway(
                                    address == 0 ? SerialParams::DefaultReaderAddress : address);
        return;
    }
    // Replies that came after the wait are no silence: the line is sound, only slow.
    if (exchange->lastUnanswered() == ModbusExchange::Unanswered::Late) {
        connectError += QLatin1Char('\n') +
                        LineDiagnosis::explainLate(exchange->lateReplyMs(), exchange->waitMs());
        return;
    }
    // The Modbus client drops every byte that is not a valid reply; what the line carried
    // tells the cause, so a plain port asks once more and keeps everything.
    const auto parameter = [this](QModbusDevice::ConnectionParameter p) {
        return modbusDevice->connectionParameter(p).toInt();
    };
    // The probe gets the port by name, so the client lets go of it first. The connection
    // parameters outlive the disconnect and still hold the settings that met silence.
    modbusDevice->disconnectDevice();
    const LineProbe::Result result = LineProbe::probePort(
        port, parameter(QModbusDevice::SerialBaudRateParameter),
        parameter(QModbusDevice::SerialParityParameter),
        parameter(QModbusDevice::SerialStopBitsParameter),
        address == 0 ? SerialParams::DefaultReaderAddress : address, DiagnosisWaitMs);
    diagnosis = result.finding;
    connectError += QLatin1Char('\n') + LineDiagnosis::explain(result);
}

// Used by establish() and reattach(), which set the link state themselves. The port is followed
// whether or not it opened; on failure the session's error goes to connectError.
bool DEVUVOVivude::openClient(const QString& portName, const QSettings& settings)
{
    auto stored = [&settings](const char* suffix, int fallback) {
        return settings.value(SerialParams::key(suffix), fallback).toInt();
    };
    ReaderSession::LineSettings line;
    line.baud = int(SerialParams::baudRate(settings.value(SerialParams::key(SerialParams::Baud))));
    line.parity = QSerialPort::Parity(stored(SerialParams::Parity, SerialParams::DefaultParity));
    line.stopBits =
        QSerialPort::StopBits(stored(SerialParams::StopBits, SerialParams::DefaultStopBits));
    // Looked at before the open: a device replaced while it is opened then shows as gone.
    const PortIdentity before = PortIdentity::of(PortIdentity::locationOf(portName));
    const bool opened = session->open(portName, line);
    followPort(portName, before, opened);
    if (opened)
        return true;
    connectError = session->errorString();
    return false;
}

// A fixed address gives a list of one or none; 0 scans the bus up to address 247. An empty list
// comes with a message in connectError. The abort flag and the note are cleared first, so that
// establish() does not judge this search by an earlier scan.
QList<int> DEVUVOVivude::searchReaders(int address)
{
    QList<int> found;
    scanAborted = false;
    scanNote.clear();

    if (address != 0) {
        if (dropBuffers(address))
            found.append(address);
        else
            connectError = tr("No reader answered at address %1.").arg(address);
        return found;
    }

    const QSettings settings;
    ScanProgressDialog progress(this);
    // One past the last address: while 247 is being asked the bar stands at 247 of 248, and it
    // fills only after the scan has returned.
    progress.setMaximum(LastAddress + 1);
    progress.setLabelText(tr("Scanning"));
    progress.setQuick(settings.value(QLatin1String(SerialParams::QuickScanKey)).toBool());
    progress.show();

    const auto onProgress = [&](int a, int readers) {
        progress.setLabelText(tr("Scanning (found %1)").arg(readers));
        progress.setValue(a);
        if (progress.wasCanceled()) {
            session->abort();
            return;
        }
        // The choice can change while the scan runs: the rest of the bus follows it.
        session->setQuickScan(progress.isQuick());
        // Counts the current address too and rounds up to whole seconds. At address 200 with a
        // wait of 50 ms, 48 addresses take 2400 ms, and (2400 + 999) / 1000 gives 3. The wait is
        // asked for each time, since the quick choice set just above may change it.
        const int secondsLeft = ((LastAddress - a + 1) * session->scanWaitMs() + 999) / 1000;
        progress.setDetailText(
            tr("Address %1 of %2, about %3 s left").arg(a).arg(LastAddress).arg(secondsLeft));
    };
    const QMetaObject::Connection progressing =
        QObject::connect(session, &ReaderSession::scanProgress, &progress, onProgress);
    if (onNetworkPort())
        session->setGatewayWaitMs(
            settings.value(gatewayWaitKey(port), ReaderSession::NetworkScanWaitMs).toInt());
    // An abort left from earlier must not end this scan, and the reset after it keeps an abort of
    // this scan from stopping the identification that follows.
    session->resetAbort();
    // Abort ends only the scan: the readers found so far are still identified and offered.
    found = session->scan(ReaderSession::FirstAddress, LastAddress, progress.isQuick());
    session->resetAbort();
    // The session outlives the dialog; from here no progress signal can overwrite the final count.
    QObject::disconnect(progressing);
    progress.setLabelText(tr("Scanning (found %1)").arg(found.size()));
    progress.setValue(LastAddress + 1);
    const ReaderSession::ScanReport report = session->lastScanReport();
    if (report.unusableReplies() > 0) {
        scanNote = tr("The scan heard %1 late and %2 spoiled replies.")
                       .arg(report.lateReplies)
                       .arg(report.spoiledReplies);
        // The advice is added only after a quick scan; after a full one there is no slower scan to
        // suggest.
        if (report.quick)
            scanNote += QLatin1Char(' ') +
                        tr("A full scan (Quick scan off) may find readers this one missed.");
        statusBar()->showMessage(scanNote);
    }

    // An aborted scan may still have found readers, and these are returned without an error. With
    // none found, establish() uses the flag to skip the line diagnosis.
    scanAborted = progress.wasCanceled();
    if (found.isEmpty())
        connectError = scanAborted ? tr("The scan was aborted before a reader was found.")
                                   : tr("No reader was found on the bus.");
    return found;
}
