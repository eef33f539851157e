/*
 * Shows a serial parameter set in a form and reads it back. The in-memory set is the common
 * currency: readSettings() gathers one from the store and passes it to set(), and writeSettings()
 * stores what get() returns. The addressing mode decides the range of the address field and the
 * value that means a scan, so it has to be chosen before a set is loaded. The port name decides
 * whether line settings or a gateway's wait are shown.
 */
#include "serial/rs485setupdialog.h"

#include "link/networkport.h"
#include "ui_rs485setupdialog.h"

#include "serial/serialparams.h"
#include "widgets/statelabel.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSerialPort>
#include <QSettings>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

// The constructor and standardBaudrate() index the table up to BAUD_LAST, which is 16, so it must
// hold 17 rates. A new rate needs an enumerator at the same position, since only the count is
// checked here.
static_assert(std::size(BaudRates::Standard) == RS485SetupDialog::BAUD_LAST + 1,
              "one rate per StandardBaudrates index");

// Item order of the parity and stop-bit lists in the form.
enum ParityItem
{
    ParityNone = 0,
    ParityOdd = 1,
    ParityEven = 2
};
// These positions are not QSerialPort's numbers: one and a half stop bits is item 1 but value 3,
// so set() and get() translate between the two. Reordering the form's list requires the same
// change here.
enum StopBitsItem
{
    StopOne = 0,
    StopOneAndHalf = 1,
    StopTwo = 2
};

// Both values lie just outside the device range that setAddressingMode() gives the address field,
// so an address picked there cannot be mistaken for a scan request.
int scanAddress(RS485SetupDialog::AddressingMode mode)
{
    return mode == RS485SetupDialog::Addressing_MODBUS ? 0 : 255;
}

} // namespace

RS485SetupDialog::RS485SetupDialog(QWidget* parent) : QDialog(parent), ui(new Ui::RS485SetupDialog)
{
    // The controls exist only after this call, so everything that touches them follows it.
    ui->setupUi(this);
    for (unsigned short index = 0; index <= BAUD_LAST; ++index)
        ui->baudCombo->addItem(QString::number(standardBaudrate(index)));
    // Any rate may be typed, but only as a plain decimal number.
    ui->baudCombo->setEditable(true);
    // A combo box hands the validator to its line edit, so it must be editable by now. The pattern
    // lets an empty field and any number of digits through; get() sorts those out with baudRate().
    ui->baudCombo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    ui->portLabel->hide();
    // The title must fit its bar, in every language.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 2 * fontMetrics().height() +
                    120);
    // How to scan matters only when scanning.
    ui->quickScanCheck->setEnabled(false);
    // Stays hidden until setPortName() is given a gateway.
    ui->gatewayWaitSpin->setVisible(false);
    // The signal comes only when the tick changes, which is why the starting state is set by hand
    // above.
    connect(ui->addressScanCheck, &QCheckBox::toggled, ui->quickScanCheck, &QWidget::setEnabled);
}

RS485SetupDialog::~RS485SetupDialog()
{
    delete ui;
}

unsigned RS485SetupDialog::standardBaudrate(unsigned short index)
{
    return index <= BAUD_LAST ? BaudRates::Standard[index] : SerialParams::DefaultBaud;
}

void RS485SetupDialog::setAddressingMode(AddressingMode mode)
{
    // set() and get() compare and produce the scan address of this mode. Changing the range also
    // moves a current value that falls outside it: 0 becomes 1 when switching to Modbus.
    addressingMode = mode;
    if (mode == Addressing_MODBUS)
        ui->addressSpin->setRange(1, 247);
    else
        ui->addressSpin->setRange(0, 254);
}

void RS485SetupDialog::setPortName(const QString& portName)
{
    setStateText(ui->portLabel, tr("Port: %1").arg(portName));
    ui->portLabel->setVisible(!portName.isEmpty());
    // A gateway's line settings are set in the gateway; only the address is the program's.
    ui->connectionGroup->setVisible(!NetworkPort::isNetwork(portName));
    // Hiding controls does not reset them, so get() still returns the line settings they hold when
    // a gateway is named.
    ui->gatewayWaitSpin->setVisible(NetworkPort::isNetwork(portName));
}

int RS485SetupDialog::gatewayWaitMs() const
{
    return ui->gatewayWaitSpin->value();
}

void RS485SetupDialog::setGatewayWaitMs(int ms)
{
    ui->gatewayWaitSpin->setValue(ms);
}

bool RS485SetupDialog::quickScan() const
{
    return ui->quickScanCheck->isChecked();
}

void RS485SetupDialog::setQuickScan(bool quick)
{
    ui->quickScanCheck->setChecked(quick);
}

bool RS485SetupDialog::scanning() const
{
    return !ui->addressScanCheck->isHidden();
}

void RS485SetupDialog::setScanning(bool on)
{
    // The tick itself is kept while hidden; get() asks scanning() as well, so a hidden tick does
    // not turn the address into a scan.
    ui->addressScanCheck->setHidden(!on);
    ui->quickScanCheck->setHidden(!on);
}

void RS485SetupDialog::set(const QHash<QString, QVariant>& params)
{
    using namespace SerialParams;

    const unsigned address = params.value(key(Address), DefaultAddress).toUInt();
    // The meaning depends on the mode: 0 asks for a scan in Modbus but is an ordinary device
    // address otherwise. When scanning is not offered, a scan request leaves the address field as
    // it was.
    if (address == unsigned(scanAddress(addressingMode))) {
        if (scanning())
            ui->addressScanCheck->setChecked(true);
    } else {
        // Clamp in the unsigned domain first so that a huge value lands on the upper bound.
        const unsigned maxInt = std::numeric_limits<int>::max();
        // 4294967295 becomes 2147483647 here, and the field then limits it to 247 in Modbus. Cast
        // directly, it would turn into -1 and land on the lower bound.
        ui->addressSpin->setValue(int(std::min(address, maxInt)));
    }

    const unsigned baud = baudRate(params.value(key(Baud), DefaultBaud));
    // The list is editable, so an accepted rate that is not among its items still appears as text.
    ui->baudCombo->setCurrentText(QString::number(baud));

    // A missing key converts to 0, no parity. Space and mark have no item in the list and are
    // shown as none too.
    switch (params.value(key(Parity)).toInt()) {
    case QSerialPort::EvenParity:
        ui->parityCombo->setCurrentIndex(ParityEven);
        break;
    case QSerialPort::OddParity:
        ui->parityCombo->setCurrentIndex(ParityOdd);
        break;
    default:
        ui->parityCombo->setCurrentIndex(ParityNone);
        break;
    }

    switch (params.value(key(StopBits)).toInt()) {
    case QSerialPort::TwoStop:
        ui->stopBitsCombo->setCurrentIndex(StopTwo);
        break;
    case QSerialPort::OneAndHalfStop:
        ui->stopBitsCombo->setCurrentIndex(StopOneAndHalf);
        break;
    default:
        ui->stopBitsCombo->setCurrentIndex(StopOne);
        break;
    }
}

QHash<QString, QVariant> RS485SetupDialog::get() const
{
    using namespace SerialParams;
    QHash<QString, QVariant> params;

    const bool scan = scanning() && ui->addressScanCheck->isChecked();
    // The scan address is outside the field's range, so it is put into the set directly instead of
    // going through the field.
    params.insert(key(Address), scan ? scanAddress(addressingMode) : ui->addressSpin->value());

    // A typed rate that no port keeps is stored as the default, as the store would read it.
    params.insert(key(Baud), baudRate(ui->baudCombo->currentText()));

    int parity = QSerialPort::NoParity;
    if (ui->parityCombo->currentIndex() == ParityOdd)
        parity = QSerialPort::OddParity;
    else if (ui->parityCombo->currentIndex() == ParityEven)
        parity = QSerialPort::EvenParity;
    params.insert(key(Parity), parity);

    int stopBits = QSerialPort::OneStop;
    if (ui->stopBitsCombo->currentIndex() == StopOneAndHalf)
        stopBits = QSerialPort::OneAndHalfStop;
    else if (ui->stopBitsCombo->currentIndex() == StopTwo)
        stopBits = QSerialPort::TwoStop;
    params.insert(key(StopBits), stopBits);

    // An RS-485 bus has no handshake lines, so no other flow control is ever offered.
    params.insert(key(FlowCtrl), int(QSerialPort::NoFlowControl));
    return params;
}

void RS485SetupDialog::readSettings(const QString& prefix)
{
    using namespace SerialParams;
    QSettings settings;
    QHash<QString, QVariant> params;
    // Keys change on the way: the store's entry under `prefix` becomes an entry under "RS485", the
    // only naming set() looks up.
    params.insert(key(Address), settings.value(key(prefix, Address), DefaultAddress));
    params.insert(key(Baud), settings.value(key(prefix, Baud), int(DefaultBaud)));
    params.insert(key(Parity), settings.value(key(prefix, Parity), DefaultParity));
    params.insert(key(FlowCtrl), settings.value(key(prefix, FlowCtrl), DefaultFlowCtrl));
    params.insert(key(StopBits), settings.value(key(prefix, StopBits), DefaultStopBits));
    set(params);
}

void RS485SetupDialog::writeSettings(const QString& prefix)
{
    using namespace SerialParams;
    QSettings settings;
    const QHash<QString, QVariant> params = get();
    // Data bits are not among these suffixes, so a stored value for them survives. The baud rate
    // written is never empty, so QComPort::parametersFromSettings() will treat the store as
    // configured.
    for (const char* suffix : {Address, Baud, Parity, FlowCtrl, StopBits})
        settings.setValue(key(prefix, suffix), params.value(key(suffix)));
}
