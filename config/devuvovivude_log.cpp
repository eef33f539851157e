// DEVUVOVivude: the wire view of the traffic log and the support bundle.

#include "config/devuvovivude.h"
#include "ui_devuvovivude.h"

#include "config/readersettings.h"
#include "link/wirecapture.h"
#include "link/wiredecoder.h"
#include "link/wirerecorder.h"
#include "widgets/logexport.h"
#include "widgets/logwindow.h"
#include "widgets/supportbundle.h"
#include "widgets/wirelogmodel.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QModbusRtuSerialMaster>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStatusBar>
#include <QSysInfo>

namespace {

// These words go into the support summary, which stays in English, so none of the helpers here
// uses tr().
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// A key is named by its length only.
QString hiddenKey(const QString& key)
{
    // Enough to notice a key of the wrong length without giving it away: 12 digits become "(12
    // digits, hidden)", and an empty key shows 0 digits.
    return QStringLiteral("(%1 digits, hidden)").arg(key.size());
}

// Takes an int because the value comes out of a QVariant. One that matches no case is printed as
// its number, so an odd setting still shows up in the summary.
QString parityName(int parity)
{
    switch (parity) {
    case QSerialPort::NoParity:
        return QStringLiteral("none");
    case QSerialPort::EvenParity:
        return QStringLiteral("even");
    case QSerialPort::OddParity:
        return QStringLiteral("odd");
    case QSerialPort::MarkParity:
        return QStringLiteral("mark");
    case QSerialPort::SpaceParity:
        return QStringLiteral("space");
    default:
        return QString::number(parity);
    }
}

// The enum value is not the number of stop bits: OneAndHalfStop is 3, so printing the raw number
// would read as three stop bits.
QString stopBitsName(int stopBits)
{
    switch (stopBits) {
    case QSerialPort::OneStop:
        return QStringLiteral("1");
    case QSerialPort::OneAndHalfStop:
        return QStringLiteral("1.5");
    case QSerialPort::TwoStop:
        return QStringLiteral("2");
    default:
        return QString::number(stopBits);
    }
}

// The adapter as the system enumerates it; a pseudo-terminal or a virtual port is not listed.
QString adapterDetails(const QString& port)
{
    if (port.isEmpty())
        return QStringLiteral("No port has been opened.\n");
    // The port may be held as a short name or as a path: "ttyUSB0" becomes "/dev/ttyUSB0", while
    // anything starting with a slash is kept.
    const QString location =
        port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // Either match is enough; an entry is passed over only when both its location and its
        // short name differ.
        if (info.systemLocation() != location && info.portName() != port)
            continue;
        // USB IDs are four hex digits by custom, so 1027 prints as 0403. The flag separates an
        // adapter without an ID from one whose ID is 0.
        const auto id = [](bool has, quint16 value) {
            return has ? QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'))
                       : QStringLiteral("(none)");
        };
        // All six strings go in through one arg() call, which replaces in a single pass; a percent
        // sign in an adapter's description is therefore not taken for a placeholder.
        return QStringLiteral("System location: %1\nDescription: %2\nManufacturer: %3\n"
                              "Serial number: %4\nVendor ID: %5\nProduct ID: %6\n")
            .arg(info.systemLocation(), info.description(), info.manufacturer(),
                 info.serialNumber(), id(info.hasVendorIdentifier(), info.vendorIdentifier()),
                 id(info.hasProductIdentifier(), info.productIdentifier()));
    }
    return QStringLiteral("System location: %1\nThe system does not enumerate this port (a "
                          "pseudo-terminal or a virtual port).\n")
        .arg(location);
}

QString linkStateName(DEVUVOVivude::LinkState state)
{
    // There is no default label, so the compiler can warn when a new state is not handled.
    // NotConnected leaves the switch for the return below.
    switch (state) {
    case DEVUVOVivude::LinkState::Connected:
        return QStringLiteral("connected");
    case DEVUVOVivude::LinkState::Reconnecting:
        return QStringLiteral("reconnecting");
    case DEVUVOVivude::LinkState::NotConnected:
        break;
    }
    return QStringLiteral("not connected");
}

} // namespace

void DEVUVOVivude::recordWireOf(QModbusClient* client)
{
    // Must be null or a live recorder at this point. Deleting the old one first also drops its
    // connections, so two recorders never fill the wire log side by side.
    delete wireRecorder;
    // The recorder belongs to the log window, so it goes before the client it listens to.
    wireRecorder = new WireRecorder(client, logWindow->wireLog(), logWindow);
    QObject::connect(
        wireRecorder, &WireRecorder::unavailable, logWindow, [this](const QString& why) {
            // qVersion() names the Qt library loaded at run time, which can differ from the one
            // the program was built with.
            logWindow->setWireNotice(
                tr("The bytes on the wire cannot be captured with Qt %1 (%2); the "
                   "capture knows the messages of Qt %3.")
                    .arg(QString::fromLatin1(qVersion()), why, WireCapture::checkedQtRelease()));
        });
}

void DEVUVOVivude::setUpTrafficLog()
{
    QObject::connect(ui->actionSupportBundle, &QAction::triggered, this, [this] {
        // Year first and seconds last, so the suggested names sort by time in a folder.
        const QString name =
            QStringLiteral("zoduvaziru-support-%1.tar.gz")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
        const QString fileName = QFileDialog::getSaveFileName(this, tr("Save Support Bundle"), name,
                                                              tr("Archives (*.tar.gz)"));
        // An empty name means the dialog was cancelled. A failed save has already shown its own
        // warning, so nothing more is said here.
        if (!fileName.isEmpty() && saveSupportBundle(fileName))
            statusBar()->showMessage(tr("Support bundle saved to %1").arg(fileName));
    });
}

// Builds the summary section by section from the client's parameters, the members and the window's
// settings, then packs it with both logs. Returns true only once the archive is written.
bool DEVUVOVivude::saveSupportBundle(const QString& fileName)
{
    // Written in English whatever the program's language: it is read by the people who support
    // the program.
    QString summary;
    summary += QStringLiteral("ZODUVAZirU support bundle\nCreated: %1\n\n")
                   .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    // The running Qt and the one built against are both listed, since a shared library can be
    // replaced without rebuilding the program.
    summary += QStringLiteral("[Versions]\nProgram: %1\nQt: %2 (built with %3)\nSystem: %4, "
                              "kernel %5 (%6)\n\n")
                   .arg(QStringLiteral(ZODUVAZIRU_VERSION), QString::fromLatin1(qVersion()),
                        QStringLiteral(QT_VERSION_STR), QSysInfo::prettyProductName(),
                        QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());

    // toInt() gives 0 for a parameter that is not set, so a 0 in the summary may mean just that.
    const auto parameter = [this](QModbusDevice::ConnectionParameter p) {
        return modbusDevice->connectionParameter(p).toInt();
    };
    if (onNetworkPort()) {
        // The first arg() fills %1 to %3 together; each later one takes the lowest number left, so
        // the port goes to %4, the timeout to %5 and the address to %6. The calls must keep that
        // order.
        summary +=
            QStringLiteral("[Modbus TCP gateway]\nPort: %1\nState: %2\nGateway: %3 port "
                           "%4\nReply timeout: %5 ms\nReader address (unit id): %6\n\n")
                .arg(port, linkStateName(state),
                     modbusDevice->connectionParameter(QModbusDevice::NetworkAddressParameter)
                         .toString())
                .arg(parameter(QModbusDevice::NetworkPortParameter))
                .arg(modbusDevice->timeout())
                .arg(deviceAddress);
    } else {
        summary += QStringLiteral("[Serial line]\nPort: %1\nState: %2\nBaud rate: %3\nParity: %4\n"
                                  "Data bits: %5\nStop bits: %6\nReply timeout: %7 ms\n"
                                  "Reader address: %8\n\n")
                       .arg(port.isEmpty() ? QStringLiteral("(none)") : port, linkStateName(state))
                       .arg(parameter(QModbusDevice::SerialBaudRateParameter))
                       .arg(parityName(parameter(QModbusDevice::SerialParityParameter)))
                       .arg(parameter(QModbusDevice::SerialDataBitsParameter))
                       .arg(stopBitsName(parameter(QModbusDevice::SerialStopBitsParameter)))
                       .arg(modbusDevice->timeout())
                       .arg(deviceAddress);
        // The details end with a newline of their own; the extra one leaves the blank line between
        // sections.
        summary += QStringLiteral("[Adapter]\n") + adapterDetails(port) + QLatin1Char('\n');
    }

    // The reader's own words; a key in them would be hidden like any other.
    const WireDecoder::KeyMask idMask = WireDecoder::KeyMasker::unexplained(identification);
    summary +=
        QStringLiteral("[Reader]\nIdentification: %1\n")
            .arg(identification.isEmpty() ? QStringLiteral("(not identified)")
                                          : WireDecoder::readableText(identification, idMask));
    const WriteSettings s = collectWriteSettings();
    // Without a complete read, a field may hold a default or the minimum that an unknown spin box
    // rests at, so the heading says how far the values can be relied on.
    summary += QStringLiteral("Settings as the window shows them (%1):\n")
                   .arg(readSucceeded ? QStringLiteral("read from the reader")
                                      : QStringLiteral("no complete read yet"));
    // Leaves out the first five characters of the command; this number has to follow if the
    // command's prefix changes length.
    summary += QStringLiteral("Connectivity: %1\n")
                   .arg(QString::fromLatin1(connectivityCommand(s)).mid(5));
    summary += QStringLiteral("LED: %1\nBuzzer: %2\nGain: %3\nInterval: %4 ms\n"
                              "Scanning after power-on: %5\nClassic key: type %6, %7\n")
                   .arg(onOff(s.led), onOff(s.buzzer))
                   .arg(s.gain)
                   .arg(s.intervalMs)
                   .arg(onOff(s.scanAfterPowerOn))
                   .arg(s.classicKeyType == ClassicKeyType::A ? QLatin1Char('A') : QLatin1Char('B'))
                   .arg(hiddenKey(s.classicKey));
    // These two keys are optional, so each is tested before it is dereferenced; "(none)" means not
    // set, unlike a key of 0 digits.
    summary += QStringLiteral("Ultralight/NTAG key: %1\nPlus key: %2\nOutput format: %3\n")
                   .arg(s.ultralightKey ? hiddenKey(*s.ultralightKey) : QStringLiteral("(none)"),
                        s.plusKey ? hiddenKey(*s.plusKey) : QStringLiteral("(none)"),
                        WireDecoder::readableText(s.format.toLatin1()));
    // Tells whether the settings above may include changes the user has made but not written to
    // the reader.
    summary += QStringLiteral("Unwritten edits: %1\n").arg(editsUnsaved ? "yes" : "no");

    // Both logs are exported to memory first, so their contents are complete before the archive is
    // written.
    QBuffer computed;
    computed.open(QIODevice::WriteOnly);
    LogExport::write(*logWindow->computedLog(), computed);
    QBuffer wire;
    wire.open(QIODevice::WriteOnly);
    LogExport::write(*logWindow->wireLog(), wire);

    SupportBundle bundle(QStringLiteral("zoduvaziru-support"));
    // UTF-8 keeps adapter and system names that Latin-1 could not hold.
    bundle.add(QStringLiteral("summary.txt"), summary.toUtf8());
    bundle.add(QStringLiteral("computed-log.tsv"), computed.data());
    bundle.add(QStringLiteral("wire-log.tsv"), wire.data());
    QString error;
    if (bundle.write(fileName, &error))
        return true;
    QMessageBox::warning(this, tr("Save Support Bundle"),
                         tr("Cannot write to %1: %2").arg(fileName, error));
    return false;
}
