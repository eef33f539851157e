/*
 * Lets the user choose port, baud rate, parity and stop bits for a bus monitor. The constructor
 * fills the lists, then the ports, then the stored values. From there the widgets hold the state:
 * setSettings() writes it, settings() reads it back, and updateOk() checks it after each edit of
 * port or rate.
 */
#include "serial/monitorsetupdialog.h"
#include "ui_monitorsetupdialog.h"

#include "serial/rs485setupdialog.h"
#include "serial/serialparams.h"

#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QShowEvent>

MonitorSetupDialog::MonitorSetupDialog(PortLister listPorts, QWidget* parent)
    : QDialog(parent), ui(new Ui::MonitorSetupDialog), m_listPorts(std::move(listPorts))
{
    ui->setupUi(this);
    // The rates of the serial dialog; any other may be typed as a plain number.
    for (unsigned short index = 0; index <= RS485SetupDialog::BAUD_LAST; ++index)
        ui->baudCombo->addItem(QString::number(RS485SetupDialog::standardBaudrate(index)));
    // At most nine digits and no leading zero, so the largest rate, 999999999, still fits the int
    // that settings() makes of it.
    ui->baudCombo->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[1-9][0-9]{0,8}")), this));
    // The enum value is stored as an int with each entry; choose() finds the entry by it and
    // settings() casts it back. The order matters as well, since the first entry is the fallback.
    ui->parityCombo->addItem(tr("None"), int(QSerialPort::NoParity));
    ui->parityCombo->addItem(tr("Odd"), int(QSerialPort::OddParity));
    ui->parityCombo->addItem(tr("Even"), int(QSerialPort::EvenParity));
    ui->stopBitsCombo->addItem(QStringLiteral("1"), int(QSerialPort::OneStop));
    ui->stopBitsCombo->addItem(QStringLiteral("1.5"), int(QSerialPort::OneAndHalfStop));
    ui->stopBitsCombo->addItem(QStringLiteral("2"), int(QSerialPort::TwoStop));
    connect(ui->refreshButton, &QPushButton::clicked, this, &MonitorSetupDialog::refresh);
    connect(ui->portCombo, &QComboBox::editTextChanged, this, &MonitorSetupDialog::updateOk);
    connect(ui->baudCombo, &QComboBox::editTextChanged, this, &MonitorSetupDialog::updateOk);
    // The ports must be listed first, because the next line takes the port from the box.
    refresh();
    setSettings(storedSettings(ui->portCombo->currentText()));
}

MonitorSetupDialog::~MonitorSetupDialog()
{
    delete ui;
}

// Only the line parameters come from the store; the port is passed through from the caller.
BusMonitor::Settings MonitorSetupDialog::storedSettings(const QString& port)
{
    using namespace SerialParams;
    const QSettings store;
    BusMonitor::Settings settings;
    settings.port = port;
    settings.baud = int(baudRate(store.value(key(Baud), DefaultBaud)));
    settings.parity = QSerialPort::Parity(store.value(key(Parity), DefaultParity).toInt());
    settings.stopBits = QSerialPort::StopBits(store.value(key(StopBits), DefaultStopBits).toInt());
    return settings;
}

void MonitorSetupDialog::choose(QComboBox* combo, int value)
{
    // findData() gives -1 for a value that has no entry, and the first one is taken: no parity, or
    // one stop bit.
    const int index = combo->findData(value);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

void MonitorSetupDialog::setSettings(const BusMonitor::Settings& settings)
{
    // A port missing from the list is put in as typed text. An empty one leaves the present choice
    // alone.
    const int port = ui->portCombo->findText(settings.port);
    if (port >= 0)
        ui->portCombo->setCurrentIndex(port);
    else if (!settings.port.isEmpty())
        ui->portCombo->setEditText(settings.port);
    ui->baudCombo->setEditText(QString::number(settings.baud));
    choose(ui->parityCombo, int(settings.parity));
    choose(ui->stopBitsCombo, int(settings.stopBits));
    updateOk();
}

BusMonitor::Settings MonitorSetupDialog::settings() const
{
    BusMonitor::Settings settings;
    settings.port = ui->portCombo->currentText().trimmed();
    // An empty or unfinished rate becomes 0, which updateOk() refuses.
    settings.baud = ui->baudCombo->currentText().toInt();
    settings.parity = QSerialPort::Parity(ui->parityCombo->currentData().toInt());
    settings.stopBits = QSerialPort::StopBits(ui->stopBitsCombo->currentData().toInt());
    return settings;
}

void MonitorSetupDialog::refresh()
{
    // Read before clear(), which would lose it.
    const QString previous = ui->portCombo->currentText().trimmed();
    const QStringList ports = m_listPorts ? m_listPorts() : QStringList();
    ui->portCombo->clear();
    ui->portCombo->addItems(ports);
    const int kept = ports.indexOf(previous);
    if (kept >= 0)
        ui->portCombo->setCurrentIndex(kept);
    else if (!previous.isEmpty())
        ui->portCombo->setEditText(previous); // what the user typed stays typed
    else
        ui->portCombo->setCurrentIndex(ports.isEmpty() ? -1 : 0);
    updateOk();
}

// Needs only some port text and a rate above 0; whether the port exists is not checked.
void MonitorSetupDialog::updateOk()
{
    const BusMonitor::Settings chosen = settings();
    ui->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(!chosen.port.isEmpty() && chosen.baud > 0);
}

void MonitorSetupDialog::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as when a minimised window is
    // restored. Only a show by the program lists the ports again.
    if (!event->spontaneous())
        refresh();
    QDialog::showEvent(event);
}
